#include "engine/files/AudioFormats.h"

#include "engine/files/FFmpegAudioFormat.h"
#include "engine/files/FlacFrameCheck.h"

namespace
{
/** JUCE's AIFF reader, refusing the streams it cannot read safely. It decodes only 8, 16,
    24 and 32-bit samples, and its read loop copies whole frames through a 5760-byte
    buffer: a damaged header announcing a frame larger than that (30,000 bits per sample,
    thousands of channels) makes it loop forever, one of fewer than 8 bits divides by
    zero. Such files are refused when they are opened, before anything reads them. */
class CheckedAiffAudioFormat : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::AiffAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails));

        if (reader == nullptr || isReadable (*reader))
            return reader.release();

        if (!deleteStreamIfOpeningFails)
            reader->input = nullptr; // the caller keeps its stream

        return nullptr;
    }

private:
    static bool isReadable (const juce::AudioFormatReader& reader)
    {
        constexpr unsigned int maxChannels = 64; // 64 x 32 bits stays far inside the buffer
        const auto bits = reader.bitsPerSample;
        return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && reader.numChannels >= 1 && reader.numChannels <= maxChannels && reader.lengthInSamples >= 0; // read as a signed 32-bit count
    }
};

/** JUCE's WAV reader, refusing the files it cannot read safely: frames larger than its
    read buffer (see hasReadableFrames), and a metadata chunk longer than the whole file. The
    reader allocates and scans each "bext", "smpl", "cue " ... chunk at the length its
    header gives: a damaged length of 2^31 costs 2 GB of memory and seconds per file. Such
    a length cannot be a truncated file (that would be shorter than the file); the file is
    damaged and is refused when it is opened. The "data" chunk is left to the reader,
    which stops at the end of the file. */
class CheckedWavAudioFormat : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override
    {
        if (sourceStream != nullptr && hasChunkLongerThanTheFile (*sourceStream))
        {
            if (deleteStreamIfOpeningFails)
                delete sourceStream;
            return nullptr;
        }

        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails));

        if (reader == nullptr || hasReadableFrames (*reader))
            return reader.release();

        if (!deleteStreamIfOpeningFails)
            reader->input = nullptr; // the caller keeps its stream

        return nullptr;
    }

private:
    /** JUCE's WAV reader copies whole frames through a 5760-byte buffer and loops forever
        on a larger frame; its channel count comes from a signed 16-bit read, so a damaged
        count can wrap to billions. Everything else (12-bit, 10 channels ...) is left for
        the probe to refuse with its own codes. */
    static bool hasReadableFrames (const juce::AudioFormatReader& reader)
    {
        constexpr juce::int64 maxFrameBytes = 5760;
        const auto frameBits = (juce::int64)reader.numChannels * (juce::int64)reader.bitsPerSample;
        return reader.numChannels >= 1 && reader.bitsPerSample >= 1 && frameBits <= maxFrameBytes * 8 && reader.lengthInSamples >= 0;
    }

    static bool hasChunkLongerThanTheFile (juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        const auto fileLength = stream.getTotalLength();
        bool tooLong = false;

        if (fileLength > 12 && stream.readInt() == (int)juce::ByteOrder::littleEndianInt ("RIFF"))
        {
            for (juce::int64 position = 12; position + 8 <= fileLength;)
            {
                if (!stream.setPosition (position))
                    break;

                const auto chunkType = stream.readInt();
                const auto length = (juce::int64) (juce::uint32)stream.readInt();

                if (length > fileLength)
                {
                    // JUCE's reader bounds the data chunk by the file's end.
                    tooLong = chunkType != (int)juce::ByteOrder::littleEndianInt ("data");
                    break;
                }

                position += 8 + length + (length & 1);
            }
        }

        stream.setPosition (start);
        return tooLong;
    }
};
} // namespace

std::unique_ptr<juce::AudioFormatManager> createAudioFormatManager()
{
    // JUCE's basic formats for Linux, in the order registerBasicFormats() uses, with the
    // WAV and AIFF readers checked; JUCE's FLAC reader decodes through the frame check.
    // Ogg Vorbis is read through FFmpeg: JUCE's reader copies past its buffers when a
    // chained file's links differ, and divides by zero on a damaged setup header.
    [[maybe_unused]] static const bool flacChecked = flacFramesAreChecked();
    auto manager = std::make_unique<juce::AudioFormatManager>();
    manager->registerFormat (new CheckedWavAudioFormat(), true);
    manager->registerFormat (new CheckedAiffAudioFormat(), false);
    manager->registerFormat (new juce::FlacAudioFormat(), false);
    manager->registerFormat (new FFmpegAudioFormat (FFmpegAudioFormat::Kind::oggVorbis), false);
    manager->registerFormat (new FFmpegAudioFormat(), false);
    return manager;
}
