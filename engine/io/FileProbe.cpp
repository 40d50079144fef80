#include "engine/io/FileProbe.h"

#include "engine/formats/AudioFormats.h"
#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/riff/ContainerLayout.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/FolderWalk.h"
#include "engine/fs/InputFileOpen.h"
#include "engine/fs/NameStatus.h"
#include "engine/io/TrackedFileInputStream.h"
#include "engine/naming/IOProvider.h"
#include "engine/naming/PathBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int probeBlockSize = 4096;
constexpr int firstBlockFrames = 512;
constexpr int maxWavChannels = 8;
constexpr int maxMaskChannels = StreamInfo::numSpeakerBits;

const char* const notARegularFile = "not a regular file";
const char* const noAudioData = "the file holds no audio data";
const char* const noFlacStreamInformation = "its FLAC stream information cannot be read";
const char* const noFlacFrameDecodes = "no FLAC frame decodes";

FileProbeResult refuse (int code, const juce::File& file, const juce::String& text, const juce::String& detail = {})
{
    FileProbeResult result;
    result.error.code = code;
    result.error.file = file;
    result.error.fileText = text;
    result.error.detail = detail;
    return result;
}

/** refuse() of a file that opened (held: a stream the probe holds on it; recordedError: the
    error of a descriptor the probe was refused already) but that a reader could not make
    sense of. A reader that opens the file again (FFmpeg) fails as a
    corrupt file would where the system refuses it a descriptor: asked with one more
    descriptor of the file held (no name is opened again), while the probe still holds what
    it opened; if the system refuses one now, that was the cause. */
FileProbeResult refuseUnread (const juce::File& file, const juce::String& text, const juce::String& detail, const TrackedFileInputStream* held,
                              int recordedError = 0)
{
    auto result = refuse (FileProbeError::unsupportedAudioFormat, file, text, detail);
    int error = recordedError;

    if (error == 0 && held != nullptr)
    {
        const Fd duplicate (held->duplicateDescriptor());
        error = duplicate ? 0 : errno;
    }

    if (FailedStep::isRefusalOfTheSystem (error))
    {
        result.error.systemError = error;
        result.error.detail = FileTransfer::describeError (error);
    }

    return result;
}

/** A WAV bit depth that is no whole number of bytes, or 64 bits and more. 0: none known. */
bool isUnsupportedWavBitDepth (int bits)
{
    return bits > 0 && (bits % 8 != 0 || bits >= 64);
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

FileProbeResult probeAudioFile (const juce::File& file, CompressedTags tags)
{
    IOProvider::updateRootDir (file);

    auto formats = createAudioFormatManager();
    const auto fileName = file.getFileName();
    auto* format = formats->findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return refuse (FileProbeError::unsupportedAudioFormat, file, file.getFullPathName());

    // Opening a FIFO blocks until a writer comes, a device may never end: only regular
    // files are opened.
    if (FolderHandles::exists (file) && !isRegularFile (file))
        return refuse (FileProbeError::unsupportedAudioFormat, file, fileName, notARegularFile);

    if (auto* decoding = dynamic_cast<CompressedAudioFormat*> (format))
        decoding->setCopiesTags (tags == CompressedTags::copied);

    // The reader keeps the file as it opened it, and its version (see TrackedFileInputStream).
    std::unique_ptr<juce::AudioFormatReader> reader;
    auto stream = std::make_unique<TrackedFileInputStream> (file);

    // A file that cannot be opened (no permission, gone) is refused with the system's reason:
    // nothing of its format is known. The open's own error number tells whether the system
    // refused it: nothing is asked again, and a link refused here is the program's decision.
    if (!stream->openedOk())
    {
        auto refused = refuse (FileProbeError::unsupportedAudioFormat, file, fileName,
                               stream->isLinkOfOtherUser() ? stream->getRefusal() : FileTransfer::describeError (stream->getOpenError()));

        if (FailedStep::isRefusalOfTheSystem (stream->getOpenError()))
            refused.error.systemError = stream->getOpenError();

        return refused;
    }

    // One more descriptor of the file, held while a reader is made: should none take the
    // file, its chunk list is read and the system asked through it, opening no name again.
    const int heldDescriptor = stream->duplicateDescriptor();
    const int heldError = heldDescriptor < 0 ? errno : 0;
    auto held = std::make_unique<TrackedFileInputStream> (file, heldDescriptor);
    reader.reset (format->createReaderFor (stream.release(), true));

    if (reader == nullptr)
    {
        const auto* asked = held->openedOk() ? held.get() : nullptr;

        if (format->getFormatName().containsIgnoreCase ("FLAC"))
            return refuseUnread (file, fileName, noFlacStreamInformation, asked, heldError);

        const auto layout = asked != nullptr ? ContainerLayout::readFile (file, *held) : std::nullopt;
        const bool empty = layout.has_value() && layout->holdsNoAudioData();

        // JUCE opens no WAV or AIFF file of more than 32 bits (64-bit float, AIFF-C "fl64"):
        // its bit depth is what is refused.
        const bool chunked = format->getFormatName().contains ("WAV") || format->getFormatName().contains ("AIFF");
        if (layout.has_value() && chunked && isUnsupportedWavBitDepth (layout->getBitsPerSample()))
            return refuse (FileProbeError::unsupportedBitDepth, file, fileName + " " + juce::String (layout->getBitsPerSample()) + "Bit");

        const auto* decoding = dynamic_cast<const CompressedAudioFormat*> (format);
        return refuseUnread (file, fileName, empty ? juce::String (noAudioData) : decoding != nullptr ? decoding->getWhyNotOpened()
                                                                                                      : juce::String(),
                             asked, heldError);
    }

    held.reset();
    const int bits = (int)reader->bitsPerSample;
    const int numChannels = (int)reader->numChannels;

    if (reader->getFormatName().contains ("WAV"))
    {
        if (isUnsupportedWavBitDepth (bits))
            return refuse (FileProbeError::unsupportedBitDepth, file, fileName + " " + juce::String (bits) + "Bit");

        if (numChannels > maxWavChannels)
            return refuse (FileProbeError::unsupportedNumberOfChannels, file, fileName + " " + juce::String (numChannels));
    }

    if (numChannels > maxMaskChannels)
        return refuse (FileProbeError::unsupportedNumberOfChannels, file, fileName + " " + juce::String (numChannels));

    // The WAV and AIFF readers are handed only the audio the file holds (ContainerLayout):
    // a file without any is refused here, as a compressed one is below.
    if (!format->isCompressed() && reader->lengthInSamples <= 0)
        return refuseUnread (file, fileName, noAudioData, TrackedFileInputStream::readBy (*reader));

    // Headers only: a compressed file's true length is found by the worker that decodes
    // it anyway. JUCE's FLAC reader reads silence past a cut, so FLAC is read through
    // FFmpeg (or libFLAC, for frames FFmpeg's demuxer cannot cut), whose reads end where
    // decoding does; JUCE's description stays. A FLAC file that neither reads is refused,
    // saying why: JUCE's reader would hand out silence for whatever length its damaged
    // header announces (hours for a few kilobytes).
    if (format->isCompressed())
    {
        const bool isFlac = reader->getFormatName().containsIgnoreCase ("FLAC");

        if (isFlac)
        {
            juce::String whyNot;
            auto flac = createCompressedFlacReader (file, &whyNot);

            if (flac == nullptr)
                return refuseUnread (file, fileName, whyNot, TrackedFileInputStream::readBy (*reader));

            // JUCE's description, with the layout the file declares (FLAC's default for the
            // channel count, or a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment) as read above.
            const auto declaredMask = flac->metadataValues.getValue ("ChannelMask", {});
            flac->bitsPerSample = reader->bitsPerSample;
            flac->lengthInSamples = juce::jmin (flac->lengthInSamples, reader->lengthInSamples);
            flac->metadataValues = reader->metadataValues;

            if (declaredMask.isNotEmpty())
                flac->metadataValues.set ("ChannelMask", declaredMask);

            reader = std::move (flac);
        }

        if (!firstBlockDecodes (*reader))
        {
            // A first block that fails says where ("damaged data at 00:00:00").
            const auto* decoding = dynamic_cast<const CompressedAudioFormatReader*> (reader.get());
            const auto failure = decoding != nullptr ? decoding->getFailure() : juce::String();
            return refuseUnread (file, fileName, failure.isNotEmpty() ? failure : isFlac ? juce::String (noFlacFrameDecodes)
                                                                                         : juce::String(),
                                 TrackedFileInputStream::readBy (*reader));
        }
    }

    FileProbeResult result;
    auto& info = result.info;
    info.sampleRate = reader->sampleRate;
    info.lengthInSamples = reader->lengthInSamples;
    info.bitsPerSample = bits;
    info.maxBlockSize = probeBlockSize;
    info.formatName = file.getFileExtension().removeCharacters (".").toUpperCase();
    info.metaData = reader->metadataValues; // a copy; addArray would search the keys once per key
    info.wavMultiChannelMask = channelMaskFor (*reader);

    if (reader->getFormatName().contains (CompressedAudioFormat::formatName) && info.bitsPerSample == 0)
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

bool isUtf8Text (const char* text, size_t numBytes)
{
    const auto length = ::strnlen (text, numBytes);

    // Made with its byte count, a string copies the bytes as they are; counted again from
    // its code points, an overlong sequence comes out shorter.
    return juce::CharPointer_UTF8::isValidString (text, (int)length) && juce::String::fromUTF8 (text, (int)length).getNumBytesAsUTF8() == length;
}

bool isRegularFile (const juce::File& file)
{
    struct stat status;
    // A link in a held folder is looked at, not followed (only the watch input holds its
    // files so): its open judges what it leads to, and opens without waiting on a FIFO.
    return NameStatus::of (file, status, NameStatus::Links::followedByPathOnly) && (S_ISREG (status.st_mode) || S_ISLNK (status.st_mode));
}

juce::Array<juce::File> expandFilesAndFolders (const juce::Array<juce::File>& files, std::vector<FileProbeError>* refused, FolderWalk* walkToUse)
{
    juce::Array<juce::File> expanded;
    FolderWalk ownWalk;
    auto& walk = walkToUse != nullptr ? *walkToUse : ownWalk;
    const auto refusalsBefore = walk.getRefusals().size();
    const int refusedPathsBefore = walk.getRefusedPaths().size();

    for (const auto& file : files)
    {
        if (!PathBytes::isUtf8 (file.getFullPathName()))
        {
            if (refused != nullptr)
                refused->push_back (FileProbeError::forNameNotUtf8 (file.getFullPathName()));

            continue;
        }

        // Resolved by the rule for links from "/"; a hidden file given alone is passed over.
        juce::Array<juce::File> found;

        if (walk.add (file, found) != FolderWalk::Found::file || !file.isHidden())
            expanded.addArray (found);
    }

    if (refused != nullptr)
    {
        for (size_t i = refusalsBefore; i < walk.getRefusals().size(); ++i)
            refused->push_back (FileProbeError::forRefusedPath (walk.getRefusals()[i].path, walk.getRefusals()[i].why));

        for (int i = refusedPathsBefore; i < walk.getRefusedPaths().size(); ++i)
            refused->push_back (FileProbeError::forNameNotUtf8 (walk.getRefusedPaths()[i]));
    }

    return expanded;
}

juce::Array<juce::File> expandFilePaths (const juce::StringArray& paths, std::vector<FileProbeError>* refused, FolderWalk* walk)
{
    juce::Array<juce::File> files;

    // A path that is not UTF-8 is refused by its bytes, before a juce::File is made of it
    // (the constructor already decodes it to remove "/./" and "//").
    for (const auto& path : paths)
    {
        if (PathBytes::isUtf8 (path))
            files.add (juce::File (path));
        else if (refused != nullptr)
            refused->push_back (FileProbeError::forNameNotUtf8 (path));
    }

    return expandFilesAndFolders (files, refused, walk);
}
