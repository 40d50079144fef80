/*
 * Turns a list of WAV paths into a sink and, for several paths, spreads the channels of each block
 * over one mono target per file. Targets are added first, opened on prepare, fed block by block
 * and flushed on release. A failure at one target is noted in the shared result while the loop
 * goes on to the others, so one bad file does not stop the group.
 */
#include "engine/io/MultiAudioFileSink.h"

#include "engine/fs/Fd.h"

#include <unistd.h>

std::unique_ptr<AudioFileSink> makeWavOutputSink (const juce::StringArray& paths, const StreamInfo& info)
{
    if (paths.isEmpty())
        return {};

    if (paths.size() == 1)
        return makeWavFileSink (paths[0], info);

    auto sink = std::make_unique<MultiAudioFileSink>();
    auto monoInfo = info;
    // One bit stands for the single channel in each file. The change is made on a copy, so the
    // caller's description keeps its own mask.
    monoInfo.wavMultiChannelMask = 1;

    for (const auto& path : paths)
        sink->addTarget (makeWavFileTarget (path, monoInfo));

    return sink;
}

std::vector<AudioFileTarget*> getFileTargets (BlockConsumer* consumer)
{
    std::vector<AudioFileTarget*> found;

    // The multi sink must be tested first: it is an AudioFileSink too, so the other cast would
    // also match it.
    if (auto* multi = dynamic_cast<MultiAudioFileSink*> (consumer))
    {
        for (int i = 0; i < multi->getNumTargets(); ++i)
            found.push_back (multi->getTarget (i));
    }
    else if (auto* single = dynamic_cast<AudioFileSink*> (consumer); single != nullptr && single->getTarget() != nullptr)
    {
        found.push_back (single->getTarget());
    }

    return found;
}

// Takes over every descriptor in the list. With three descriptors and two targets the third is
// closed; a null consumer has no targets, so all are closed.
void holdFiles (BlockConsumer* consumer, const std::vector<int>& descriptors)
{
    const auto targets = getFileTargets (consumer);

    for (size_t i = 0; i < descriptors.size(); ++i)
    {
        Fd descriptor (descriptors[i]); // closed here when no target takes it

        if (i < targets.size() && targets[i] != nullptr)
            targets[i]->holdFile (descriptor.release());
    }
}

// Nothing is noted in result here, so a caller that wants to learn of flush errors must release
// the sink before destroying it.
MultiAudioFileSink::~MultiAudioFileSink()
{
    for (auto& fileTarget : targets)
        fileTarget->closeWriter();
}

// The index in targets is the channel number, so the order of the calls decides which file
// receives which channel.
void MultiAudioFileSink::addTarget (std::unique_ptr<AudioFileTarget> fileTarget)
{
    if (fileTarget != nullptr)
        targets.push_back (std::move (fileTarget));
}

AudioFileTarget* MultiAudioFileSink::getTarget (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, getNumTargets()) ? targets[(size_t)index].get() : nullptr;
}

void MultiAudioFileSink::onPrepare()
{
    // Starts afresh, so a failure from an earlier run does not carry over into this one.
    result = juce::Result::ok();

    for (auto& fileTarget : targets)
        noteResult (fileTarget->openWriter());
}

void MultiAudioFileSink::consumeBlock (const juce::AudioSourceChannelInfo& block)
{
    if (block.numSamples <= 0 || block.buffer == nullptr)
        return;

    for (int i = 0; i < getNumTargets(); ++i)
    {
        auto& fileTarget = *targets[(size_t)i];
        // Passes over a target that did not open or was closed after a failed write; that failure
        // is already in result.
        if (!fileTarget.hasWriter())
            continue;

        // A block of two channels with three targets fails for target 2, while targets 0 and 1 are
        // written as usual.
        if (i >= block.buffer->getNumChannels())
        {
            noteResult (juce::Result::fail ("A block has no channel for \"" + fileTarget.getPath() + "\""));
            continue;
        }

        const float* channel = block.buffer->getReadPointer (i, block.startSample);
        // The target takes an array of channel pointers; the address of this one pointer serves as
        // an array of length one.
        const auto written = fileTarget.write (&channel, block.numSamples);
        noteResult (written);

        if (written.failed())
            fileTarget.closeWriter(); // nothing more goes into a file that lost data
    }
}

void MultiAudioFileSink::onRelease()
{
    for (auto& fileTarget : targets)
        if (fileTarget->hasWriter())
            noteResult (fileTarget->flush());
}
