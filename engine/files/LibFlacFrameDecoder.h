#pragma once

#include "engine/files/FrameDecoder.h"

#include <FLAC/stream_decoder.h>
#include <juce_core/juce_core.h>

#include <optional>

/** Decodes a FLAC stream through libFLAC, for the files whose frames FFmpeg's demuxer
    cannot cut (frames of hundreds of kilobytes: many channels of dense 24-bit audio at
    176.4 or 192 kHz) or its decoder refuses (a block longer than the stream information's
    largest). Every frame passes the program's frame check (FlacFrameCheck), its block of
    any length FLAC allows.

    As the FFmpeg decoder does, it decodes on past data that does not decode, and tells it
    (takeDamageSeen) when a frame decodes after it. Damage is a frame whose header is valid
    but which fails its CRC-16 or does not decode; when nothing decodes after such a frame up
    to the end, decoding fails ("no frame decodes after damaged data"). Bytes holding no
    frame at the end (a frame cut short, a trailer) end the stream cleanly.

    The layout is FLAC's default for the channel count, or the one a
    WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment declares. Thread: one thread at a time. */
class LibFlacFrameDecoder : public FrameDecoder
{
public:
    /** Reads from the stream, which must outlive the decoder. */
    explicit LibFlacFrameDecoder (juce::InputStream& streamToRead);
    ~LibFlacFrameDecoder() override;

    /** Opens the stream and decodes its first frame. When it fails, getFault() says why. */
    bool open() override;

    /** How a FLAC stream's data ends after a frame another decoder decoded last. */
    enum class End
    {
        clean,       ///< nothing but a frame cut short, a trailer or zero bytes follows it
        damaged,     ///< a frame whose header is valid fails its CRC-16 or does not decode, and none decodes after it
        framesFollow ///< frames that libFLAC decodes follow it
    };

    /** Judges the end of the stream by its frames, from the frame that begins at
        frameStart (the one decoded last) to the end of the stream (which holds the audio
        data alone): after the last frame libFLAC decodes there, a valid frame header
        (CRC-8 included) followed by another one, or by more bytes than its frame can hold,
        is damage; a frame cut short or bytes with no valid header are not. The frame sizes
        of the stream information or of earlier frames say nothing of a last frame (a sound
        after a long silence is hundreds of times the size of the frames before it). Reads
        the stream's header again; leaves its position anywhere. Nothing when libFLAC cannot
        read the stream's metadata. Thread: the caller's. */
    static std::optional<End> judgeEnd (juce::InputStream& stream, juce::int64 frameStart);

    int getNumChannels() const override { return numChannels; }
    int getSampleRate() const override { return sampleRate; }
    int getBitsPerRawSample() const override { return bitsPerSample; }
    juce::int64 getChannelMask() const override { return channelMask; }

    /** The stream information's total frames; the first frame's length when it gives none. */
    juce::int64 getAnnouncedLength() const override;

    /** Tags are not copied: the probe describes FLAC files with JUCE's reader's. */
    void copyTags (juce::StringPairArray&) const override {}

    int decodeNext (juce::AudioBuffer<float>& out) override;
    const juce::String& getFault() const noexcept override { return fault; }
    bool takeDamageSeen() noexcept override;

private:
    struct Callbacks;

    /** Makes the decoder and reads the stream's metadata. @returns false (fault set) when
        it cannot. */
    bool openMetadata();

    /** Runs the decoder until it delivers a frame. @returns 1 for a frame (in frame),
        0 at the end, -1 when decoding cannot go on (fault set). */
    int decodeFrame();

    juce::InputStream& stream;
    FLAC__StreamDecoder* decoder = nullptr;
    juce::AudioBuffer<float> frame;
    int frameLength = 0;
    bool frameReady = false;
    bool holdingFrame = false; // the first frame, decoded by open(), not handed out yet

    int numChannels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    juce::int64 totalFrames = 0;
    juce::int64 channelMask = 0;

    int damagedSinceFrame = 0; // frames failing their CRC-16 or not decoding since the last frame
    int skippedSinceFrame = 0; // any data passed over since the last frame
    bool damageSeen = false;   // data passed over before a frame that decoded
    juce::String fault;

    JUCE_DECLARE_NON_COPYABLE (LibFlacFrameDecoder)
};
