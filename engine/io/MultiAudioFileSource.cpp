/*
 * Joins several mono readers into one multichannel stream in which a reader's place in the sorted
 * list is its buffer channel. Files named beforehand are opened by openFile(), after which
 * produceBlock() reads the same frame range from every channel used and moves the shared position
 * on once they have all succeeded. A failed read, a changed file or a non-finite sample yields an
 * empty block and is noted, which ends the stream through hasMoreData().
 */
#include "engine/io/MultiAudioFileSource.h"

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/io/FileProbe.h"

#include <algorithm>

MultiAudioFileSource::~MultiAudioFileSource() = default;

void MultiAudioFileSource::addReader (int key, std::unique_ptr<juce::AudioFormatReader> newReader)
{
    if (newReader == nullptr)
        return;

    readers.push_back ({key, std::move (newReader)});
    // Sorting at each addition makes the order of the calls irrelevant for different keys: adding
    // key 4 and then key 1 puts key 1 on channel 0.
    std::stable_sort (readers.begin(), readers.end(), [] (const KeyedReader& a, const KeyedReader& b)
                      { return a.key < b.key; });
}

void MultiAudioFileSource::addFile (int key, const juce::File& fileToOpen)
{
    filesToOpen.emplace_back (key, fileToOpen);
}

juce::Result MultiAudioFileSource::openFile (StreamInfo*)
{
    // An entry leaves the list only after its reader is in place. A refusal therefore keeps that
    // file and those behind it listed, and another call resumes there without reopening the
    // earlier ones.
    while (!filesToOpen.empty())
    {
        // A copy, not a reference, since the entry is erased further down.
        const auto [key, path] = filesToOpen.front();
        auto probe = probeAudioFile (path, CompressedTags::leftOut);

        if (probe.failed())
            return juce::Result::fail (probe.error.describe());

        addReader (key, std::move (probe.reader));
        filesToOpen.erase (filesToOpen.begin());
    }

    return juce::Result::ok();
}

juce::int64 MultiAudioFileSource::groupEnd() const noexcept
{
    if (readers.empty())
        return 0;

    // Decoding readers bound nothing until they end, so min over them only shortens.
    auto end = endOf (*readers.front().reader);

    // If the first reader ends at 48000 and a compressed one turns out to end at 47000, the group
    // ends at 47000. An uncompressed reader that is shorter than the first does not shorten the
    // group.
    for (const auto& keyed : readers)
        if (dynamic_cast<const CompressedAudioFormatReader*> (keyed.reader.get()) != nullptr)
            end = juce::jmin (end, endOf (*keyed.reader));

    return end;
}

bool MultiAudioFileSource::hasMoreData()
{
    return result.wasOk() && framesLeft (groupEnd()) > 0;
}

void MultiAudioFileSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    block.startSample = 0;
    const int requested = readers.empty() ? 0 : framesToDeliver (block, groupEnd());
    block.numSamples = requested;

    if (requested == 0)
        return;

    auto& buffer = *block.buffer;
    buffer.setSample (0, 0, 0.0f); // marks the buffer as not clear
    // Buffer channels beyond the number of readers are not filled here, and readers beyond the
    // number of buffer channels are not read.
    const int numChannels = juce::jmin (buffer.getNumChannels(), getNumReaders());
    int firstBad = requested; // the first frame holding a float sample that is not finite

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& channelReader = *readers[(size_t)ch].reader;
        // JUCE readers deliver 32-bit samples through int pointers, even when the bits are floats.
        // Reading straight into the float buffer saves a second one; integer samples are converted
        // in place below.
        int* destination = reinterpret_cast<int*> (buffer.getWritePointer (ch));

        const bool read = channelReader.read (&destination, 1, position, requested, false);

        // The change check comes first so that it also runs when the read failed, and it is needed
        // after a read that reports success, since a cut file may have been filled up with zeros.
        if (noteChangedFile (channelReader) || !read)
        {
            // Channels read before this one already hold audio, so all are cleared to leave no
            // partly filled block behind. The position stays where it was.
            for (int c = 0; c < numChannels; ++c)
                buffer.clear (c, 0, requested);
            block.numSamples = 0;
            noteReadFailure (&channelReader);
            return;
        }

        if (!channelReader.usesFloatingPointData)
            convertIntToFloat (buffer.getWritePointer (ch), requested);
        else
            firstBad = juce::jmin (firstBad, firstNonFiniteFrame (buffer.getArrayOfReadPointers() + ch, 1, requested));
    }

    // A read that reached the end of a file's decoding holds fewer frames; channels read
    // beyond their own end were cleared there.
    const int count = (int)juce::jmin ((juce::int64)requested, framesLeft (groupEnd()));

    // Only frames that will be delivered count. If 512 were requested and decoding ended after
    // 100, a bad sample at frame 300 is ignored, while one at frame 40 fails the block.
    if (firstBad < count)
    {
        for (int c = 0; c < numChannels; ++c)
            buffer.clear (c, 0, requested);
        block.numSamples = 0;
        // The position has not moved yet, so the sum is the frame in the stream: 4096 plus 10
        // gives 4106.
        noteNonFiniteSample (position + firstBad);
        return;
    }

    block.numSamples = count;
    advance (count);

    // Asked again after the advance, so that the block that delivers the last frame also triggers
    // the check of every file in the group.
    if (framesLeft (groupEnd()) == 0)
        for (const auto& keyed : readers)
            checkVersionAtEnd (*keyed.reader);
}

std::optional<FileVersion> MultiAudioFileSource::getOpenedVersion (const juce::File& fileRead) const
{
    for (const auto& keyed : readers)
        if (auto version = openedVersionOf (keyed.reader.get(), fileRead))
            return version;

    return std::nullopt;
}

int MultiAudioFileSource::duplicateOpenedFile (const juce::File& fileRead) const
{
    // The version tells whether a reader belongs to this file; a -1 from the duplication could
    // not, as it may also mean that the system refused. Such a -1 is returned as it is.
    for (const auto& keyed : readers)
        if (openedVersionOf (keyed.reader.get(), fileRead).has_value())
            return duplicateOpenedFileOf (keyed.reader.get(), fileRead);

    return -1;
}
