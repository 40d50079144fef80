#pragma once

#include "engine/formats/FFmpegPacketDecoder.h"
#include "engine/formats/FirstFrameOpening.h"
#include "engine/formats/FrameDecoder.h"
#include "engine/formats/mpeg/Mp3FrameWalk.h"

#include <memory>

/** Decodes an MPEG audio file (MP3, and MP1 and MP2): the frames Mp3FrameWalk finds are
    the frames FFmpeg's decoder for the stream's layer is handed, and nothing else (FFmpeg's
    demuxer and format probe decide nothing). Of a stream whose length header carries
    LAME's tag, the encoder's delay with the decoder's 529 samples and its padding are left
    out, as the tag gives them.

    Damage the walk finds, and a frame the decoder cannot decode, end decoding there
    ("damaged data"); a cut ends it cleanly (endsCut). A file without a stream is not opened:
    getFault() says "no MPEG audio frame in the first 64 KiB after its tags" (or
    "free-format MPEG audio", which carries no frame sizes).

    Thread: one thread at a time. */
class Mp3FrameDecoder : public FrameDecoder
{
public:
    /** Reads from the stream, which must outlive the decoder. */
    explicit Mp3FrameDecoder (juce::InputStream& streamToRead);
    ~Mp3FrameDecoder() override;

    /** What a file without a stream is refused for. */
    static constexpr const char* noFrameFound = "no MPEG audio frame in the first 64 KiB after its tags";

    bool open() override;
    int getNumChannels() const override { return numChannels; }
    int getSampleRate() const override { return sampleRate; }
    int getBitsPerRawSample() const override { return 0; }
    juce::int64 getChannelMask() const override { return channelMask; }

    /** The frames the length header counts (less LAME's delay and padding), else an
        estimate from the first frame's size; the first frame's length where neither. */
    juce::int64 getAnnouncedLength() const override;

    /** The ID3v2 tags at the start, the ID3v1 tag where they hold none, and an APEv2 tag,
        under FFmpeg's names (as its demuxer named them before). */
    void copyTags (juce::StringPairArray& target) const override;

    int decodeNext (juce::AudioBuffer<float>& out) override;
    const juce::String& getFault() const noexcept override { return fault; }
    juce::int64 getFaultFrame() const override { return faultFrame; }

    /** The length header's frame count less LAME's delay and padding; 0 without a count. */
    juce::int64 getPromisedLength() const override;

    bool endsCut() const override { return cut; }

private:
    /** Decodes until a frame comes out (into frame): 1, 0 at the end, -1 at damage. */
    int receiveFrame();

    /** Leaves out what lies outside LAME's span. @returns the frames kept, moved to the front. */
    int keepAudioSpan (juce::AudioBuffer<float>& out, int numFrames);

    juce::InputStream& stream;
    std::unique_ptr<Mp3FrameWalk> walk;
    FFmpegPacketDecoder codec;
    juce::AudioBuffer<float> frame;
    int frameLength = 0;
    FirstFrameOpening opening;
    bool walkEnded = false;
    bool cut = false;
    int numChannels = 0;
    int sampleRate = 0;
    juce::int64 channelMask = 0;
    juce::int64 framesToSkip = 0;
    juce::int64 framesToKeep = 0;
    juce::int64 framesHandedOut = 0;
    juce::int64 firstCrcFailure = -1; // the frames handed out before the first frame whose CRC failed
    juce::String fault;
    juce::int64 faultFrame = -1;

    JUCE_DECLARE_NON_COPYABLE (Mp3FrameDecoder)
};
