#pragma once

#include "engine/io/AudioFileSink.h"

#include <vector>

/** Writes each channel of the blocks it receives into its own mono WAV file: channel i
    goes to the i-th target. Failures are kept as in AudioFileSink (a target whose file
    cannot be made is reported, and the other files are still written).

    Thread: made on the message thread, then used by one worker thread. */
class MultiAudioFileSink : public AudioFileSink
{
public:
    MultiAudioFileSink() = default;

    /** Flushes and deletes every writer, then the targets. */
    ~MultiAudioFileSink() override;

    /** Appends the target of the next channel. Call before prepare. */
    void addTarget (std::unique_ptr<AudioFileTarget> newTarget);

    int getNumTargets() const noexcept { return (int)targets.size(); }
    AudioFileTarget* getTarget (int index) const noexcept;

    void consumeBlock (const juce::AudioSourceChannelInfo& block) override;

protected:
    void onPrepare() override;
    void onRelease() override;

private:
    std::vector<std::unique_ptr<AudioFileTarget>> targets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiAudioFileSink)
};

/** The sink that writes info's stream into the given WAV files: one file takes the whole
    stream; several files (a split-mono group) take one mono channel each. No writer is
    opened yet. @returns null without paths. Thread: any. */
std::unique_ptr<AudioFileSink> makeWavOutputSink (const juce::StringArray& paths, const StreamInfo& info);

/** The file targets of a sink made by makeWavOutputSink, in channel order; none for any other
    consumer. Thread: the sink's. */
std::vector<AudioFileTarget*> getFileTargets (BlockConsumer* consumer);

/** Has target i of the sink hold descriptor i (AudioFileTarget::holdFile); a descriptor
    without a target is closed. Thread: the sink's. */
void holdFiles (BlockConsumer* consumer, const std::vector<int>& descriptors);
