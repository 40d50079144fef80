#include "engine/io/AudioFileTarget.h"

#include "engine/chain/WavSampleQuantiser.h"
#include "engine/fs/CreateFolder.h"
#include "engine/io/FileWriteStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int writeBufferBytes = 32768;
constexpr int scratchFrames = 4096;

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

/** Whether JUCE's WAV writer, given these metadata, writes a sampler chunk the input did not
    hold: it makes one, all defaults, whenever the metadata are not empty. JUCE's readers
    give "NumSampleLoops" for a sampler chunk (WAV) or an instrument's loops (AIFF). */
bool writesSamplerChunkOfItsOwn (const juce::StringPairArray& metadata)
{
    return metadata.size() > 0 && !metadata.getAllKeys().contains ("NumSampleLoops");
}

/** The stream a WAV writer writes to, with the tag of the writer's own sampler chunk
    written as "JUNK": a chunk of the same size that readers skip, so that the header's
    size, and so its rewrites (at each flush, the last as RF64 beyond 4 GB), stay as they
    are. The header the writer writes first is kept until headerWritten(), which finds
    the chunk in it; every later write over its tag (each rewrite of the header) gets
    "JUNK" there. Owns the file's stream. */
class SamplerChunkAsJunk : public juce::OutputStream
{
public:
    explicit SamplerChunkAsJunk (std::unique_ptr<FileWriteStream> fileToWrite)
        : file (std::move (fileToWrite))
    {
    }

    /** Called once the writer has written its first header: finds the sampler chunk's tag
        in it, walking the chunks from the form's start. */
    void headerWritten()
    {
        const auto* bytes = static_cast<const char*> (firstHeader.getData());
        const auto size = (juce::int64)firstHeader.getDataSize();

        for (juce::int64 pos = 12; pos + 8 <= size;)
        {
            if (std::memcmp (bytes + pos, "data", 4) == 0)
                break;

            if (std::memcmp (bytes + pos, "smpl", 4) == 0)
            {
                tagPosition = headerStart + pos;
                break;
            }

            const auto length = (juce::int64)juce::ByteOrder::littleEndianInt (bytes + pos + 4);
            pos += 8 + length + (length & 1);
        }

        firstHeader.reset();
        writingFirstHeader = false;
    }

    void flush() override { file->flush(); }
    bool setPosition (juce::int64 newPosition) override { return file->setPosition (newPosition); }
    juce::int64 getPosition() override { return file->getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        const auto position = file->getPosition();

        if (writingFirstHeader)
        {
            if (firstHeader.getDataSize() == 0)
                headerStart = position;

            firstHeader.write (data, numBytes);
        }

        const auto offset = tagPosition - position;

        if (tagPosition < 0 || offset < -3 || offset >= (juce::int64)numBytes)
            return file->write (data, numBytes);

        // A rewrite of the header: the bytes of the tag that this write covers.
        juce::HeapBlock<char> patched (numBytes);
        std::memcpy (patched.get(), data, numBytes);

        for (juce::int64 i = juce::jmax ((juce::int64)0, offset); i < juce::jmin ((juce::int64)numBytes, offset + 4); ++i)
            patched[(size_t)i] = "JUNK"[i - offset];

        return file->write (patched.get(), numBytes);
    }

private:
    std::unique_ptr<FileWriteStream> file;
    juce::MemoryOutputStream firstHeader;
    juce::int64 headerStart = 0;
    bool writingFirstHeader = true;
    juce::int64 tagPosition = -1; // in the file; -1 while none is known
};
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
    releaseHeldFile();
}

void AudioFileTarget::holdFile (int descriptor)
{
    if (descriptor < 0)
        return;

    heldFile.reset (descriptor);
}

int AudioFileTarget::takeHeldFile() noexcept
{
    return heldFile.release();
}

void AudioFileTarget::releaseHeldFile()
{
    heldFile.reset();
}

std::unique_ptr<AudioFileTarget> makeWavFileTarget (const juce::String& path, const StreamInfo& info)
{
    return std::make_unique<AudioFileTarget> (path, info);
}

int AudioFileTarget::wavBitDepthFor (int requestedBits) noexcept
{
    return WavSampleQuantiser::wavBitDepthFor (requestedBits);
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

juce::Result AudioFileTarget::writeFailure() const
{
    const auto cause = stream != nullptr ? stream->getStatus() : juce::Result::ok();
    return fail ("writing failed" + (cause.failed() ? ": " + cause.getErrorMessage() : juce::String()));
}

juce::Result AudioFileTarget::openWriter()
{
    writer.reset();
    stream = nullptr;

    if (path.isEmpty() || !juce::File::isAbsolutePath (path))
        return fail ("no valid output path");

    const juce::File file (path);

    if (info.sampleRate <= 0.0)
        return fail ("the stream has no sample rate");

    // The folder first: another worker may be making it at this moment.
    if (const auto folder = createFolder (file.getParentDirectory()); folder.failed())
        return fail (folder.getErrorMessage());

    // A pass file is the set's own, made new when its name was chosen and held open since:
    // each pass empties it through that descriptor, and no name is opened. A file not held
    // is taken by name (never what else may have the name) and held from then on.
    auto output = heldFile ? std::make_unique<FileWriteStream> (::fcntl (heldFile.get(), F_DUPFD_CLOEXEC, 0), (size_t)writeBufferBytes)
                           : std::make_unique<FileWriteStream> (file, FileWriteStream::Mode::reuseOwn, (size_t)writeBufferBytes);

    if (!output->openedOk())
        return fail ("the file cannot be opened for writing: " + output->getStatus().getErrorMessage());

    if (!heldFile)
    {
        heldFile = Fd (output->duplicateDescriptor());

        if (!heldFile)
            return fail ("the file cannot be held open: " + juce::String (std::generic_category().message (errno)));
    }

    auto* rawStream = output.get();
    const int numChannels = info.getNumChannels();
    const auto metadata = withCountsOfEntriesPresent (info.metaData);
    std::unique_ptr<SamplerChunkAsJunk> junked;

    if (writesSamplerChunkOfItsOwn (metadata))
        junked = std::make_unique<SamplerChunkAsJunk> (std::move (output));

    writer.reset (format->createWriterFor (junked != nullptr ? static_cast<juce::OutputStream*> (junked.get()) : rawStream,
                                           info.sampleRate,
                                           channelSetFor (info.wavMultiChannelMask, numChannels),
                                           wavBitDepthFor (info.bitsPerSample),
                                           metadata,
                                           0));

    if (writer == nullptr)
    {
        junked.reset();
        output.reset();
        return fail ("WAV cannot hold " + juce::String (numChannels) + " channels at " + juce::String (info.sampleRate) + " Hz");
    }

    // The writer owns the stream now (through the stream that hides its sampler chunk).
    if (junked != nullptr)
    {
        junked->headerWritten();
        junked.release();
    }
    else
    {
        output.release();
    }

    stream = rawStream;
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
            WavSampleQuantiser::toIntegers (channels[ch] + start, scratchChannels[(size_t)ch], count);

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
        return writeFailure();

    return juce::Result::ok();
}

juce::Result AudioFileTarget::flush()
{
    if (writer == nullptr)
        return juce::Result::ok();

    const bool headerWritten = writer->flush();
    stream->flush();

    if (!headerWritten || stream->getStatus().failed())
        return writeFailure();

    return juce::Result::ok();
}

juce::Result AudioFileTarget::closeWriter()
{
    auto result = flush();
    writer.reset();
    stream = nullptr;
    releaseHeldFile();
    return result;
}
