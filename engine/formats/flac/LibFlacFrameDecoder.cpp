#include "engine/formats/flac/LibFlacFrameDecoder.h"

#include "engine/formats/flac/FlacFrameHeader.h"
#include "engine/formats/flac/FlacInitInterposer.h"
#include "engine/formats/flac/FlacStreamInfo.h"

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

/** Whether an error libFLAC reports is a frame that failed: its header parsed (CRC-8
    included), then its CRC-16 failed or its contents did not parse. Bytes searched for a
    frame's sync code, and bytes like a sync code whose header fails (BAD_HEADER), hold no
    frame: a frame broken off by the end of the file leaves them. */
bool isFailedFrame (FLAC__StreamDecoderErrorStatus status)
{
    return status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH || status == FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM;
}
} // namespace

//==============================================================================
struct LibFlacFrameDecoder::Callbacks
{
    static LibFlacFrameDecoder& of (void* client) { return *static_cast<LibFlacFrameDecoder*> (client); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        auto& self = of (client);
        const auto left = juce::jmax ((juce::int64)0, self.framesEnd() - self.stream.getPosition());
        const auto wanted = (int)juce::jmin ((juce::int64)juce::jmin (*bytes, (size_t)1 << 20), left);
        const auto numRead = wanted > 0 ? self.stream.read (buffer, wanted) : 0;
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
        *bytes = (FLAC__uint64)of (client).framesEnd();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* client)
    {
        return of (client).stream.getPosition() >= of (client).framesEnd() || of (client).stream.isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
    {
        auto& self = of (client);
        const auto& header = frame->header;

        // A frame after data passed over: frames were lost there, or this one is no frame
        // (libFLAC also hands out a frame of silence in place of one that failed).
        if (self.skippedSinceFrame > 0)
        {
            self.fault = "damaged data";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // The frame check has made every frame hold the stream's channels and bit depth.
        if ((int)header.sample_rate != self.sampleRate)
        {
            self.fault = "the sample rate changes from " + juce::String (self.sampleRate) + " Hz to " + juce::String (header.sample_rate) + " Hz";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // Each frame starts where the one before ended: frames between them were lost,
        // whatever the stream information's total says. libFLAC fills such a gap with a
        // frame of silence, handed out in the same step as the frame after it.
        const auto first = self.firstSampleOf (*frame);

        if (self.fault.isEmpty() && (self.frameReady || (self.nextFirstSample >= 0 && first != self.nextFirstSample)))
            self.fault = "damaged data";

        if (self.fault.isNotEmpty())
        {
            self.frameReady = false;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        self.nextFirstSample = first + (juce::int64)header.blocksize;
        self.previousBlockFrames = (juce::int64)header.blocksize;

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
            const auto info = FlacStreamInfo::from (block->data.stream_info);
            self.numChannels = (int)info.numChannels;
            self.sampleRate = (int)info.sampleRate;
            self.bitsPerSample = (int)info.bitsPerSample;
            self.totalFrames = (juce::int64)info.totalFrames;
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

        if (isFailedFrame (status))
            ++self.damagedSinceFrame;
    }
};

//==============================================================================
LibFlacFrameDecoder::LibFlacFrameDecoder (juce::InputStream& streamToRead, FlacDataEnds dataEnds)
    : stream (streamToRead)
    , ends (dataEnds)
{
}

juce::int64 LibFlacFrameDecoder::framesEnd() const
{
    return ends.framesEnd >= 0 ? ends.framesEnd : stream.getTotalLength();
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
        // A first frame that fails, fails at the start.
        fault = first == 0 ? juce::String ("no FLAC frame decodes") : fault + " at 00:00:00";
        return false;
    }

    holdingFrame = true;
    return true;
}

bool LibFlacFrameDecoder::endsInDamage (juce::InputStream& stream, juce::int64 position, FlacDataEnds ends, bool afterAFrame)
{
    // Up to where the bytes written end: a frame cut short by the zero bytes after it then
    // ends early, as a frame broken off does, and fails no check.
    const auto framesEnd = ends.framesEnd >= 0 ? ends.framesEnd : stream.getTotalLength();
    LibFlacFrameDecoder judge (stream, {ends.writtenEnd >= 0 ? juce::jmin (ends.writtenEnd, framesEnd) : framesEnd, -1});

    if (position >= judge.framesEnd())
        return false;

    // After a flush libFLAC looks for the next frame in what its reads return, from where
    // the stream stands.
    if (!judge.openMetadata() || !stream.setPosition (position) || !FLAC__stream_decoder_flush (judge.decoder))
        return true;

    judge.lastFrameEnd = position;

    for (;;)
    {
        judge.frameReady = false;
        const bool processed = FLAC__stream_decoder_process_single (judge.decoder) != 0;

        // The decoder that judged the data before found no frame here.
        if (judge.frameReady || judge.fault.isNotEmpty() || judge.damagedSinceFrame > 0)
            return true;

        const auto state = FLAC__stream_decoder_get_state (judge.decoder);

        // No frame after the last: what is there must be a frame broken off by the end (a
        // cut); any other bytes (garbage, a tag whose size proves nothing) are damage. Before
        // any frame, such bytes are a stream of no frame.
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
            return afterAFrame && !beginsBrokenOffFrame (stream, position, judge.framesEnd());

        if (!processed || state == FLAC__STREAM_DECODER_ABORTED)
            return true;
    }
}

bool LibFlacFrameDecoder::beginsBrokenOffFrame (juce::InputStream& stream, juce::int64 position, juce::int64 end)
{
    // The longest frame header: sync and codes (4 bytes), a coded number of up to seven,
    // a block size and a sample rate of up to two each, the CRC-8.
    constexpr int longestHeader = 16;
    juce::uint8 header[longestHeader] = {};
    const auto available = (int)juce::jlimit ((juce::int64)0, (juce::int64)longestHeader, end - position);

    if (available == 0)
        return true;

    if (!stream.setPosition (position) || stream.read (header, available) != available)
        return false;

    // A whole header whose CRC-8 holds begins a frame; fewer bytes than the longest header,
    // beginning with the sync code, may be one broken off inside its header.
    const bool sync = header[0] == 0xff && (available < 2 || (header[1] & 0xfe) == 0xf8);
    return sync && (FlacFrameHeader::parse (header, available).has_value() || available < longestHeader);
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

    // The frames begin here: a file broken off in its first frame is cut, not damaged.
    FLAC__uint64 position = 0;
    lastFrameEnd = FLAC__stream_decoder_get_decode_position (decoder, &position) ? (juce::int64)position : -1;
    return true;
}

juce::int64 LibFlacFrameDecoder::firstSampleOf (const FLAC__Frame& decoded)
{
    // libFLAC turns a frame number into a sample number with the stream information's
    // block size, which a stream information may understate: the frame's own header, read
    // again where the frame begins, tells whether it counts frames or samples.
    juce::uint8 bytes[16] = {};
    const auto resume = stream.getPosition();
    const auto wanted = (int)juce::jlimit ((juce::int64)0, (juce::int64)sizeof (bytes), framesEnd() - lastFrameEnd);
    const int numRead = lastFrameEnd >= 0 && wanted > 0 && stream.setPosition (lastFrameEnd) ? stream.read (bytes, wanted) : 0;

    if (!stream.setPosition (resume))
        fault = "the file can no longer be read";

    const auto header = FlacFrameHeader::parse (bytes, juce::jmax (0, numRead));

    if (!header.has_value() || header->blockFrames != (juce::int64)decoded.header.blocksize)
        return (juce::int64)decoded.header.number.sample_number;

    // Fixed blocks: the frames before this one hold as many frames each as the one before.
    return (juce::int64)header->firstSample ((juce::uint64) (previousBlockFrames > 0 ? previousBlockFrames : header->blockFrames));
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
            skippedSinceFrame = 0;
            damagedSinceFrame = 0;

            FLAC__uint64 position = 0;
            lastFrameEnd = FLAC__stream_decoder_get_decode_position (decoder, &position) ? (juce::int64)position : -1;
            return 1;
        }

        const auto state = FLAC__stream_decoder_get_state (decoder);

        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
        {
            // Bytes passed over after the last frame (or the metadata): a frame broken off
            // or a trailer, or a frame that failed. Judged once.
            if (std::exchange (skippedSinceFrame, 0) > 0 && (lastFrameEnd < 0 || endsInDamage (stream, lastFrameEnd, ends, nextFirstSample >= 0)))
            {
                fault = "damaged data";
                return -1;
            }

            return 0;
        }

        if (!processed || state == FLAC__STREAM_DECODER_ABORTED)
        {
            // The frame check refuses what a damaged frame's header can claim.
            if (fault.isEmpty())
                fault = skippedSinceFrame > 0 ? "damaged data" : "a frame does not fit the stream";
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
