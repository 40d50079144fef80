#include "toolkit/values/AudioParameterFloat.h"

#include "toolkit/values/ListenerCalls.h"
#include <limits>

namespace quorix
{
AudioParameterFloat::AudioParameterFloat (const juce::String& parameterName, float defaultPlainValue, const juce::String& unitLabel,
                                          bool isAutomatableParameter, std::unique_ptr<ValueConverter<float, float>> converterToUse,
                                          int numberOfSteps)
    : converter (std::move (converterToUse))
    , name (parameterName)
    , label (unitLabel)
    , defaultValue (defaultPlainValue)
    , automatable (isAutomatableParameter)
    , numSteps (numberOfSteps)
    , value (juce::jlimit (0.0f, 1.0f, converter.convertBackOr (defaultPlainValue, 0.0f)))
{
}

AudioParameterFloat::~AudioParameterFloat()
{
    cancelPendingUpdate();
}

float AudioParameterFloat::getValue() const
{
    return value.load();
}

void AudioParameterFloat::setValue (float n)
{
    if (skipCount.fetch_sub (1) - 1 > 0)
        return;

    skipCount.store (0);

    const float clamped = juce::jlimit (0.0f, 1.0f, n);

    if (value.exchange (clamped) == clamped)
        return;

    changed.store (1);
    triggerAsyncUpdate();
}

float AudioParameterFloat::getDefaultValue() const
{
    return juce::jlimit (0.0f, 1.0f, converter.convertBackOr (defaultValue, 0.0f));
}

juce::String AudioParameterFloat::getName (int) const { return name; }
juce::String AudioParameterFloat::getLabel() const { return label; }

int AudioParameterFloat::getNumSteps() const
{
    return numSteps != 0 ? numSteps : std::numeric_limits<int>::max();
}

juce::String AudioParameterFloat::getText (float n, int) const
{
    return juce::String ((double)converter.convertOr (n, n), 0);
}

float AudioParameterFloat::getValueForText (const juce::String& text) const
{
    const auto number = (float)text.getDoubleValue();
    return converter.convertBackOr (number, number);
}

bool AudioParameterFloat::isAutomatable() const { return automatable; }

float AudioParameterFloat::toUnits (float normalised) const
{
    return converter.convertOr (normalised, defaultValue);
}

float AudioParameterFloat::getPlainValue() const { return toUnits (getValue()); }
float AudioParameterFloat::getMinimumValue() const { return toUnits (0.0f); }
float AudioParameterFloat::getMaximumValue() const { return toUnits (1.0f); }

void AudioParameterFloat::setPlainValueNotifyingHost (float plainValue)
{
    const float n = converter.convertBackOr (plainValue, defaultValue);
    setValue (n);
    sendValueChangedMessageToListeners (n);
}

bool AudioParameterFloat::getValueIfChanged (float& out)
{
    int expected = 1;

    if (!changed.compare_exchange_strong (expected, 0))
        return false;

    out = value.load();
    return true;
}

bool AudioParameterFloat::getPlainValueIfChanged (float& out)
{
    int expected = 1;

    if (!changed.compare_exchange_strong (expected, 0))
        return false;

    out = toUnits (value.load());
    return true;
}

void AudioParameterFloat::setSkipCount (int count) noexcept
{
    skipCount.store (count);
}

void AudioParameterFloat::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void AudioParameterFloat::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void AudioParameterFloat::handleAsyncUpdate()
{
    const float plain = toUnits (getValue());
    const float n = getValue();
    callListenersNewestFirst (listeners, [this, n, plain] (Listener& l)
                              { l.parameterChanged (this, n, plain); });
}
} // namespace quorix
