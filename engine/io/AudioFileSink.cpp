/*
 * Hands blocks of float samples to a target that writes them to a file, and keeps the first
 * failure in result. onPrepare opens the writer, consumeBlock then writes block by block until
 * something fails, and onRelease flushes.
 */
#include "engine/io/AudioFileSink.h"

AudioFileSink::AudioFileSink (std::unique_ptr<AudioFileTarget> targetToUse)
    : target (std::move (targetToUse))
{
}

AudioFileSink::~AudioFileSink()
{
    // The returned result is dropped, so a failed flush reaches getResult() only through
    // onRelease.
    if (target != nullptr)
        target->closeWriter();
}

std::unique_ptr<AudioFileSink> makeWavFileSink (const juce::String& path, const StreamInfo& info)
{
    return std::make_unique<AudioFileSink> (makeWavFileTarget (path, info));
}

void AudioFileSink::noteResult (const juce::Result& r)
{
    if (result.wasOk() && r.failed())
        result = r;
}

void AudioFileSink::onPrepare()
{
    // Cleared first, because noteResult never replaces a failure already held.
    result = juce::Result::ok();

    if (target == nullptr)
    {
        noteResult (juce::Result::fail ("No output file"));
        return;
    }

    noteResult (target->openWriter());
    // Sized here so that set() in consumeBlock replaces entries and does not grow the array.
    channelPointers.resize (target->getNumChannels());
}

void AudioFileSink::consumeBlock (const juce::AudioSourceChannelInfo& block)
{
    if (target == nullptr || !target->hasWriter() || result.failed() || block.numSamples <= 0)
        return;

    const int numChannels = target->getNumChannels();
    if (block.buffer == nullptr || block.buffer->getNumChannels() < numChannels)
    {
        noteResult (juce::Result::fail ("A block has fewer channels than \"" + target->getPath() + "\""));
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        channelPointers.set (ch, block.buffer->getReadPointer (ch, block.startSample));

    noteResult (target->write (channelPointers.getRawDataPointer(), block.numSamples));
}

void AudioFileSink::onRelease()
{
    if (target != nullptr && target->hasWriter())
        noteResult (target->flush());
}
