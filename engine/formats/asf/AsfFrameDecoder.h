#pragma once

#include "engine/formats/FFmpegPacketDecoder.h"
#include "engine/formats/FirstFrameOpening.h"
#include "engine/formats/FrameDecoder.h"
#include "engine/formats/StreamWindow.h"
#include "engine/formats/asf/AsfHeader.h"
#include "engine/formats/asf/AsfMediaObjects.h"

#include <memory>
#include <optional>

/** Decodes the first audio stream of an ASF file (WMA): its data packets are read once,
    front to back, each parsed by AsfDataPacket, the stream's media objects put together by
    AsfMediaObjects, and each whole object handed to FFmpeg's decoder for the stream's
    WAVE format tag (WMA 1, 2, Pro, Lossless and Voice, MPEG audio, PCM: as FFmpeg's tables
    map it), opened with the channels, rate, bit rate, block alignment and codec bytes the
    stream properties give. An audio spread the stream properties give is undone where an
    object spans it whole. FFmpeg's demuxer plays no part.

    Damage ends decoding there ("damaged data"), the decoder flushed: a packet whose header
    does not parse, or sent before the one ahead of it, a media object skipped, lost in part,
    repeated or out of order (AsfMediaObjects), a first object that does not begin the stream
    or a last one short of the play duration (a first or last packet removed), an object the
    decoder cannot decode, a data object that runs past the end of the file (a WMA cut
    short), bytes at its end that are no whole packet, an object the data's end leaves
    unfinished. A file it cannot read is not opened: getFault() names why ("ASF codec
    0x0170").

    Thread: one thread at a time. */
class AsfFrameDecoder : public FrameDecoder
{
public:
    /** Reads from the stream, which must outlive the decoder. */
    explicit AsfFrameDecoder (juce::InputStream& streamToRead);
    ~AsfFrameDecoder() override;

    bool open() override;
    int getNumChannels() const override { return numChannels; }
    int getSampleRate() const override { return sampleRate; }
    int getBitsPerRawSample() const override { return 0; }
    juce::int64 getChannelMask() const override { return channelMask; }

    /** The file properties' play duration less the preroll; the first frame's length where
        it gives none. */
    juce::int64 getAnnouncedLength() const override;

    /** The content descriptions' texts, under FFmpeg's names. */
    void copyTags (juce::StringPairArray& target) const override;

    int decodeNext (juce::AudioBuffer<float>& out) override;
    const juce::String& getFault() const noexcept override { return fault; }

private:
    /** Decodes until a frame comes out (into frame): 1, 0 at the end, -1 at damage. */
    int receiveFrame();

    /** Reads the next data packet and hands the decoder the objects it makes whole.
        @returns false at damage (fault set); dataEnded once the packets are all read. */
    bool readNextPacket();

    /** Hands the decoder one whole media object, its audio spread undone. */
    bool sendObject (const juce::MemoryBlock& object);

    /** Damage: flushes the decoder. @returns -1 */
    int failForDamage();

    juce::InputStream& stream;
    StreamWindow window;
    std::optional<AsfHeader> header;
    AsfHeader::AudioStream audio;
    std::unique_ptr<AsfMediaObjects> objects;
    FFmpegPacketDecoder codec;
    std::vector<juce::MemoryBlock> completed;
    juce::MemoryBlock unspread;
    juce::int64 nextPacket = 0;
    juce::int64 packetsEnd = 0;
    bool dataEnded = false;
    std::optional<juce::uint32> lastSendMs;

    juce::AudioBuffer<float> frame;
    int frameLength = 0;
    FirstFrameOpening opening;
    bool streamFixed = false; // the first frame was received: its channels are the stream's
    int numChannels = 0;
    int sampleRate = 0;
    juce::int64 channelMask = 0;
    juce::String fault;

    JUCE_DECLARE_NON_COPYABLE (AsfFrameDecoder)
};
