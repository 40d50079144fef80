/*
 * Reads an audio file in blocks of float samples and remembers the first thing that went wrong.
 * openFile or setReader supplies the reader and onPrepare resets the state. Each produceBlock then
 * limits the request by endOf, reads, looks for a file cut short, converts or checks the samples,
 * and only after that advances. Once result holds a failure, framesToDeliver gives 0 and
 * hasMoreData false until the next prepare.
 */
#include "engine/io/AudioFileSource.h"
#include "engine/fs/OwnFileChanges.h"

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/io/FileProbe.h"
#include "engine/io/TrackedFileInputStream.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

AudioFileSource::~AudioFileSource() = default;

std::unique_ptr<AudioFileSource> makeAudioFileSource()
{
    return std::make_unique<AudioFileSource>();
}

void AudioFileSource::setReader (std::unique_ptr<juce::AudioFormatReader> newReader)
{
    reader = std::move (newReader);
}

void AudioFileSource::setFile (const juce::File& fileToOpen)
{
    file = fileToOpen;
}

juce::Result AudioFileSource::openFile (StreamInfo* probedInfo)
{
    // A reader already held wins, even when setFile has named another file since.
    if (reader != nullptr)
        return juce::Result::ok();

    if (file == juce::File())
        return juce::Result::fail ("no input file");

    auto probe = probeAudioFile (file, CompressedTags::leftOut);

    if (probe.failed())
    {
        // Refused by the system (no descriptor left, a share's connection gone): tried again.
        if (probe.error.systemError != 0)
            readFault = FailedStep::of (FailedStep::Step::read, file, probe.error.systemError);

        return juce::Result::fail (probe.error.describe());
    }

    if (probedInfo != nullptr)
    {
        // Taken out before the assignment below overwrites it, and put back only for a compressed
        // reader; with other readers the probe's metadata stays.
        auto known = std::move (probedInfo->metaData);
        *probedInfo = probe.info;

        if (dynamic_cast<const CompressedAudioFormatReader*> (probe.reader.get()) != nullptr)
            probedInfo->metaData = std::move (known);
    }

    // Moved last: the cast above still needs probe.reader, and on an emptied pointer it would give
    // null and lose the known metadata.
    reader = std::move (probe.reader);
    return juce::Result::ok();
}

void AudioFileSource::setPosition (juce::int64 frame)
{
    position = juce::jmax ((juce::int64)0, frame);
    streamInfo.startPosition = position;
}

void AudioFileSource::onPrepare()
{
    result = juce::Result::ok();
    readFault = {};
    fileChanged = false;
    // Runs the prepared start through the clamp, so a start of -5 becomes 0 in both position and
    // streamInfo.
    setPosition (streamInfo.startPosition);
}

juce::int64 AudioFileSource::endOf (const juce::AudioFormatReader& source) const noexcept
{
    // A decoded length may exceed what the headers (and so the stream) announced.
    if (const auto* decoding = dynamic_cast<const CompressedAudioFormatReader*> (&source))
        return decoding->hasFoundEnd() ? source.lengthInSamples : std::numeric_limits<juce::int64>::max();

    return juce::jmin (streamInfo.lengthInSamples, source.lengthInSamples);
}

juce::int64 AudioFileSource::framesLeft (juce::int64 end) const noexcept
{
    // A start beyond the end gives 0: end 1000 and position 1200 leave -200, clamped to 0. As
    // position is never negative, the subtraction cannot overflow when endOf returns the largest
    // int64.
    return juce::jmax ((juce::int64)0, end - position);
}

int AudioFileSource::framesToDeliver (const juce::AudioSourceChannelInfo& block, juce::int64 end) const noexcept
{
    if (result.failed() || block.buffer == nullptr)
        return 0;

    // The smallest limit wins: 4096 frames asked for, a buffer of 2048, maxBlockSize 1024 and 300
    // frames left give 300. The count starts from an int and only shrinks, so the cast back to int
    // loses nothing.
    auto count = (juce::int64)juce::jmin (block.numSamples, block.buffer->getNumSamples());

    // A stream without a block size is read in whatever blocks are asked for; clamping to
    // 0 would deliver empty blocks forever.
    if (streamInfo.maxBlockSize > 0)
        count = juce::jmin (count, (juce::int64)streamInfo.maxBlockSize);

    return (int)juce::jmax ((juce::int64)0, juce::jmin (count, framesLeft (end)));
}

void AudioFileSource::convertIntToFloat (float* channel, int count) noexcept
{
    constexpr float scale = 1.0f / 2147483648.0f; // 2^-31: full-scale int32 maps to [-1, 1]

    for (int i = 0; i < count; ++i)
    {
        std::int32_t sample;
        // memcpy reads the integer bits without breaking the aliasing rules. Sample and float are
        // both 4 bytes, so each is replaced in place: 1073741824 becomes 0.5.
        std::memcpy (&sample, channel + i, sizeof (sample)); // the reader wrote integers here
        channel[i] = (float)sample * scale;
    }
}

int AudioFileSource::firstNonFiniteFrame (const float* const* channels, int numChannels, int count) noexcept
{
    // A binary32 float whose exponent bits are all ones is an infinity or a NaN. Testing the
    // bits takes integer operations the compiler vectorises; the search runs only on a hit.
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    // count stands for "none found"; a hit can only lower it.
    int first = count;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = channels[ch];
        std::uint32_t found = 0;

        for (int i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, x + i, sizeof (bits));
            found |= (std::uint32_t) ((bits & exponentBits) == exponentBits);
        }

        if (found != 0)
        {
            // Searching only below first yields the earliest bad frame over the channels: frame 40
            // in one channel and 12 in the next give 12, while 60 in the next leaves 40.
            for (int i = 0; i < first; ++i)
            {
                if (!std::isfinite (x[i]))
                {
                    first = i;
                    break;
                }
            }
        }
    }

    return first;
}

void AudioFileSource::noteNonFiniteSample (juce::int64 frame)
{
    if (result.wasOk())
        result = juce::Result::fail ("reading the audio failed: a sample is not a finite number at " + formatStreamTime (frame, streamInfo.sampleRate));
}

void AudioFileSource::advance (int count) noexcept
{
    position += count;
    streamInfo.startPosition = position;
}

void AudioFileSource::noteReadFailure (const juce::AudioFormatReader* failedReader)
{
    if (result.failed())
        return;

    // The cast gives null for a null reader too, which then gets the message with the position.
    if (const auto* decoding = dynamic_cast<const CompressedAudioFormatReader*> (failedReader); decoding != nullptr && decoding->getFailure().isNotEmpty())
        result = juce::Result::fail ("reading the audio failed: " + decoding->getFailure());
    else
        result = juce::Result::fail ("reading the audio failed at " + formatStreamTime (position, streamInfo.sampleRate));
}

bool AudioFileSource::noteChangedFile (const juce::AudioFormatReader& source)
{
    const auto* stream = TrackedFileInputStream::readBy (source);

    if (stream == nullptr || !stream->hasEndedEarly())
        return false;

    if (result.wasOk())
    {
        // The file as it was opened, read short: the disk or share failed, not the file.
        const auto now = stream->getCurrentVersion();
        // False as well when the current version cannot be had; fileChanged then stays false,
        // since a change was not seen.
        const bool unchanged = now.has_value() && *now == stream->getOpenedVersion();

        if (unchanged || FailedStep::isRefusalOfTheSystem (stream->getReadError()))
            readFault = FailedStep::of (FailedStep::Step::read, stream->getFile(), stream->getReadError());

        // An error number takes precedence over the version comparison, both in the words and in
        // fileChanged below.
        const auto what = stream->getReadError() != 0 ? "the file cannot be read any further (" + juce::String (std::strerror (stream->getReadError())) + ")"
                          : unchanged                 ? juce::String ("a read ended early, though the file is as it was opened")
                                                      : juce::String ("the file ends earlier than when it was opened");
        fileChanged = !unchanged && now.has_value() && stream->getReadError() == 0;
        result = juce::Result::fail ("reading the audio failed: " + what + " at " + formatStreamTime (position, streamInfo.sampleRate));
    }

    return true;
}

void AudioFileSource::checkVersionAtEnd (const juce::AudioFormatReader& source)
{
    const auto* stream = TrackedFileInputStream::readBy (source);

    if (stream == nullptr || result.failed())
        return;

    const auto& opened = stream->getOpenedVersion();
    const auto now = stream->getCurrentVersion();

    // Any change is one, a link added too, except the program's own removal of a name.
    if (!now.has_value() || OwnFileChanges::holdsWhatItHeldAt ([stream]
                                                               { return stream->getCurrentVersion(); },
                                                               opened))
        return;

    // produceBlock calls this after advancing, so the last block stays delivered with its frames;
    // the failure shows only in result, and the time named is the end of that block.
    fileChanged = true;
    result = juce::Result::fail ("reading the audio failed: the file changed while it was read (" + now->describeChangeSince (opened) + ") at " + formatStreamTime (position, streamInfo.sampleRate));
}

std::optional<FileVersion> AudioFileSource::openedVersionOf (const juce::AudioFormatReader* source, const juce::File& fileRead)
{
    const auto* stream = source != nullptr ? TrackedFileInputStream::readBy (*source) : nullptr;

    if (stream == nullptr || stream->getFile() != fileRead)
        return std::nullopt;

    return stream->getOpenedVersion();
}

std::optional<FileVersion> AudioFileSource::getOpenedVersion (const juce::File& fileRead) const
{
    return openedVersionOf (reader.get(), fileRead);
}

int AudioFileSource::duplicateOpenedFileOf (const juce::AudioFormatReader* source, const juce::File& fileRead)
{
    const auto* stream = source != nullptr ? TrackedFileInputStream::readBy (*source) : nullptr;

    // Both lookups compare the path, so asking about a file other than the one being read gives no
    // descriptor.
    if (stream == nullptr || stream->getFile() != fileRead)
        return -1;

    return stream->duplicateDescriptor();
}

int AudioFileSource::duplicateOpenedFile (const juce::File& fileRead) const
{
    return duplicateOpenedFileOf (reader.get(), fileRead);
}

bool AudioFileSource::hasMoreData()
{
    return reader != nullptr && result.wasOk() && framesLeft (endOf (*reader)) > 0;
}

void AudioFileSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    block.startSample = 0;
    // A null buffer also gives 0 here, so the early return below comes before the buffer is
    // dereferenced.
    const int requested = reader != nullptr ? framesToDeliver (block, endOf (*reader)) : 0;
    block.numSamples = requested;

    if (requested == 0)
        return;

    auto& buffer = *block.buffer;
    buffer.setSample (0, 0, 0.0f); // marks the buffer as not clear
    const int numChannels = juce::jmin (buffer.getNumChannels(), streamInfo.getNumChannels());
    // JUCE's read takes int pointers for both kinds of data: the buffer holds real floats if
    // usesFloatingPointData is set, else 32-bit integers until convertIntToFloat runs.
    auto* const* channels = reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers());

    // A file that changed is named as such, whatever the reader made of the short read.
    const bool read = reader->read (channels, numChannels, position, requested, false);

    // noteChangedFile stands first so that it runs even after a failed read; noteReadFailure then
    // keeps the reason it stored.
    if (noteChangedFile (*reader) || !read)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.clear (ch, 0, requested);
        block.numSamples = 0;
        noteReadFailure (reader.get());
        return;
    }

    // A read that reached the end of decoding holds fewer frames (the rest is cleared).
    const int count = (int)juce::jmin ((juce::int64)requested, framesLeft (endOf (*reader)));
    // endOf is asked again because the read may have found the end of decoding: 4096 frames
    // requested at position 10000 with the end at 10500 give 500.
    block.numSamples = count;

    if (!reader->usesFloatingPointData)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            convertIntToFloat (buffer.getWritePointer (ch), count);
    }
    else if (const int bad = firstNonFiniteFrame (buffer.getArrayOfReadPointers(), numChannels, count); bad < count)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.clear (ch, 0, requested);
        block.numSamples = 0;
        // position has not advanced, so adding bad gives the frame in the stream: position 48000
        // and bad 480 name frame 48480.
        noteNonFiniteSample (position + bad);
        return;
    }

    advance (count);

    // Must follow advance, as framesLeft counts from position and would still include this block.
    if (framesLeft (endOf (*reader)) == 0)
        checkVersionAtEnd (*reader);
}
