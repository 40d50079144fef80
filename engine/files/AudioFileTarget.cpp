#include "engine/files/AudioFileTarget.h"

#include "engine/naming/CreateFolder.h"

#include <limits>
#include <unordered_set>

namespace
{
constexpr int writeBufferBytes = 32768;
constexpr int scratchFrames = 4096;

// The conversion JUCE's writeFromFloatArrays makes, so that the files are the same.
void convertFloatsToInts (int* dest, const float* source, int numSamples) noexcept
{
    constexpr auto intMax = std::numeric_limits<int>::max();

    for (int i = 0; i < numSamples; ++i)
    {
        const double sample = source[i];

        if (sample <= -1.0)
            dest[i] = std::numeric_limits<int>::min();
        else if (sample >= 1.0)
            dest[i] = intMax;
        else
            dest[i] = juce::roundToInt (intMax * sample);
    }
}

/** The metadata with each count JUCE's WAV writer trusts bounded by the entries present.
    The writer makes one entry per count and fills the missing ones with defaults, so a
    count of a million cue points over none would write a 24 MB chunk of made-up ones. */
juce::StringPairArray withCountsOfEntriesPresent (const juce::StringPairArray& values)
{
    struct Counted
    {
        const char* countKey;
        const char* prefix;
        const char* field; // one field every entry of a reader has
    };

    static constexpr Counted counted[] = {{"NumCuePoints", "Cue", "Identifier"},
                                          {"NumCueLabels", "CueLabel", "Identifier"},
                                          {"NumCueNotes", "CueNote", "Identifier"},
                                          {"NumCueRegions", "CueRegion", "Identifier"},
                                          {"NumSampleLoops", "Loop", "Type"}};

    // The writer looks its keys up exactly as they are spelt.
    const auto& allKeys = values.getAllKeys();
    const std::unordered_set<juce::String> keys (allKeys.begin(), allKeys.end());
    auto bounded = values;

    for (const auto& entry : counted)
    {
        const int index = allKeys.indexOf (entry.countKey);

        if (index < 0)
            continue;

        const int stated = values.getAllValues()[index].getIntValue();
        int present = 0;

        while (present < stated && keys.count (entry.prefix + juce::String (present) + entry.field) > 0)
            ++present;

        if (present != stated)
            bounded.set (entry.countKey, juce::String (present));
    }

    return bounded;
}
} // namespace

AudioFileTarget::AudioFileTarget (const juce::String& pathToUse, const StreamInfo& infoToUse)
    : path (pathToUse)
    , format (std::make_unique<juce::WavAudioFormat>())
    , info (infoToUse)
{
}

AudioFileTarget::~AudioFileTarget()
{
    writer.reset();
}

std::unique_ptr<AudioFileTarget> makeWavFileTarget (const juce::String& path, const StreamInfo& info)
{
    return std::make_unique<AudioFileTarget> (path, info);
}

int AudioFileTarget::wavBitDepthFor (int requestedBits) noexcept
{
    if (requestedBits <= 0)
        return 16;

    for (auto bits : {8, 16, 24})
        if (requestedBits <= bits)
            return bits;

    return 32;
}

juce::AudioChannelSet AudioFileTarget::channelSetFor (int wavMask, int numChannels)
{
    const auto speakerBits = wavMask & ((1 << StreamInfo::numSpeakerBits) - 1);

    if (juce::BigInteger (speakerBits).countNumberOfSetBits() != numChannels)
        return juce::AudioChannelSet::canonicalChannelSet (numChannels);

    juce::AudioChannelSet set;
    for (int bit = 0; bit < StreamInfo::numSpeakerBits; ++bit)
        if ((speakerBits & (1 << bit)) != 0)
            set.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (bit + 1)); // JUCE's types are WAVE bits + 1
    return set;
}

juce::Result AudioFileTarget::fail (const juce::String& reason) const
{
    return juce::Result::fail ("Cannot write \"" + path + "\": " + reason);
}

juce::Result AudioFileTarget::openWriter()
{
    writer.reset();
    stream = nullptr;

    if (path.isEmpty() || !juce::File::isAbsolutePath (path))
        return fail ("no valid output path");

    const juce::File file (path);

    if (file.exists() && !file.deleteFile())
        return fail ("the existing file cannot be replaced");

    if (info.sampleRate <= 0.0)
        return fail ("the stream has no sample rate");

    // The folder first: another worker may be making it at this moment.
    if (const auto folder = createFolder (file.getParentDirectory()); folder.failed())
        return fail (folder.getErrorMessage());

    if (const auto created = file.create(); created.failed())
        return fail (created.getErrorMessage());

    auto output = file.createOutputStream (writeBufferBytes);
    if (output == nullptr || output->failedToOpen())
    {
        file.deleteFile();
        return fail ("the file cannot be opened for writing");
    }

    auto* rawStream = output.get();
    const int numChannels = info.getNumChannels();
    writer.reset (format->createWriterFor (rawStream,
                                           info.sampleRate,
                                           channelSetFor (info.wavMultiChannelMask, numChannels),
                                           wavBitDepthFor (info.bitsPerSample),
                                           withCountsOfEntriesPresent (info.metaData),
                                           0));

    if (writer == nullptr)
    {
        output.reset();
        file.deleteFile();
        return fail ("WAV cannot hold " + juce::String (numChannels) + " channels at " + juce::String (info.sampleRate) + " Hz");
    }

    stream = output.release(); // the writer owns it now
    prepareScratch();
    return juce::Result::ok();
}

void AudioFileTarget::prepareScratch()
{
    const auto numChannels = (size_t)getNumChannels();
    scratch.assign (numChannels * (size_t)scratchFrames, 0);
    scratchChannels.assign (numChannels + 1, nullptr); // the writer reads up to a null entry

    for (size_t ch = 0; ch < numChannels; ++ch)
        scratchChannels[ch] = scratch.data() + ch * (size_t)scratchFrames;
}

bool AudioFileTarget::writeAsIntegers (const float* const* channels, int numFrames)
{
    const int numChannels = getNumChannels();

    for (int start = 0; start < numFrames; start += scratchFrames)
    {
        const int count = juce::jmin (scratchFrames, numFrames - start);

        for (int ch = 0; ch < numChannels; ++ch)
            convertFloatsToInts (scratchChannels[(size_t)ch], channels[ch] + start, count);

        if (!writer->write (const_cast<const int**> (scratchChannels.data()), count))
            return false;
    }

    return true;
}

juce::Result AudioFileTarget::write (const float* const* channels, int numFrames)
{
    if (writer == nullptr)
        return fail ("the file is not open");

    if (numFrames <= 0)
        return juce::Result::ok();

    // A float writer takes the samples as they are, through the integer interface.
    const bool written = writer->isFloatingPoint()
                             ? writer->write (reinterpret_cast<const int**> (const_cast<const float**> (channels)), numFrames)
                             : writeAsIntegers (channels, numFrames);

    if (!written)
        return fail ("writing failed (disk full?)");

    return juce::Result::ok();
}

juce::Result AudioFileTarget::flush()
{
    if (writer == nullptr)
        return juce::Result::ok();

    const bool headerWritten = writer->flush();
    stream->flush();

    if (!headerWritten || stream->getStatus().failed())
        return fail ("writing failed (disk full?)");

    return juce::Result::ok();
}

juce::Result AudioFileTarget::closeWriter()
{
    auto result = flush();
    writer.reset();
    stream = nullptr;
    return result;
}
