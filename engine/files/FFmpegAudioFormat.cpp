#include "engine/files/FFmpegAudioFormat.h"

#include <cstring>
#include <mutex>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace
{
constexpr int ioBufferBytes = 32768;
constexpr const char* allowedDemuxers = "mp3,asf";

int readFromStream (void* opaque, uint8_t* buffer, int size)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto numRead = stream->read (buffer, size);
    return numRead > 0 ? numRead : AVERROR_EOF;
}

int64_t seekInStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);

    if (whence == AVSEEK_SIZE)
        return stream->getTotalLength();

    juce::int64 target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR)
        target += stream->getPosition();
    else if ((whence & ~AVSEEK_FORCE) == SEEK_END)
        target += stream->getTotalLength();

    return stream->setPosition (target) ? stream->getPosition() : -1;
}

/** Converts one channel of a decoded frame (any of FFmpeg's PCM sample formats) to float. */
template <typename Sample>
void convertChannel (const uint8_t* data, int stride, int numFrames, float scale, float offset, float* dest)
{
    const auto* src = reinterpret_cast<const Sample*> (data);
    for (int i = 0; i < numFrames; ++i)
        dest[i] = (float)((double)src[(size_t)i * (size_t)stride] * scale + offset);
}

/** Converts a decoded frame to planar float with the stream's channel count.
    A frame holding the stream's channels is converted as it is. A mono frame in a stream
    of more channels (a damaged MP3 frame can decode as mono) is exact on every channel,
    so it is copied to all of them. Any other frame, an unknown sample format or a frame
    whose data is smaller than its sample count says is refused, so nothing is read past
    the decoder's buffers.
    @returns false when the frame is refused (out is then left unchanged). */
bool convertFrame (const AVFrame& frame, int streamChannels, juce::AudioBuffer<float>& out)
{
    const int frameChannels = frame.ch_layout.nb_channels;
    const int numFrames = frame.nb_samples;
    const auto format = (AVSampleFormat)frame.format;

    if (numFrames < 0 || streamChannels <= 0 || frame.extended_data == nullptr || (frameChannels != streamChannels && frameChannels != 1) || format <= AV_SAMPLE_FMT_NONE || format >= AV_SAMPLE_FMT_NB)
        return false;

    const bool planar = av_sample_fmt_is_planar (format) != 0;
    const int stride = planar ? 1 : frameChannels;
    const auto bytesPerPlane = (juce::int64)numFrames * stride * av_get_bytes_per_sample (format);

    if (frame.linesize[0] < bytesPerPlane)
        return false;

    for (int ch = 0; ch < (planar ? frameChannels : 1); ++ch)
        if (frame.extended_data[ch] == nullptr)
            return false;

    out.setSize (streamChannels, numFrames, false, false, true);

    for (int ch = 0; ch < frameChannels; ++ch)
    {
        const uint8_t* data = planar ? frame.extended_data[ch]
                                     : frame.extended_data[0] + (size_t)ch * (size_t)av_get_bytes_per_sample (format);
        auto* dest = out.getWritePointer (ch);

        switch (av_get_packed_sample_fmt (format))
        {
            case AV_SAMPLE_FMT_FLT:
                convertChannel<float> (data, stride, numFrames, 1.0f, 0.0f, dest);
                break;
            case AV_SAMPLE_FMT_DBL:
                convertChannel<double> (data, stride, numFrames, 1.0f, 0.0f, dest);
                break;
            case AV_SAMPLE_FMT_S16:
                convertChannel<int16_t> (data, stride, numFrames, 1.0f / 32768.0f, 0.0f, dest);
                break;
            case AV_SAMPLE_FMT_S32:
                convertChannel<int32_t> (data, stride, numFrames, (float)(1.0 / 2147483648.0), 0.0f, dest);
                break;
            case AV_SAMPLE_FMT_U8:
                convertChannel<uint8_t> (data, stride, numFrames, 1.0f / 128.0f, -1.0f, dest);
                break;
            default:
                return false;
        }
    }

    for (int ch = frameChannels; ch < streamChannels; ++ch)
        out.copyFrom (ch, 0, out, 0, 0, numFrames);

    return true;
}
/** Whether a tag's text is UTF-8: JUCE's strings read past the end of a damaged
    sequence, so a tag that is not UTF-8 is left out. */
bool isUtf8 (const char* text)
{
    return text != nullptr && juce::CharPointer_UTF8::isValidString (text, (int)std::strlen (text));
}
} // namespace

//==============================================================================
/** One open FFmpeg demuxer and decoder over the reader's stream; decodes frame by frame. */
class FFmpegAudioFormatReader::Decoder
{
public:
    Decoder (juce::InputStream& streamToUse, const char* demuxersToAllow)
        : stream (streamToUse)
        , demuxers (demuxersToAllow)
    {
    }

    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);

        if (io != nullptr)
            av_freep (&io->buffer);
        avio_context_free (&io);
    }

    /** Opens the stream from its first byte. @returns false when it is not decodable audio. */
    bool open()
    {
        if (!stream.setPosition (0))
            return false;

        auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferBytes));
        if (buffer == nullptr)
            return false;

        io = avio_alloc_context (buffer, ioBufferBytes, 0, &stream, readFromStream, nullptr, seekInStream);
        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }

        format = avformat_alloc_context();
        if (format == nullptr)
            return false;

        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->format_whitelist = av_strdup (demuxers);

        if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
            return false; // format was freed by FFmpeg and set to null

        if (avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* decoderCodec = nullptr;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
        if (streamIndex < 0 || decoderCodec == nullptr)
            return false;

        codec = avcodec_alloc_context3 (decoderCodec);
        if (codec == nullptr || avcodec_parameters_to_context (codec, format->streams[streamIndex]->codecpar) < 0 || avcodec_open2 (codec, decoderCodec, nullptr) < 0)
            return false;

        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (frame == nullptr || packet == nullptr)
            return false;

        // The stream is what its first frame holds, fixed here for the reader's life. The
        // codec context follows every decoded frame (and FFmpeg's stream description can
        // come from any frame it probed), so a damaged frame must not redefine the stream.
        // A stream whose first frame does not decode opens as an empty one (decodeNext
        // ends at once), so that callers tell "no such stream" from "nothing decodes".
        holdingFrame = receiveFrame() == 1;
        endedAtOpen = !holdingFrame;
        const auto& layout = holdingFrame ? frame->ch_layout : codec->ch_layout;
        numChannels = layout.nb_channels;
        sampleRate = holdingFrame ? frame->sample_rate : codec->sample_rate;
        channelMask = layout.order == AV_CHANNEL_ORDER_NATIVE ? (juce::int64)layout.u.mask : 0;
        return numChannels > 0 && sampleRate > 0;
    }

    /** The channels and rate of the stream, as its first frame holds them. */
    int getNumChannels() const { return numChannels; }
    int getSampleRate() const { return sampleRate; }
    int getBitsPerRawSample() const { return codec->bits_per_raw_sample; }

    /** The length the container announces (its header, a Xing/LAME frame count, FLAC's
        stream information, or an estimate from the bit rate), in frames; 0 when unknown. */
    juce::int64 getAnnouncedLength() const
    {
        const auto* audio = format->streams[streamIndex];

        if (audio->duration > 0)
            return av_rescale_q (audio->duration, audio->time_base, AVRational{1, getSampleRate()});

        if (format->duration > 0)
            return av_rescale_q (format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, getSampleRate()});

        return 0;
    }

    /** WAVE speaker mask of the stream's layout, or 0 when FFmpeg knows no speaker order. */
    juce::int64 getChannelMask() const { return channelMask; }

    void copyTags (juce::StringPairArray& target) const
    {
        const AVDictionaryEntry* tag = nullptr;
        while ((tag = av_dict_get (format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr)
            if (isUtf8 (tag->key) && isUtf8 (tag->value))
                target.set (juce::String::fromUTF8 (tag->key), juce::String::fromUTF8 (tag->value));
    }

    /** Decodes the next frame into out, always with getNumChannels() channels.
        @returns the number of frames (> 0), 0 at the end of the stream, -1 on a decoding
        fault or a frame that cannot be converted exactly to the stream (another rate,
        another channel count than the stream's or mono, unknown sample format). */
    int decodeNext (juce::AudioBuffer<float>& out)
    {
        for (;;)
        {
            if (endedAtOpen)
                return 0;

            if (!holdingFrame)
                if (const int received = receiveFrame(); received != 1)
                    return received;

            holdingFrame = false;
            const int numFrames = frame->nb_samples;
            const bool converted = frame->sample_rate == sampleRate && convertFrame (*frame, numChannels, out);
            av_frame_unref (frame);

            if (!converted)
                return -1;
            if (numFrames > 0)
                return numFrames;
        }
    }

private:
    /** Demuxes and decodes until the decoder hands out a frame (into frame).
        @returns 1 for a frame, 0 at the end of the stream, -1 on a decoding fault. */
    int receiveFrame()
    {
        for (;;)
        {
            const int received = avcodec_receive_frame (codec, frame);

            if (received == 0)
                return 1;
            if (received == AVERROR_EOF)
                return 0;
            if (received != AVERROR (EAGAIN) || flushing)
                return -1;

            if (av_read_frame (format, packet) < 0)
            {
                // End of the file (or of what can be demuxed): drain the decoder.
                flushing = true;
                if (avcodec_send_packet (codec, nullptr) < 0)
                    return 0;
                continue;
            }

            if (packet->stream_index != streamIndex)
            {
                av_packet_unref (packet);
                continue;
            }

            const int sent = avcodec_send_packet (codec, packet);
            av_packet_unref (packet);

            if (sent < 0)
                return -1;
        }
    }

private:
    juce::InputStream& stream;
    const char* demuxers;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    int numChannels = 0;
    int sampleRate = 0;
    juce::int64 channelMask = 0;
    bool holdingFrame = false; // the first frame, decoded by open(), not handed out yet
    bool endedAtOpen = false;  // the first frame did not decode
    bool flushing = false;
};

//==============================================================================
FFmpegAudioFormatReader::FFmpegAudioFormatReader (juce::InputStream* sourceStream, const char* demuxersToAllow,
                                                  const juce::String& readerFormatName)
    : juce::AudioFormatReader (sourceStream, readerFormatName)
    , demuxers (demuxersToAllow)
{
}

FFmpegAudioFormatReader::~FFmpegAudioFormatReader()
{
    decoder.reset(); // it reads from input, which the base class deletes
}

bool FFmpegAudioFormatReader::restartDecoder()
{
    decoder.reset();
    pendingStart = 0;
    pendingFrames = 0;

    if (input == nullptr)
        return false;

    auto fresh = std::make_unique<Decoder> (*input, demuxers);
    if (!fresh->open())
        return false;

    decoder = std::move (fresh);
    return true;
}

bool FFmpegAudioFormatReader::openHeaders()
{
    if (!restartDecoder())
        return false;

    sampleRate = decoder->getSampleRate();
    numChannels = (unsigned int)decoder->getNumChannels();
    bitsPerSample = 16;
    usesFloatingPointData = true;
    decoder->copyTags (metadataValues);

    // Mono and stereo get the same default layout as other formats without a mask.
    const auto mask = decoder->getChannelMask();
    if (numChannels > 2 && mask > 0 && juce::BigInteger (mask).countNumberOfSetBits() == (int)numChannels)
        metadataValues.set ("ChannelMask", juce::String (mask));

    // What the header says; reading learns where decoding really ends.
    lengthInSamples = decoder->getAnnouncedLength();
    endFound = false;
    return lengthInSamples > 0;
}

bool FFmpegAudioFormatReader::decodeNextFrame()
{
    if (decoder == nullptr)
        return false;

    pendingStart += pendingFrames;
    pendingFrames = juce::jmax (0, decoder->decodeNext (pending));
    return pendingFrames > 0;
}

bool FFmpegAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                           int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                           int numSamples)
{
    // Until decoding has reached the end, the announced length is only an estimate and
    // bounds nothing; once it has, nothing lies beyond the frames decoded.
    if (endFound)
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    auto position = startSampleInFile;
    int done = 0;

    auto clearRest = [&]
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (destChannels[ch] + startOffsetInDestBuffer + done,
                               sizeof (int) * (size_t)juce::jmax (0, numSamples - done));
    };

    if (position < pendingStart && !restartDecoder())
    {
        clearRest();
        return false;
    }

    while (done < numSamples)
    {
        const auto offsetInPending = position - pendingStart;

        if (offsetInPending >= pendingFrames)
        {
            if (!decodeNextFrame())
            {
                clearRest();
                return noteEndOfDecoding();
            }

            continue;
        }

        const int count = (int)juce::jmin ((juce::int64) (numSamples - done), pendingFrames - offsetInPending);

        // pending holds the stream's channels (see Decoder::decodeNext); the bound on its
        // own count keeps every copy inside the buffer whatever a frame held.
        const int numToCopy = juce::jmin (numDestChannels, (int)numChannels, pending.getNumChannels());

        for (int ch = 0; ch < numToCopy; ++ch)
            if (destChannels[ch] != nullptr)
                std::memcpy (destChannels[ch] + startOffsetInDestBuffer + done,
                             pending.getReadPointer (ch, (int)offsetInPending),
                             sizeof (float) * (size_t)count);

        done += count;
        position += count;
    }

    return true;
}

bool FFmpegAudioFormatReader::noteEndOfDecoding()
{
    // Reads never ask beyond an end found before, so ending earlier now means the file
    // changed or broke since.
    if (decoder == nullptr || endFound)
        return false;

    // Decoding runs from the first frame on: the frames handed out so far are all there is.
    endFound = true;
    lengthInSamples = pendingStart + pendingFrames;
    return true;
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> createFFmpegFlacReader (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;

    auto reader = std::make_unique<FFmpegAudioFormatReader> (stream.release(), "flac", "FLAC file");
    if (!reader->openHeaders())
        return nullptr;

    reader->bitsPerSample = (unsigned int)juce::jmax (0, reader->decoder->getBitsPerRawSample());
    return reader;
}

//==============================================================================
FFmpegAudioFormat::FFmpegAudioFormat()
    : juce::AudioFormat (formatName, juce::StringArray{".mp3", ".wma"})
{
    // Corrupt files are reported through the reader's results; FFmpeg's own log would
    // only reach stderr. Formats are made on several threads, the level is set once.
    static std::once_flag quietLog;
    std::call_once (quietLog, []
                    { av_log_set_level (AV_LOG_FATAL); });
}

FFmpegAudioFormat::~FFmpegAudioFormat() = default;

juce::Array<int> FFmpegAudioFormat::getPossibleSampleRates()
{
    return {8000, 11025, 16000, 22050, 32000, 44100, 48000};
}

juce::Array<int> FFmpegAudioFormat::getPossibleBitDepths()
{
    return {16};
}

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<FFmpegAudioFormatReader> (sourceStream, allowedDemuxers, formatName);

    if (reader->openHeaders())
        return reader.release();

    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* FFmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
