#pragma once

#include "engine/chain/BlockConsumer.h"
#include "engine/io/AudioFileTarget.h"

/** Writes the blocks it receives into one multichannel WAV file (its target).

    prepare opens the writer (replacing an existing file); consumeBlock writes samples
    [startSample, startSample + numSamples) of the block's first getNumChannels() channels;
    release flushes. Every failure (the file cannot be made, a write or flush fails, a
    block has fewer channels than the file) is kept, and nothing more is written after
    one: getResult() tells the owner whether the file is complete.

    Thread: made on the message thread, then used by one worker thread. No allocation per
    block of its own (JUCE's writer may convert through a scratch buffer). */
class AudioFileSink : public AbstractBlockConsumer
{
public:
    /** Takes the target (null allowed: the sink then writes nothing and reports a failure
        when prepared). */
    explicit AudioFileSink (std::unique_ptr<AudioFileTarget> target);

    /** Flushes and deletes the writer, then the target. */
    ~AudioFileSink() override;

    void consumeBlock (const juce::AudioSourceChannelInfo& block) override;

    /** ok, or the first failure since the last prepare. */
    juce::Result getResult() const { return result; }

    AudioFileTarget* getTarget() const noexcept { return target.get(); }

protected:
    AudioFileSink() = default;

    void onPrepare() override;
    void onRelease() override;

    /** Keeps the first failure. */
    void noteResult (const juce::Result& r);

    std::unique_ptr<AudioFileTarget> target;
    juce::Result result = juce::Result::ok();

private:
    juce::Array<const float*> channelPointers; // sized when prepared

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileSink)
};

/** A sink owning a WAV target for path and info.
    Thread: any. */
std::unique_ptr<AudioFileSink> makeWavFileSink (const juce::String& path, const StreamInfo& info);
