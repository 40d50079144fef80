#include "engine/files/FileProbe.h"

#include "engine/files/AudioFormats.h"
#include "engine/files/FFmpegAudioFormat.h"
#include "engine/naming/IOProvider.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int probeBlockSize = 4096;
constexpr int firstBlockFrames = 512;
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

/** Whether the first block decodes: a file that fails here holds no audio to measure.
    A reader that reaches the end of decoding in it has learnt its length, which must
    leave at least one frame. */
bool firstBlockDecodes (juce::AudioFormatReader& reader)
{
    const int numChannels = juce::jmax (1, (int)reader.numChannels);
    const auto count = (int)juce::jmin ((juce::int64)firstBlockFrames, reader.lengthInSamples);
    juce::AudioBuffer<float> scratch (numChannels, juce::jmax (1, count));
    auto* const* channels = reinterpret_cast<int* const*> (scratch.getArrayOfWritePointers());
    return count > 0 && reader.read (channels, numChannels, 0, count, false) && reader.lengthInSamples > 0;
}

/** The reader's "ChannelMask" when it describes exactly its channels, else the lowest
    numChannels bits. */
int channelMaskFor (const juce::AudioFormatReader& reader)
{
    const int numChannels = (int)reader.numChannels;
    const auto mask = reader.metadataValues.getValue ("ChannelMask", "0x0").getLargeIntValue();
    const auto speakerBits = (int)(mask & ((1 << maxMaskChannels) - 1));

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

    const int bits = (int)reader->bitsPerSample;
    const int numChannels = (int)reader->numChannels;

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
    if (!format->isCompressed())
        if (std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file)); mapped != nullptr && mapped->mapEntireFile())
            reader->lengthInSamples = juce::jmin (reader->lengthInSamples, mapped->getMappedSection().getEnd());

    // Headers only: a compressed file's true length is found by the worker that decodes
    // it anyway. JUCE's FLAC reader reads silence past a cut, so FLAC is read through
    // FFmpeg, whose reads end where decoding does; JUCE's description stays.
    // A FLAC file that FFmpeg refuses is refused too: JUCE's reader would hand out silence
    // for whatever length its damaged header announces (hours for a few kilobytes).
    if (format->isCompressed())
    {
        if (reader->getFormatName().containsIgnoreCase ("FLAC"))
        {
            auto flac = createFFmpegFlacReader (file);

            if (flac == nullptr)
                return refuse (FileProbeError::unsupportedAudioFormat, file, fileName);

            flac->bitsPerSample = reader->bitsPerSample;
            flac->lengthInSamples = juce::jmin (flac->lengthInSamples, reader->lengthInSamples);
            flac->metadataValues = reader->metadataValues;
            reader = std::move (flac);
        }

        if (!firstBlockDecodes (*reader))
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
    static constexpr int supportedLayouts[] = {0x4, 0x3, 0x7, 0x103, 0x33, 0x107, 0x37,
                                               0x607, 0x137, 0x707, 0xF7, 0x637, 0x5637, 0x56F7};

    if (!info.multiMonoStream)
        return true;

    const int withoutLfe = info.wavMultiChannelMask & ~(1 << StreamInfo::lfeChannelType);
    return std::find (std::begin (supportedLayouts), std::end (supportedLayouts), withoutLfe) != std::end (supportedLayouts);
}

namespace
{
/** Orders two paths below one folder as a depth-first walk that visits each folder's
    entries (files and subfolders alike) in natural name order: the first differing
    component decides. Names equal but for case are told apart by plain comparison. */
bool comesBeforeInWalk (const juce::StringArray& a, const juce::StringArray& b)
{
    for (int i = 0; i < juce::jmin (a.size(), b.size()); ++i)
    {
        if (const int natural = a[i].compareNatural (b[i]); natural != 0)
            return natural < 0;
        if (const int plain = a[i].compare (b[i]); plain != 0)
            return plain < 0;
    }
    return a.size() < b.size();
}

/** Every non-hidden file in the folder and its non-hidden subfolders, in the order a
    file chooser shows them ("take 2" before "take 10"), each subfolder's files at the
    subfolder's own place: the file system lists a folder in no useful order. */
juce::Array<juce::File> findFilesInNameOrder (const juce::File& folder)
{
    struct Entry
    {
        juce::File file;
        juce::StringArray components;
    };

    std::vector<Entry> entries;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*"))
        entries.push_back ({file, juce::StringArray::fromTokens (file.getRelativePathFrom (folder), "/", {})});

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
               { return comesBeforeInWalk (a.components, b.components); });

    juce::Array<juce::File> files;
    files.ensureStorageAllocated ((int)entries.size());
    for (const auto& entry : entries)
        files.add (entry.file);
    return files;
}
} // namespace

juce::Array<juce::File> expandFilesAndFolders (const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> expanded;

    for (const auto& file : files)
    {
        if (file.isDirectory())
            expanded.addArray (findFilesInNameOrder (file));
        else if (file.existsAsFile() && !file.isHidden())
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
