#pragma once

#include "toolkit/values/ValueConverter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace quorix
{
/** A self-contained float parameter of a juce::AudioProcessor.

    It stores the host's normalised 0..1 value in an atomic and converts between that value
    and its own units with a value converter (convert: normalised to units, convertBack:
    units to normalised). Listeners are told on the message thread through
    juce::AsyncUpdater when the host changed the value (several changes before delivery give
    one call with the latest value).

    Thread: the value operations (getValue, setValue, the ...IfChanged queries,
    setSkipCount) take no lock and may be called from any thread, the audio thread
    included. Listeners are added, removed and told on the message thread. */
class AudioParameterFloat : public juce::AudioProcessorParameter, public juce::AsyncUpdater
{
public:
    /** Told on the message thread after the host changed the value. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** normalisedValue in 0..1, value in the parameter's units. */
        virtual void parameterChanged (AudioParameterFloat* parameter, float normalisedValue, float value) = 0;
    };

    /** defaultValue is in the parameter's units; converter (owned) maps normalised values
        to units. numSteps 0 gives the host's default step count. The value starts as the
        default, normalised and clamped to 0..1, and counts as changed. */
    AudioParameterFloat (const juce::String& name, float defaultValue, const juce::String& label, bool automatable,
                         std::unique_ptr<ValueConverter<float, float>> converter, int numSteps);

    ~AudioParameterFloat() override;

    /** The normalised value, 0..1. */
    float getValue() const override;

    /** Skips the call while a skip count set with setSkipCount runs down; else stores n,
        clamped to 0..1, and when it differs from the stored value marks the value changed
        and posts the listeners' notification. Allocates nothing itself, locks nothing. */
    void setValue (float n) override;

    /** The default value normalised, clamped to 0..1. */
    float getDefaultValue() const override;

    /** The whole name (the length is not applied). */
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;

    /** numSteps, or the largest int when it is 0. */
    int getNumSteps() const override;

    /** n in the parameter's units, in the stream's default form ("1.23457e+06"). */
    juce::String getText (float n, int maximumStringLength) const override;

    /** The text read as a number in units, normalised (not clamped). */
    float getValueForText (const juce::String& text) const override;

    bool isAutomatable() const override;

    /** In the parameter's units. */
    float getDefaultPlainValue() const noexcept { return defaultValue; }

    /** The value in the parameter's units. */
    float getPlainValue() const;

    /** The units of normalised 0 and 1. */
    float getMinimumValue() const;
    float getMaximumValue() const;

    /** Sets the value from units and tells the host. Message thread (as JUCE's host
        notification asks). */
    void setPlainValueNotifyingHost (float value);

    /** When the value changed since the last query (or construction), writes the normalised
        value to out and answers true; else false. Any thread. */
    bool getValueIfChanged (float& out);

    /** As getValueIfChanged, writing the value in units. */
    bool getPlainValueIfChanged (float& out);

    /** The next count - 1 calls of setValue are ignored (0 and 1 ignore none). Any thread. */
    void setSkipCount (int count) noexcept;

    /** Posts the listeners' notification. */
    void notifyListenersAsync() { triggerAsyncUpdate(); }

    /** Adds listener (null or present ignored); nobody is told. Message thread. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Tells every listener the current value, newest first. Message thread. */
    void handleAsyncUpdate() override;

private:
    float toUnits (float normalised) const;

    ValueConverterWithDefault<float, float> converter;
    const juce::String name;
    const juce::String label;
    const float defaultValue;
    const bool automatable;
    const int numSteps;
    std::atomic<float> value;
    juce::ListenerList<Listener> listeners;
    std::atomic<int> changed{1};
    std::atomic<int> skipCount{0};

    JUCE_DECLARE_NON_COPYABLE (AudioParameterFloat)
};
} // namespace quorix
