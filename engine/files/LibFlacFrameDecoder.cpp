#include "engine/files/LibFlacFrameDecoder.h"

#include "engine/files/FlacFrameCheck.h"
#include "engine/files/FlacFrameHeader.h"

#include <FLAC/stream_decoder.h>

#include <strings.h>
#include <utility>

namespace
{
/** FLAC's speaker layouts for 1 to 8 channels, as WAVE masks. */
constexpr juce::int64 defaultFlacMasks[] = {0x4, 0x3, 0x7, 0x33, 0x607, 0x60F, 0x70F, 0x63F};

/** The mask a "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x..." comment declares; 0 for any other. */
juce::int64 declaredMask (const FLAC__StreamMetadata_VorbisComment_Entry& entry)
{
    static constexpr char key[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
    constexpr size_t keyBytes = sizeof (key) - 1;

    const auto* text = reinterpret_cast<const char*> (entry.entry);

    if (text == nullptr || entry.length <= keyBytes || entry.length > keyBytes + 12 || ::strncasecmp (text, key, keyBytes) != 0)
        return 0;

    const auto value = juce::String::fromUTF8 (text + keyBytes, (int)(entry.length - keyBytes));
    return value.startsWithIgnoreCase ("0x") ? value.substring (2).getHexValue64() : value.getLargeIntValue();
}

/** The bytes of the largest frame the frame header at bytes may begin (its samples
    stored verbatim, a side channel one bit wider, with subframe headers and CRC-16 and
    some slack), or 0 when no valid header begins there (RFC 9639, section 9.1: sync code,
    reserved values, the coded number, CRC-8). available: the bytes readable there, at
    least maxFrameHeaderBytes unless the data ends. */
constexpr int maxFrameHeaderBytes = 16;

juce::int64 largestFrameAt (const juce::uint8* bytes, int available, int streamBitsPerSample)
{
    const auto header = FlacFrameHeader::parse (bytes, available);

    if (!header)
        return 0;

    static constexpr int bitsOfSizeCode[] = {0, 8, 12, 0, 16, 20, 24, 32};
    const int bits = header->sampleSizeCode == 0 ? (streamBitsPerSample > 0 ? streamBitsPerSample : 32) : bitsOfSizeCode[header->sampleSizeCode];
    const int numChannels = header->channelCode < 8 ? header->channelCode + 1 : 2;
    constexpr int slackBytes = 16;
    return header->numBytes + numChannels * (6 + (header->blockFrames * (bits + 1) + 7) / 8) + 2 + slackBytes;
}

/** Whether the bytes from position to the end of the stream hold a frame that does not
    decode: a valid frame header followed by another one, or by more bytes than its
    largest frame (a frame cut short at the end, or bytes with no valid header, are not). */
bool holdsUndecodedFrame (juce::InputStream& stream, juce::int64 position, int streamBitsPerSample)
{
    constexpr int chunkBytes = 65536;
    juce::HeapBlock<juce::uint8> chunk (chunkBytes + maxFrameHeaderBytes);
    const auto end = stream.getTotalLength();
    juce::int64 firstHeader = -1, firstLargest = 0;

    while (position < end && stream.setPosition (position))
    {
        const int numRead = stream.read (chunk.get(), chunkBytes + maxFrameHeaderBytes);
        if (numRead <= 0)
            break;

        const int scanned = juce::jmin (numRead, chunkBytes);

        for (int i = 0; i < scanned; ++i)
        {
            if (chunk[i] != 0xFF)
                continue;

            if (const auto largest = largestFrameAt (chunk.get() + i, numRead - i, streamBitsPerSample); largest > 0)
            {
                if (firstHeader >= 0)
                    return true;

                firstHeader = position + i;
                firstLargest = largest;
            }
        }

        position += scanned;
    }

    return firstHeader >= 0 && end - firstHeader > firstLargest;
}
} // namespace

//==============================================================================
struct LibFlacFrameDecoder::Callbacks
{
    static LibFlacFrameDecoder& of (void* client) { return *static_cast<LibFlacFrameDecoder*> (client); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        const auto numRead = *bytes > 0 ? of (client).stream.read (buffer, (int)juce::jmin (*bytes, (size_t)1 << 20)) : 0;
        *bytes = (size_t)juce::jmax (0, numRead);
        return numRead > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
    {
        return of (client).stream.setPosition ((juce::int64)offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
    {
        *offset = (FLAC__uint64)of (client).stream.getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* client)
    {
        *bytes = (FLAC__uint64)of (client).stream.getTotalLength();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* client)
    {
        return of (client).stream.isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
    {
        auto& self = of (client);
        const auto& header = frame->header;

        // The frame check has made every frame hold the stream's channels and bit depth.
        if ((int)header.sample_rate != self.sampleRate)
        {
            self.fault = "the sample rate changes from " + juce::String (self.sampleRate) + " Hz to " + juce::String (header.sample_rate) + " Hz";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        const int numFrames = (int)header.blocksize;
        const auto scale = (float)(1.0 / (double)((juce::int64)1 << (self.bitsPerSample - 1)));
        self.frame.setSize (self.numChannels, numFrames, false, false, true);

        for (int ch = 0; ch < self.numChannels; ++ch)
        {
            auto* dest = self.frame.getWritePointer (ch);
            for (int i = 0; i < numFrames; ++i)
                dest[i] = (float)buffer[ch][i] * scale;
        }

        self.frameLength = numFrames;
        self.frameReady = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
    {
        auto& self = of (client);

        if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            const auto& info = block->data.stream_info;
            self.numChannels = (int)info.channels;
            self.sampleRate = (int)info.sample_rate;
            self.bitsPerSample = (int)info.bits_per_sample;
            self.totalFrames = (juce::int64)info.total_samples;
            self.channelMask = self.numChannels >= 1 && self.numChannels <= 8 ? defaultFlacMasks[self.numChannels - 1] : 0;
        }
        else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
        {
            const auto& comments = block->data.vorbis_comment;

            for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
                if (const auto mask = declaredMask (comments.comments[i]); mask > 0 && juce::BigInteger (mask).countNumberOfSetBits() == self.numChannels)
                    self.channelMask = mask;
        }
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
    {
        auto& self = of (client);
        ++self.skippedSinceFrame;

        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH || status == FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM)
            ++self.damagedSinceFrame;
    }
};

//==============================================================================
LibFlacFrameDecoder::LibFlacFrameDecoder (juce::InputStream& streamToRead)
    : stream (streamToRead)
{
}

LibFlacFrameDecoder::~LibFlacFrameDecoder()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

bool LibFlacFrameDecoder::open()
{
    if (!openMetadata())
        return false;

    if (const int first = decodeFrame(); first != 1)
    {
        if (first == 0)
            fault = "no FLAC frame decodes";
        return false;
    }

    holdingFrame = true;
    return true;
}

std::optional<LibFlacFrameDecoder::End> LibFlacFrameDecoder::judgeEnd (juce::InputStream& stream, juce::int64 frameStart)
{
    LibFlacFrameDecoder judge (stream);

    // After a flush libFLAC looks for the next frame in what its reads return, from where
    // the stream stands.
    if (!judge.openMetadata() || !stream.setPosition (frameStart) || !FLAC__stream_decoder_flush (judge.decoder))
        return std::nullopt;

    // libFLAC reports a frame that does not decode as lost sync as often as a failed
    // CRC-16: what follows the last frame it decodes is judged by the frame headers there.
    auto lastFrameEnd = frameStart;

    for (int numFrames = 0; judge.decodeFrame() == 1; ++numFrames)
    {
        // Data passed over before a frame: it is not the one that begins at frameStart.
        if (numFrames > 0 || judge.takeDamageSeen())
            return End::framesFollow;

        FLAC__uint64 position = 0;
        if (FLAC__stream_decoder_get_decode_position (judge.decoder, &position))
            lastFrameEnd = (juce::int64)position;
    }

    return holdsUndecodedFrame (stream, lastFrameEnd, judge.bitsPerSample) ? End::damaged : End::clean;
}

bool LibFlacFrameDecoder::openMetadata()
{
    decoder = stream.setPosition (0) ? FLAC__stream_decoder_new() : nullptr;

    if (decoder == nullptr)
    {
        fault = "the FLAC decoder cannot be made";
        return false;
    }

    FLAC__stream_decoder_set_md5_checking (decoder, false);
    FLAC__stream_decoder_set_metadata_respond (decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);

    if (FLAC__stream_decoder_init_stream (decoder, Callbacks::read, Callbacks::seek, Callbacks::tell, Callbacks::length, Callbacks::eof,
                                          Callbacks::write, Callbacks::metadata, Callbacks::error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        fault = "the FLAC decoder cannot be started";
        return false;
    }

    // Each frame is copied into a buffer of its own length.
    letFlacBlocksOutgrowStreamInformation (decoder);

    if (!FLAC__stream_decoder_process_until_end_of_metadata (decoder) || numChannels <= 0 || sampleRate <= 0 || bitsPerSample <= 0)
    {
        fault = "its FLAC stream information cannot be read";
        return false;
    }

    return true;
}

juce::int64 LibFlacFrameDecoder::getAnnouncedLength() const
{
    return totalFrames > 0 ? totalFrames : (holdingFrame ? frameLength : 0);
}

int LibFlacFrameDecoder::decodeFrame()
{
    for (;;)
    {
        if (fault.isNotEmpty())
            return -1;

        frameReady = false;
        const bool processed = FLAC__stream_decoder_process_single (decoder) != 0;

        if (frameReady)
        {
            damageSeen = damageSeen || skippedSinceFrame > 0;
            skippedSinceFrame = 0;
            damagedSinceFrame = 0;
            return 1;
        }

        const auto state = FLAC__stream_decoder_get_state (decoder);

        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
        {
            if (damagedSinceFrame == 0)
                return 0;

            fault = "no frame decodes after damaged data";
            return -1;
        }

        if (!processed || state == FLAC__STREAM_DECODER_ABORTED)
        {
            if (fault.isEmpty())
                fault = "a frame does not fit the stream";
            return -1;
        }
    }
}

int LibFlacFrameDecoder::decodeNext (juce::AudioBuffer<float>& out)
{
    if (!holdingFrame)
        if (const int decoded = decodeFrame(); decoded != 1)
            return decoded;

    holdingFrame = false;
    out.setSize (numChannels, frameLength, false, false, true);

    for (int ch = 0; ch < numChannels; ++ch)
        out.copyFrom (ch, 0, frame, ch, 0, frameLength);

    return frameLength;
}

bool LibFlacFrameDecoder::takeDamageSeen() noexcept
{
    return std::exchange (damageSeen, false);
}
