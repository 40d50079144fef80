#include "engine/files/FileProbe.h"

#include "engine/files/AudioFormats.h"
#include "engine/files/FFmpegAudioFormat.h"
#include "engine/naming/IOProvider.h"

#include <vector>

namespace
{
constexpr int probeBlockSize = 4096;
constexpr int measureBlockFrames = 512;
constexpr int maxWavChannels = 8;
constexpr int maxMaskChannels = StreamInfo::numSpeakerBits;

FileProbeResult refuse (int code, const juce::File& file, const juce::String& text)
{
    FileProbeResult result;
    result.error.code = code;
    result.error.file = file;
    result.error.fileText = text;
    return result;
}

/** The frames that really decode: the announced length, or the start of the first block
    that fails. Uses a second reader so the caller's reader stays at its start. */
juce::int64 measureDecodedLength (juce::AudioFormat& format, const juce::File& file, juce::int64 announced)
{
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return 0;

    const int numChannels = juce::jmax (1, (int) reader->numChannels);
    std::vector<int> samples ((size_t) numChannels * measureBlockFrames);
    std::vector<int*> channels ((size_t) numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
        channels[(size_t) ch] = samples.data() + (size_t) ch * measureBlockFrames;

    juce::int64 position = 0;
    while (position < announced)
    {
        const auto count = (int) juce::jmin ((juce::int64) measureBlockFrames, announced - position);
        if (! reader->read (channels.data(), numChannels, position, count, false))
            break;
        position += count;
    }

    return position;
}

/** The reader's "ChannelMask" when it describes exactly its channels, else the lowest
    numChannels bits. */
int channelMaskFor (const juce::AudioFormatReader& reader)
{
    const int numChannels = (int) reader.numChannels;
    const auto mask = reader.metadataValues.getValue ("ChannelMask", "0x0").getLargeIntValue();
    const auto speakerBits = (int) (mask & ((1 << maxMaskChannels) - 1));

    if (mask >= 0 && mask == speakerBits && juce::BigInteger (speakerBits).countNumberOfSetBits() == numChannels)
        return speakerBits;

    return numChannels > 0 ? (1 << numChannels) - 1 : 0;
}
} // namespace

FileProbeResult probeAudioFile (const juce::File& file)
{
    IOProvider::updateRootDir (file);

    auto formats = createAudioFormatManager();
    const auto fileName = file.getFileName();
    auto* format = formats->findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return refuse (FileProbeError::unsupportedAudioFormat, file, file.getFullPathName());

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto stream = file.createInputStream())
        reader.reset (format->createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return refuse (FileProbeError::unsupportedAudioFormat, file, fileName);

    const int bits = (int) reader->bitsPerSample;
    const int numChannels = (int) reader->numChannels;

    if (reader->getFormatName().contains ("WAV"))
    {
        if (bits % 8 != 0 || bits >= 64)
            return refuse (FileProbeError::unsupportedBitDepth, file, fileName + " " + juce::String (bits) + "Bit");

        if (numChannels > maxWavChannels)
            return refuse (FileProbeError::unsupportedNumberOfChannels, file, fileName + " " + juce::String (numChannels));
    }

    if (numChannels > maxMaskChannels)
        return refuse (FileProbeError::unsupportedNumberOfChannels, file, fileName + " " + juce::String (numChannels));

    // JUCE's WAV/AIFF readers trust the data chunk's size and read silence past the end of
    // a truncated file; the mapped part of the file is what really exists.
    if (! format->isCompressed())
        if (std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file)); mapped != nullptr && mapped->mapEntireFile())
            reader->lengthInSamples = juce::jmin (reader->lengthInSamples, mapped->getMappedSection().getEnd());

    // JUCE's compressed readers pad with silence past the end instead of failing, so the
    // length is checked by a read of every block and by a decode through FFmpeg, which
    // stops at a truncated or damaged frame. MP3/WMA readers already decoded themselves.
    if (format->isCompressed() && dynamic_cast<FFmpegAudioFormatReader*> (reader.get()) == nullptr)
    {
        // FFmpeg's count first: it bounds the measuring read, which would otherwise read
        // silence up to whatever length a damaged header announces. A FLAC file FFmpeg
        // cannot open as FLAC has nothing that decodes. FFmpeg's Ogg count lacks the first
        // Vorbis packet, at most one block (8192 frames), so it bounds Ogg from above.
        const bool isFlac = dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr;
        const bool isOgg = dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr;
        constexpr juce::int64 maxVorbisBlockFrames = 8192;

        if (isFlac)
            reader->lengthInSamples = juce::jlimit ((juce::int64)0, reader->lengthInSamples, countDecodableFrames (file));
        else if (isOgg)
            if (const auto decodable = countDecodableFrames (file, "ogg"); decodable >= 0)
                reader->lengthInSamples = juce::jmin (reader->lengthInSamples, decodable + maxVorbisBlockFrames);

        reader->lengthInSamples = measureDecodedLength (*format, file, reader->lengthInSamples);

        if (reader->lengthInSamples == 0)
            return refuse (FileProbeError::unsupportedAudioFormat, file, fileName);
    }

    FileProbeResult result;
    auto& info = result.info;
    info.sampleRate = reader->sampleRate;
    info.lengthInSamples = reader->lengthInSamples;
    info.bitsPerSample = bits;
    info.maxBlockSize = probeBlockSize;
    info.formatName = file.getFileExtension().removeCharacters (".").toUpperCase();
    info.metaData.addArray (reader->metadataValues);
    info.wavMultiChannelMask = channelMaskFor (*reader);

    if (reader->getFormatName().contains (FFmpegAudioFormat::formatName) && info.bitsPerSample == 0)
        info.bitsPerSample = 16;

    result.reader = std::move (reader);
    return result;
}

bool isSupportedChannelLayout (const StreamInfo& info)
{
    static constexpr int supportedLayouts[] = { 0x4, 0x3, 0x7, 0x103, 0x33, 0x107, 0x37,
                                                0x607, 0x137, 0x707, 0xF7, 0x637, 0x5637, 0x56F7 };

    if (! info.multiMonoStream)
        return true;

    const int withoutLfe = info.wavMultiChannelMask & ~(1 << StreamInfo::lfeChannelType);
    return std::find (std::begin (supportedLayouts), std::end (supportedLayouts), withoutLfe) != std::end (supportedLayouts);
}

juce::Array<juce::File> expandFilesAndFolders (const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> expanded;

    for (const auto& file : files)
    {
        if (file.isDirectory())
            expanded.addArray (file.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*"));
        else if (file.existsAsFile() && ! file.isHidden())
            expanded.add (file);
    }

    return expanded;
}

juce::Array<juce::File> expandFilePaths (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        files.add (juce::File (path));
    return expandFilesAndFolders (files);
}
