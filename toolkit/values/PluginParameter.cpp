#include "toolkit/values/PluginParameter.h"

#include "toolkit/values/ListenerCalls.h"
#include "toolkit/values/NumericFunctions.h"

namespace quorix
{
//==============================================================================
float PluginParameter::InternalAudioProcessorParameter::getValue() const
{
    return owner.scale.toNormalised (owner.getCurrentValue());
}

void PluginParameter::InternalAudioProcessorParameter::setValue (float n)
{
    if (owner.gestureInProgress.load())
        return; // the user's gesture wins over automation

    owner.setHostValue (owner.scale.toValue (n));
}

float PluginParameter::InternalAudioProcessorParameter::getDefaultValue() const
{
    return owner.scale.toNormalised (owner.defaultValue);
}

juce::String PluginParameter::InternalAudioProcessorParameter::getName (int maximumStringLength) const
{
    if (maximumStringLength <= 0)
        return {};

    return owner.name.substring (0, maximumStringLength);
}

float PluginParameter::InternalAudioProcessorParameter::getValueForText (const juce::String& text) const
{
    // Hosts read this as a 0..1 value and pass it on to setValue.
    return owner.scale.toNormalised (owner.getValueForText (text));
}

bool PluginParameter::InternalAudioProcessorParameter::isAutomatable() const
{
    return owner.automatable;
}

//==============================================================================
PluginParameter::ChangeGesture::ChangeGesture (PluginParameter& parameterToUse)
    : parameter (parameterToUse)
{
    parameter.gestureInProgress.store (true);

    if (parameter.automatable)
        parameter.processorParameter->beginChangeGesture();
}

PluginParameter::ChangeGesture::~ChangeGesture()
{
    if (parameter.automatable)
        parameter.processorParameter->endChangeGesture();

    parameter.gestureInProgress.store (false);
}

//==============================================================================
PluginParameter::PluginParameter (const juce::String& parameterName, std::unique_ptr<AbstractValue<float>> source,
                                  float defaultSetting, ScaleDescription scaleToUse, bool isAutomatableParameter)
    : name (parameterName)
    , defaultValue (defaultSetting)
    , hostValue (defaultSetting)
    , scale (std::move (scaleToUse))
    , automatable (isAutomatableParameter)
    , processorParameter (new InternalAudioProcessorParameter (*this))
{
    setValueSource (std::move (source));
}

PluginParameter::~PluginParameter()
{
    cancelPendingUpdate();
}

void PluginParameter::setValueSource (std::unique_ptr<AbstractValue<float>> newSource)
{
    if (newSource == nullptr)
        newSource = std::make_unique<SimpleValue<float>>();

    const juce::ScopedLock lock (sourceLock);
    const float current = valueSource != nullptr ? valueSource->get() : defaultValue;
    valueSource = std::move (newSource);
    valueSource->set (current);
}

float PluginParameter::readSource() const
{
    const juce::ScopedLock lock (sourceLock);
    return valueSource->get();
}

float PluginParameter::getCurrentValue() const
{
    if (hostValueIsPending.load())
        return hostValue.load();

    return readSource();
}

bool PluginParameter::getPendingHostValue (float& out) const noexcept
{
    out = hostValue.load();
    return hostValueIsPending.load();
}

void PluginParameter::applyPendingHostValue()
{
    const juce::ScopedLock lock (sourceLock);

    // The flag is taken first: a host value that arrives meanwhile sets it again and is
    // applied next time.
    if (hostValueIsPending.exchange (false))
        valueSource->set (hostValue.load());
}

void PluginParameter::setHostValue (float value)
{
    if (equalToThreeDecimals (value, hostValue.load()))
        return;

    hostValue.store (value);
    hostValueIsPending.store (true);

    if (!notifiedByThread.load())
        triggerAsyncUpdate();

    tellHostDuringGesture();
}

void PluginParameter::updateFromValueSource (bool notify)
{
    const float v = readSource();

    if (equalToThreeDecimals (v, hostValue.load()))
        return;

    hostValue.store (v);
    hostValueIsPending.store (false);

    if (!notify)
        return;

    if (!notifiedByThread.load())
        triggerAsyncUpdate();

    tellHostDuringGesture();
}

void PluginParameter::tellHostDuringGesture()
{
    if (!automatable || !gestureInProgress.load())
        return;

    // setValue does nothing during the gesture; the message lets the host record the
    // user's movement.
    const float n = scale.toNormalised (hostValue.load());
    processorParameter->setValue (n);
    processorParameter->sendValueChangedMessageToListeners (n);
}

float PluginParameter::getValueForText (const juce::String& text) const
{
    return (float)text.getDoubleValue();
}

void PluginParameter::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    listeners.add (listener);
    handleAsyncUpdate();
}

void PluginParameter::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void PluginParameter::handleAsyncUpdate()
{
    callListenersNewestFirst (listeners, [this] (Listener& l)
                              { l.parameterChanged (this); });
}

//==============================================================================
PlugParameterChangeAndNotifyThread::PlugParameterChangeAndNotifyThread()
    : juce::Thread ("ThreadedPluginParameterObserver")
{
}

PlugParameterChangeAndNotifyThread::~PlugParameterChangeAndNotifyThread()
{
    {
        const juce::ScopedLock lock (startStopLock);
        stopThread (1000);
    }

    const juce::ScopedLock lock (parameterLock);
    parameters.clear();
    lastValues.clear();
}

void PlugParameterChangeAndNotifyThread::setParameters (const juce::ReferenceCountedArray<PluginParameter>& params,
                                                        float unitsPerSecond, int units)
{
    // The start/stop lock keeps the thread from emptying the list on its way out meanwhile.
    const juce::ScopedLock startStop (startStopLock);

    {
        const juce::ScopedLock lock (parameterLock);
        parameters.clear();
        lastValues.clear();
        parameters.addArray (params);

        for (auto* parameter : parameters)
        {
            parameter->setNotifiedByThread (true);
            lastValues.add (parameter->getCurrentValue());
        }
    }

    // At least 1 ms, so that short blocks give no busy loop; no rate keeps the default.
    int newIntervalMs = 1000;

    if (unitsPerSecond > 0.0f)
        newIntervalMs = (int)juce::jlimit (1.0, 3600000.0, std::trunc ((double)units / (double)unitsPerSecond * 1000.0));

    intervalMs.store (newIntervalMs);

    if (!isThreadRunning())
        startThread();
}

bool PlugParameterChangeAndNotifyThread::stop()
{
    const juce::ScopedLock lock (startStopLock);
    return stopThread (100);
}

void PlugParameterChangeAndNotifyThread::pollOnce()
{
    const juce::ScopedLock lock (parameterLock);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const PluginParameter::Ptr parameter (parameters[i]);
        const float v = parameter->getCurrentValue();

        if (!equalToTwoDecimals (v, lastValues[i]))
        {
            parameter->triggerAsyncUpdate();
            lastValues.set (i, v);
        }
    }
}

void PlugParameterChangeAndNotifyThread::run()
{
    while (!threadShouldExit())
    {
        pollOnce();
        wait (intervalMs.load());
    }

    const juce::ScopedLock lock (parameterLock);

    for (auto* parameter : parameters)
        parameter->setNotifiedByThread (false);

    parameters.clear();
    lastValues.clear();
}
} // namespace quorix
