// How a FLAC file's frames end decides how its read ends: a frame that reads to its CRC-16
// and fails it is damage wherever it lies, the last one too; a frame broken off by the end
// of the file (even one that holds bytes like a sync code whose header fails its CRC-8) is
// a cut, read cleanly up to the frame before; a frame that does not start where the one
// before ended (a frame lost) is damage at the time the gap begins, whatever the stream
// information's total says.

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/io/OpenedAudioFileSource.h"
#include "support/CompressedFixtures.h"
#include "tests/engine/support/AudioFixtures.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace flac_frame_chain
{
/** Where one frame lies in the file and the samples it holds. */
struct FrameSpan
{
    size_t offset = 0;
    size_t size = 0;
    juce::int64 firstSample = 0;
    int blockFrames = 0;
};

/** What plain libFLAC (none of the program's checks) makes of the bytes. */
struct LibFlacView
{
    std::vector<FrameSpan> frames;
    std::vector<FLAC__StreamDecoderErrorStatus> errors;
};

/** libFLAC's client over a block of memory, noting each frame and error. */
struct MemoryClient
{
    const juce::MemoryBlock& bytes;
    size_t position = 0;
    LibFlacView view;
    bool frameSeen = false;

    static MemoryClient& of (void* data) { return *static_cast<MemoryClient*> (data); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* numBytes, void* data)
    {
        auto& self = of (data);
        const auto count = juce::jmin (*numBytes, self.bytes.getSize() - self.position);
        std::memcpy (buffer, static_cast<const char*> (self.bytes.getData()) + self.position, count);
        self.position += count;
        *numBytes = count;
        return count > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = of (data).position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        auto& self = of (data);
        FrameSpan span;
        span.firstSample = (juce::int64)frame->header.number.sample_number;
        span.blockFrames = (int)frame->header.blocksize;
        self.view.frames.push_back (span);
        self.frameSeen = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        of (data).view.errors.push_back (status);
    }
};

/** Decodes the bytes with libFLAC alone, frame by frame, noting where each frame lies. */
LibFlacView decodeWithLibFlac (const juce::MemoryBlock& bytes)
{
    MemoryClient client{bytes, 0, {}, false};
    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return {};

    if (FLAC__stream_decoder_init_stream (decoder, MemoryClient::read, nullptr, MemoryClient::tell, nullptr, nullptr, MemoryClient::write,
                                          nullptr, MemoryClient::error, &client) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
        FLAC__stream_decoder_process_until_end_of_metadata (decoder))
    {
        FLAC__uint64 position = 0;
        FLAC__stream_decoder_get_decode_position (decoder, &position);
        auto frameStart = (size_t)position;

        for (int guard = 0; guard < 100000; ++guard)
        {
            client.frameSeen = false;
            const bool processed = FLAC__stream_decoder_process_single (decoder) != 0;

            if (client.frameSeen && FLAC__stream_decoder_get_decode_position (decoder, &position))
            {
                auto& span = client.view.frames.back();
                span.offset = frameStart;
                span.size = (size_t)position - frameStart;
                frameStart = (size_t)position;
            }

            const auto state = FLAC__stream_decoder_get_state (decoder);

            if (!processed || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
                break;
        }
    }

    FLAC__stream_decoder_delete (decoder);
    return client.view;
}

/** The file's STREAMINFO total samples set to 0, as a streaming encoder leaves it: the low
    36 bits of the 8 bytes after the rate, channels and depth (RFC 9639, 8.2). */
void clearTotalSamples (juce::MemoryBlock& bytes)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    constexpr size_t packedAt = 4 + 4 + 10; // "fLaC", the block's header, block and frame sizes
    data[packedAt + 3] &= 0xF0;
    std::memset (data + packedAt + 4, 0, 4);
}

/** FLAC's header CRC-8 (polynomial 0x07, from 0) of the bytes. */
juce::uint8 crc8 (const juce::uint8* bytes, size_t numBytes)
{
    unsigned int crc = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1) & 0xFF;
    }

    return (juce::uint8)crc;
}

/** The length of what looks like a frame header at bytes (a sync code, a coded number and
    the fields its codes call for: RFC 9639, 9.1) whose CRC-8 fails; 0 where there is none. */
size_t falseHeaderLength (const juce::uint8* bytes, size_t available)
{
    if (available < 16 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8)
        return 0;

    size_t length = 4;
    int numberBytes = 0;
    for (auto lead = bytes[4]; (lead & 0x80) != 0 && numberBytes < 7; lead = (juce::uint8) (lead << 1))
        ++numberBytes;

    length += numberBytes == 0 ? 1 : (size_t)numberBytes;
    const int blockCode = bytes[2] >> 4, rateCode = bytes[2] & 0x0F;
    length += blockCode == 6 ? 1 : blockCode == 7 ? 2
                                                  : 0;
    length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2
                                                                      : 0;
    return crc8 (bytes, length) != bytes[length] ? length + 1 : 0;
}

/** What reading the file through the chain's source gave. */
struct Read
{
    juce::int64 frames = 0;
    juce::int64 promised = 0; ///< the stream information's total
    juce::String error;       ///< the read's error; empty when it ended cleanly
};

Read readThrough (const juce::File& file)
{
    Read read;
    auto opened = openAudioFileSource (file);

    if (opened.source == nullptr)
    {
        read.error = "refused: " + opened.error.detail;
        return read;
    }

    auto& source = *opened.source;
    source.prepare (opened.info);
    juce::AudioBuffer<float> block (opened.info.getNumChannels(), 4096);

    for (int blocks = 0; source.hasMoreData() && blocks < 10000; ++blocks)
    {
        juce::AudioSourceChannelInfo request (&block, 0, block.getNumSamples());
        source.produceBlock (request);
        read.frames += request.numSamples;
    }

    if (const auto* decoding = dynamic_cast<const CompressedAudioFormatReader*> (source.getReader()))
        read.promised = decoding->getPromisedLength();

    read.error = source.getResult().failed() ? source.getResult().getErrorMessage() : juce::String();
    return read;
}

class FlacFrameChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto original = temp.file ("whole.flac");
        ASSERT_TRUE (compressed_fixtures::encode (original, {"flac", ".flac", {"-c:a", "flac"}}, 6.0));
        ASSERT_TRUE (original.loadFileAsData (whole));
        frames = decodeWithLibFlac (whole).frames;
        ASSERT_GT (frames.size(), 10u);
        ASSERT_EQ (frames.back().offset + frames.back().size, whole.getSize());
    }

    juce::String timeOf (juce::int64 frame) const { return formatStreamTime (frame, 44100.0); }

    Read readBytes (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return readThrough (file);
    }

    fixtures::TempFolder temp;
    juce::MemoryBlock whole;
    std::vector<FrameSpan> frames;
};

TEST_F (FlacFrameChain, AFrameLostIsDamageWhereTheGapBeginsWithOrWithoutTheStreamsTotal)
{
    // Frames lost in the middle, and the second to last lost.
    for (const size_t lost : {frames.size() / 2, frames.size() - 2})
    {
        for (const bool withTotal : {true, false})
        {
            SCOPED_TRACE ("frame " + std::to_string (lost) + (withTotal ? " with the total" : " without the total"));
            auto bytes = whole;
            bytes.removeSection (frames[lost].offset, frames[lost].size);

            if (!withTotal)
                clearTotalSamples (bytes);

            const auto read = readBytes ("lost-" + juce::String ((int)lost) + (withTotal ? "-total" : "") + ".flac", bytes);
            EXPECT_EQ (read.error, "reading the audio failed: damaged data at " + timeOf (frames[lost].firstSample));
            EXPECT_LE (read.frames, frames[lost].firstSample) << frames.size() << " " << read.frames;
        }
    }
}

TEST_F (FlacFrameChain, ALastFrameThatFailsItsCrc16IsDamageAndOneBrokenOffIsACut)
{
    const auto& last = frames.back();

    // A sample byte in the last frame: it reads to its end and its CRC-16 fails.
    auto flipped = whole;
    flipped[(int)(last.offset + last.size / 2)] ^= 0x10;
    const auto damaged = readBytes ("last-flipped.flac", flipped);
    EXPECT_EQ (damaged.error, "reading the audio failed: damaged data at " + timeOf (last.firstSample));

    // The same frame broken off: the audio before it is all the file holds.
    const auto cut = readBytes ("last-cut.flac", juce::MemoryBlock (whole.getData(), last.offset + last.size / 2));
    EXPECT_EQ (cut.error, juce::String());
    EXPECT_EQ (cut.frames, last.firstSample);
    EXPECT_GT (cut.promised, cut.frames);
}

TEST_F (FlacFrameChain, AFrameBrokenOffAfterBytesLikeASyncCodeIsACut)
{
    // A place inside a frame where the bytes look like a frame's sync code and a header
    // whose CRC-8 fails; the file is cut a few bytes after that header, inside the frame.
    const auto* data = static_cast<const juce::uint8*> (whole.getData());
    std::optional<std::pair<size_t, size_t>> cutAt; // the frame's index and the cut's byte

    for (size_t f = 1; f + 1 < frames.size() && !cutAt; ++f)
    {
        const auto& frame = frames[f];

        for (auto at = frame.offset + 16; at + 32 < frame.offset + frame.size && !cutAt; ++at)
            if (const auto length = falseHeaderLength (data + at, frame.offset + frame.size - at); length > 0)
                cutAt = std::make_pair (f, at + length + 8);
    }

    ASSERT_TRUE (cutAt.has_value()) << "no frame holds bytes like a sync code whose header fails";
    const auto& frame = frames[cutAt->first];
    const auto read = readBytes ("cut-after-false-sync.flac", juce::MemoryBlock (whole.getData(), cutAt->second));
    EXPECT_EQ (read.error, juce::String());
    EXPECT_EQ (read.frames, frame.firstSample);
    EXPECT_GT (read.promised, read.frames);
}
} // namespace flac_frame_chain
