#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <deque>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

/** One of FFmpeg's audio decoders, fed with the packets the program's own demuxing cuts
    (MPEG audio frames, ASF media objects), its frames converted to planar float. FFmpeg's
    demuxers and format probes play no part.

    Thread: one thread at a time. */
class FFmpegPacketDecoder
{
public:
    /** What the container says of the stream. */
    struct Stream
    {
        int codecId = 0;             ///< FFmpeg's AVCodecID of the decoder to use
        int sampleRate = 0;          ///< Hz; 0 where the decoder finds it in the packets
        int numChannels = 0;         ///< 0 where the decoder finds it in the packets
        juce::int64 channelMask = 0; ///< a WAVE speaker mask; 0 when the container gives none
        juce::int64 bitRate = 0;     ///< bits per second
        int blockAlign = 0;          ///< bytes
        int bitsPerCodedSample = 0;
        juce::MemoryBlock extraData; ///< the codec's set-up bytes the container holds
        bool parsed = false;         ///< the packets are cut into frames by FFmpeg's parser of the codec first (where it has one)
    };

    FFmpegPacketDecoder();
    ~FFmpegPacketDecoder();

    /** Opens the decoder. @returns false when FFmpeg has no decoder for the stream or it
        does not open (getFault() says why). */
    bool open (const Stream& stream);

    /** Hands the decoder the next packet (copied). @returns false when memory runs out. */
    bool send (const juce::uint8* data, int numBytes);

    /** Tells the decoder no packet follows: receive() hands out what it holds, then ends. */
    void sendEnd();

    /** What receive() found. */
    enum class Received
    {
        frame,         ///< a frame, in out
        needsInput,    ///< every packet sent was decoded: send the next
        ended,         ///< the end was sent and every frame handed out
        failed,        ///< a packet did not decode: damage
        unconvertible, ///< a frame of other channels or an unknown sample format (see convert)
    };

    /** Decodes until a frame comes out, converted into out with streamChannels (the
        frame's own where 0; see convert for copiesMono). */
    Received receive (juce::AudioBuffer<float>& out, int streamChannels, bool copiesMono);

    /** The rate, channels and WAVE speaker mask (0 when FFmpeg knows no order) of the frame
        received last. */
    int getFrameRate() const noexcept { return frameRate; }
    int getFrameChannels() const noexcept { return frameChannels; }
    juce::int64 getFrameChannelMask() const noexcept { return frameMask; }

    /** Forgets every packet sent and the decoder's state, as after a seek. */
    void flush();

    /** Why open() failed; empty otherwise. */
    const juce::String& getFault() const noexcept { return fault; }

    /** Converts a decoded frame (any of FFmpeg's PCM sample formats) to planar float with
        the stream's channel count. A frame holding the stream's channels is converted as it
        is; a mono frame in a stream of more channels is copied to all of them when
        copiesMono is set. Any other frame, an unknown sample format or a frame whose data is
        smaller than its sample count says is refused, so nothing is read past FFmpeg's
        buffers. @returns false when the frame is refused (out's samples are then undefined). */
    static bool convert (const AVFrame& frame, int streamChannels, bool copiesMono, juce::AudioBuffer<float>& out);

    /** The WAVE speaker mask of the frame's layout; 0 when FFmpeg knows no order. */
    static juce::int64 channelMaskOf (const AVFrame& frame);

private:
    bool queue (const juce::uint8* data, int numBytes);

    AVCodecContext* codec = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVFrame* frame = nullptr;
    std::deque<AVPacket*> waiting; // packets the decoder has not taken yet
    bool endRequested = false;
    bool endSent = false;
    int frameRate = 0;
    int frameChannels = 0;
    juce::int64 frameMask = 0;
    juce::String fault;

    JUCE_DECLARE_NON_COPYABLE (FFmpegPacketDecoder)
};
