#pragma once

#include "toolkit/values/AbstractValue.h"
#include "toolkit/values/ScaleDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace quorix
{
/** Connects one float setting of a plug-in to the host's automation.

    The setting lives in an AbstractValue<float> (in its own units); the scale maps it to
    the host's 0..1. The host sees the parameter through a companion
    juce::AudioProcessorParameter (getAudioProcessorParameter()), which the parameter creates
    and whoever adds it to a juce::AudioProcessor hands over to that processor. Values set by
    the host wait as a pending value until the message thread applies them
    (applyPendingHostValue()); during a ChangeGesture host values are ignored.

    Listeners are told on the message thread through juce::AsyncUpdater, unless the
    parameter is notified by a polling thread (the start state; see
    PlugParameterChangeAndNotifyThread). Values count as equal when they agree to 3 decimals
    (1000 × value truncated toward zero).

    Thread: the companion's value operations may be called by the host on any thread; the
    value source is read and written under the parameter's own lock, so a source used
    only through the parameter needs no lock of its own. Everything else on the message
    thread. Held through reference-counted pointers (Ptr). */
class PluginParameter : public juce::ReferenceCountedObject, public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginParameter>;

    /** Told on the message thread when the parameter's value changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void parameterChanged (PluginParameter* parameter) = 0;
    };

    /** What the host sees: maps the owner's value to 0..1 with the owner's scale. */
    class InternalAudioProcessorParameter : public juce::AudioProcessorParameter
    {
    public:
        explicit InternalAudioProcessorParameter (PluginParameter& ownerToUse)
            : owner (ownerToUse)
        {
        }

        /** The owner's current value on the 0..1 scale. Any thread. */
        float getValue() const override;

        /** Ignored during a change gesture; else the owner's host value becomes the scale's
            value for n (see PluginParameter::setHostValue). Any thread. */
        void setValue (float n) override;

        float getDefaultValue() const override;

        /** The first maximumStringLength characters of the owner's name. */
        juce::String getName (int maximumStringLength) const override;

        juce::String getLabel() const override { return {}; }

        /** The text read as a number in the setting's units, mapped to 0..1 by the scale. */
        float getValueForText (const juce::String& text) const override;

        bool isAutomatable() const override;

    private:
        PluginParameter& owner;
    };

    /** While it exists, the user's gesture wins over automation: host values are ignored,
        and for an automatable parameter the host is told of the gesture. Message thread. */
    class ChangeGesture
    {
    public:
        explicit ChangeGesture (PluginParameter& parameterToUse);
        ~ChangeGesture();

    private:
        PluginParameter& parameter;
        JUCE_DECLARE_NON_COPYABLE (ChangeGesture)
    };

    /** Takes ownership of valueSource (null gives a SimpleValue<float>) and writes
        defaultValue (in the setting's units) into it: a source reaching a model sets the
        model to the default. */
    PluginParameter (const juce::String& name, std::unique_ptr<AbstractValue<float>> valueSource, float defaultValue,
                     ScaleDescription scale, bool automatable);

    /** Does not delete the companion parameter: the processor it was given to owns it. */
    ~PluginParameter() override;

    /** Installs newSource (null gives a SimpleValue<float>) and writes the current setting
        into it; the old source is deleted. Message thread. */
    void setValueSource (std::unique_ptr<AbstractValue<float>> newSource);

    /** The value source; stays valid until the next setValueSource. Read or write it from
        other threads only through the parameter. */
    AbstractValue<float>* getValueSource() const noexcept { return valueSource.get(); }

    const juce::String& getName() const noexcept { return name; }
    juce::String getLabel() const { return {}; }

    /** In the setting's units. */
    float getDefaultValue() const noexcept { return defaultValue; }

    ScaleDescription getScaleDescription() const { return scale; }
    InternalAudioProcessorParameter* getAudioProcessorParameter() const noexcept { return processorParameter; }
    bool isAutomatable() const noexcept { return automatable; }
    bool isChangeGestureInProgress() const noexcept { return gestureInProgress.load(); }

    /** While true, changes do not post the listener notification themselves (a polling
        thread does). Any thread. */
    void setNotifiedByThread (bool shouldBeNotifiedByThread) noexcept { notifiedByThread.store (shouldBeNotifiedByThread); }

    /** @returns the pending host value while there is one, else the setting. Any thread. */
    float getCurrentValue() const;

    /** Writes the last host value to out. @returns whether it waits to be applied. */
    bool getPendingHostValue (float& out) const noexcept;

    /** Writes a pending host value into the setting; nothing when none waits. Message thread. */
    void applyPendingHostValue();

    /** A value from the host, in the setting's units: ignored when equal to the last value
        at 3 decimals; else it waits to be applied and the listeners are told. Any thread. */
    void setHostValue (float value);

    /** To be called after the user interface changed the setting: the setting becomes the
        last value (dropping a pending host value) and, with notify, the listeners and,
        during a gesture, the host are told. Message thread. */
    void updateFromValueSource (bool notify);

    /** @returns text read as a number, in the setting's units (0 for no number). */
    float getValueForText (const juce::String& text) const;

    /** Adds listener (null or present ignored) and tells every listener at once, on the
        calling thread. Message thread. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Tells every listener, newest first. Message thread. */
    void handleAsyncUpdate() override;

private:
    float readSource() const;
    void tellHostDuringGesture();

    juce::ListenerList<Listener> listeners;
    const juce::String name;
    std::unique_ptr<AbstractValue<float>> valueSource;
    mutable juce::CriticalSection sourceLock;
    const float defaultValue;
    std::atomic<float> hostValue;
    const ScaleDescription scale;
    std::atomic<bool> gestureInProgress{false};
    std::atomic<bool> hostValueIsPending{false};
    std::atomic<bool> notifiedByThread{true};
    const bool automatable;
    InternalAudioProcessorParameter* processorParameter;

    JUCE_DECLARE_NON_COPYABLE (PluginParameter)
};

/** Polls a set of plug-in parameters on a thread of its own ("ThreadedPluginParameterObserver")
    and posts each one's notification when its value moved by a step of 0.01 (values
    truncated to 2 decimals differ). While it runs, the parameters leave notifying to it;
    when it stops they notify by themselves again.
    Thread: setParameters and stop on the message thread; the polling runs on its thread. */
class PlugParameterChangeAndNotifyThread : public juce::Thread
{
public:
    /** Created, not started; interval 1000 ms. */
    PlugParameterChangeAndNotifyThread();

    /** Stops the thread (waiting up to 1 s) and releases the parameters. */
    ~PlugParameterChangeAndNotifyThread() override;

    /** Polls these parameters from now on, every units / unitsPerSecond seconds (one block
        of audio, say), at least every millisecond; a rate at or below 0 polls every
        1000 ms. Starts the thread when it is not running. */
    void setParameters (const juce::ReferenceCountedArray<PluginParameter>& params, float unitsPerSecond, int units);

    /** Asks the thread to stop and waits up to 100 ms. @returns true when it stopped. */
    bool stop();

    /** @returns the polling interval in milliseconds. */
    int getIntervalMs() const noexcept { return intervalMs.load(); }

private:
    void run() override;
    void pollOnce();

    juce::CriticalSection startStopLock;
    juce::CriticalSection parameterLock;
    juce::ReferenceCountedArray<PluginParameter> parameters;
    juce::Array<float> lastValues;
    std::atomic<int> intervalMs{1000};
};
} // namespace quorix
