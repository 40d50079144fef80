/*
 * Turns compressed audio bytes into planar float frames through one of FFmpeg's decoders, without
 * its demuxers. After open succeeds, send cuts the bytes into packets (through a parser where the
 * stream asks for one) and puts them in the waiting queue; receive feeds that queue to the codec
 * and hands back one converted frame per call. When receive answers needsInput the caller sends
 * more, or calls sendEnd once the input is over, then goes on receiving until ended. The queue
 * owns its packets until the codec takes or refuses them, or flush drops them.
 */
#include "engine/formats/FFmpegPacketDecoder.h"

#include <cstring>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace
{
/** Converts one channel of a decoded frame to float. */
template <typename Sample>
void convertDecodedChannel (const uint8_t* data, int stride, int numFrames, float scale, float offset, float* dest)
{
    const auto* src = reinterpret_cast<const Sample*> (data);
    // The stride counts samples, not bytes: 1 for a plane, the channel count for interleaved data.
    // The sum is done in double and rounded once to float. With scale 1/128 and offset -1, an
    // unsigned byte of 128 gives 0 and 0 gives -1.
    for (int i = 0; i < numFrames; ++i)
        dest[i] = (float)((double)src[(size_t)i * (size_t)stride] * scale + offset);
}
} // namespace

FFmpegPacketDecoder::FFmpegPacketDecoder() = default;

FFmpegPacketDecoder::~FFmpegPacketDecoder()
{
    // Frees the packets still waiting, and needs the codec alive, so it comes before the codec is
    // freed. The calls below accept null, which covers an open that failed halfway or never ran.
    flush();
    av_frame_free (&frame);
    av_parser_close (parser);
    avcodec_free_context (&codec);
}

bool FFmpegPacketDecoder::open (const Stream& stream)
{
    const auto* decoder = avcodec_find_decoder ((AVCodecID)stream.codecId);

    if (decoder == nullptr || decoder->type != AVMEDIA_TYPE_AUDIO)
    {
        fault = "no decoder for the codec";
        return false;
    }

    codec = avcodec_alloc_context3 (decoder);
    frame = av_frame_alloc();

    if (codec == nullptr || frame == nullptr)
    {
        fault = "out of memory";
        return false;
    }

    codec->sample_rate = stream.sampleRate;
    codec->bit_rate = stream.bitRate;
    codec->block_align = stream.blockAlign;
    codec->bits_per_coded_sample = stream.bitsPerCodedSample;

    // The mask is believed only when it names as many speakers as there are channels: mask 0x3
    // fits 2 channels, but with 6 the layout carries just the count, in no stated order.
    if (stream.channelMask > 0 && juce::BigInteger (stream.channelMask).countNumberOfSetBits() == stream.numChannels)
        av_channel_layout_from_mask (&codec->ch_layout, (uint64_t)stream.channelMask);
    else if (stream.numChannels > 0)
        codec->ch_layout = AVChannelLayout{AV_CHANNEL_ORDER_UNSPEC, stream.numChannels, {0}, nullptr};

    if (const auto extraBytes = (int)stream.extraData.getSize(); extraBytes > 0)
    {
        // Allocated with FFmpeg's allocator because the codec context frees it. The zeroed padding
        // is required: FFmpeg's bit readers may read past the end of the data.
        codec->extradata = static_cast<uint8_t*> (av_mallocz ((size_t)extraBytes + AV_INPUT_BUFFER_PADDING_SIZE));

        if (codec->extradata == nullptr)
        {
            fault = "out of memory";
            return false;
        }

        std::memcpy (codec->extradata, stream.extraData.getData(), (size_t)extraBytes);
        codec->extradata_size = extraBytes;
    }

    // With no parser, each buffer given to send is queued as one packet, so it has to hold whole
    // packets already.
    if (stream.parsed)
        parser = av_parser_init (stream.codecId);

    if (avcodec_open2 (codec, decoder, nullptr) < 0)
    {
        fault = "the decoder does not open";
        return false;
    }

    return true;
}

bool FFmpegPacketDecoder::queue (const juce::uint8* data, int numBytes)
{
    // The bytes are copied, since the caller's buffer, or the parser's, may change before receive
    // gets to the packet.
    auto* packet = av_packet_alloc();

    if (packet == nullptr || av_new_packet (packet, numBytes) < 0)
    {
        av_packet_free (&packet);
        return false;
    }

    std::memcpy (packet->data, data, (size_t)numBytes);
    waiting.push_back (packet);
    return true;
}

bool FFmpegPacketDecoder::send (const juce::uint8* data, int numBytes)
{
    // Zero bytes would tell the parser that the stream has ended, so an empty buffer stops here
    // and counts as success on an open codec.
    if (codec == nullptr || numBytes <= 0)
        return codec != nullptr;

    if (parser == nullptr)
        return queue (data, numBytes);

    // The parser hands out the frames it finds, keeping a frame's start until its end comes.
    while (numBytes > 0)
    {
        uint8_t* parsed = nullptr;
        int parsedBytes = 0;
        const auto used = av_parser_parse2 (parser, codec, &parsed, &parsedBytes, data, numBytes, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);

        if (used < 0)
            return false;

        if (parsedBytes > 0 && !queue (parsed, parsedBytes))
            return false;

        data += used;
        numBytes -= used;

        // A parser that neither consumes nor produces anything would keep this loop running
        // forever.
        if (used == 0 && parsedBytes == 0)
            break;
    }

    return true;
}

void FFmpegPacketDecoder::sendEnd()
{
    if (parser != nullptr && codec != nullptr && !endRequested)
    {
        // An empty input makes the parser release the last frame, which it was holding until the
        // next one's start showed where it ends. The endRequested test lets this happen once.
        uint8_t* parsed = nullptr;
        int parsedBytes = 0;
        av_parser_parse2 (parser, codec, &parsed, &parsedBytes, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);

        if (parsedBytes > 0)
            queue (parsed, parsedBytes);
    }

    endRequested = true;
}

FFmpegPacketDecoder::Received FFmpegPacketDecoder::receive (juce::AudioBuffer<float>& out, int streamChannels, bool copiesMono)
{
    if (codec == nullptr)
        return Received::failed;

    for (;;)
    {
        // Frames are drawn before packets are sent, because a codec full of output takes no more
        // input.
        const auto received = avcodec_receive_frame (codec, frame);

        if (received == 0)
        {
            // Noted before converting, so they describe the frame even when the result is
            // unconvertible. A streamChannels of 0 accepts the frame's own channel count.
            frameRate = frame->sample_rate;
            frameChannels = frame->ch_layout.nb_channels;
            frameMask = channelMaskOf (*frame);
            const bool converted = convert (*frame, streamChannels > 0 ? streamChannels : frameChannels, copiesMono, out);
            av_frame_unref (frame);
            return converted ? Received::frame : Received::unconvertible;
        }

        if (received == AVERROR_EOF)
            return Received::ended;

        if (received != AVERROR (EAGAIN))
            return Received::failed;

        if (!waiting.empty())
        {
            auto* packet = waiting.front();
            const auto sent = avcodec_send_packet (codec, packet);

            // The decoder took it, or refused it for damage; it holds frames still otherwise.
            if (sent != AVERROR (EAGAIN))
            {
                waiting.pop_front();
                av_packet_free (&packet);
            }

            // The refused packet has already left the queue, so a later call goes on with the one
            // after it.
            if (sent < 0 && sent != AVERROR (EAGAIN))
                return Received::failed;

            continue;
        }

        // Reached only with the queue empty, so no packet follows the end. The null packet makes
        // the codec give out the frames it still delays, and then AVERROR_EOF.
        if (endRequested && !endSent)
        {
            endSent = true;
            avcodec_send_packet (codec, nullptr);
            continue;
        }

        return endSent ? Received::ended : Received::needsInput;
    }
}

void FFmpegPacketDecoder::flush()
{
    // av_packet_free nulls only the loop's copy of each pointer, so the queue must be cleared
    // right after.
    for (auto* packet : waiting)
        av_packet_free (&packet);

    waiting.clear();

    if (codec != nullptr && !endSent)
        avcodec_flush_buffers (codec);
}

bool FFmpegPacketDecoder::convert (const AVFrame& decoded, int streamChannels, bool copiesMono, juce::AudioBuffer<float>& out)
{
    const int frameChannels = decoded.ch_layout.nb_channels;
    const int numFrames = decoded.nb_samples;
    const auto format = (AVSampleFormat)decoded.format;
    const bool channelsFit = frameChannels == streamChannels || (copiesMono && frameChannels == 1);

    if (numFrames < 0 || streamChannels <= 0 || decoded.extended_data == nullptr || !channelsFit || format <= AV_SAMPLE_FMT_NONE || format >= AV_SAMPLE_FMT_NB)
        return false;

    const bool planar = av_sample_fmt_is_planar (format) != 0;
    const int stride = planar ? 1 : frameChannels;
    // For 1152 stereo frames of 16 bits, interleaved data needs 1152 * 2 * 2 = 4608 bytes in its
    // one plane, planar data 2304 in each. FFmpeg gives audio planes one common size, in
    // linesize[0].
    const auto bytesPerPlane = (juce::int64)numFrames * stride * av_get_bytes_per_sample (format);

    if (decoded.linesize[0] < bytesPerPlane)
        return false;

    for (int ch = 0; ch < (planar ? frameChannels : 1); ++ch)
        if (decoded.extended_data[ch] == nullptr)
            return false;

    out.setSize (streamChannels, numFrames, false, false, true);

    for (int ch = 0; ch < frameChannels; ++ch)
    {
        // Interleaved channels share plane 0, each starting one sample after the previous: channel
        // 1 of 16-bit stereo starts at byte 2 and reads samples 1, 3, 5.
        const uint8_t* data = planar ? decoded.extended_data[ch]
                                     : decoded.extended_data[0] + (size_t)ch * (size_t)av_get_bytes_per_sample (format);
        auto* dest = out.getWritePointer (ch);

        // Asking for the packed equivalent lets planar and interleaved data share a case; the
        // stride already tells them apart.
        switch (av_get_packed_sample_fmt (format))
        {
            case AV_SAMPLE_FMT_FLT:
                convertDecodedChannel<float> (data, stride, numFrames, 1.0f, 0.0f, dest);
                break;
            case AV_SAMPLE_FMT_DBL:
                convertDecodedChannel<double> (data, stride, numFrames, 1.0f, 0.0f, dest);
                break;
            case AV_SAMPLE_FMT_S16:
                convertDecodedChannel<int16_t> (data, stride, numFrames, 1.0f / 32768.0f, 0.0f, dest);
                break;
            case AV_SAMPLE_FMT_S32:
                convertDecodedChannel<int32_t> (data, stride, numFrames, (float)(1.0 / 2147483648.0), 0.0f, dest);
                break;
            case AV_SAMPLE_FMT_U8:
                convertDecodedChannel<uint8_t> (data, stride, numFrames, 1.0f / 128.0f, -1.0f, dest);
                break;
            default:
                return false;
        }
    }

    // Runs only for a mono frame in a wider stream, since the check above refused other
    // mismatches; channel 0 fills the rest.
    for (int ch = frameChannels; ch < streamChannels; ++ch)
        out.copyFrom (ch, 0, out, 0, 0, numFrames);

    return true;
}

juce::int64 FFmpegPacketDecoder::channelMaskOf (const AVFrame& decoded)
{
    // The layout's union holds a mask only in native order; 0 stands for no mask.
    return decoded.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? (juce::int64)decoded.ch_layout.u.mask : 0;
}
