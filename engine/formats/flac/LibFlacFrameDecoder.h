#pragma once

#include "engine/formats/FrameDecoder.h"

#include <FLAC/stream_decoder.h>
#include <juce_core/juce_core.h>

/** Where a FLAC file's frames may lie: up to framesEnd (before the tags a file may end with;
    -1: the stream's end), and where the bytes written end (before zero bytes at the end, the
    unwritten rest of a copy that stopped; -1: framesEnd). */
struct FlacDataEnds
{
    juce::int64 framesEnd = -1;
    juce::int64 writtenEnd = -1;
};

/** Decodes a FLAC stream through libFLAC: every FLAC file's audio is read through it (FFmpeg's
    FLAC decoder passes over or conceals frames that fail their checks, and refuses a block
    longer than the stream information's largest, which libFLAC decodes). Every frame passes
    the program's frame check (FlacInitInterposer: the program's own
    FLAC__stream_decoder_init_stream, which every decoder in the process is set up through), its block of any length FLAC allows.

    No frame is passed over or decoded without its checks: a frame that reads to its end and
    fails its CRC-16, or whose header parses and whose contents do not, is damage at the
    frame where it lies, the last frame too; sync lost and found again later (a header that
    fails its CRC-8 among it) is damage at the frame found; a frame that does not start
    where the one before ended (frames lost between them) is damage where the one before
    ended, whatever the stream information's total says. Decoding fails there ("damaged
    data"). A last frame broken off by the end of the data, and zero bytes after the last
    frame (left by a copy that stopped), end the stream cleanly (a cut where the stream
    information's total is not reached); any other bytes after the last frame (garbage, a
    tag whose size proves nothing, a header that fails its CRC-8) are damage
    (endsInDamage). The MD5 signature is not checked.

    The layout is FLAC's default for the channel count, or the one a
    WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment declares. Thread: one thread at a time. */
class LibFlacFrameDecoder : public FrameDecoder
{
public:
    /** Reads from the stream, which must outlive the decoder, up to ends.framesEnd. */
    explicit LibFlacFrameDecoder (juce::InputStream& streamToRead, FlacDataEnds ends = FlacDataEnds());
    ~LibFlacFrameDecoder() override;

    /** Opens the stream and decodes its first frame. When it fails, getFault() says why. */
    bool open() override;

    /** Whether the data after position (where the last frame that decoded ends) holds
        damage rather than a frame broken off: decoded up to writtenEnd (the zero bytes of a
        copy that stopped cut a frame short, they do not make it fail), a frame whose header
        parses but that fails its CRC-16 or does not parse, any frame that decodes after
        bytes passed over, and bytes that begin no frame broken off (beginsBrokenOffFrame)
        after a frame (afterAFrame; before the first they are a stream of no frame) are
        damage. Reads the stream's header again; leaves its position anywhere.
        Thread: the caller's. */
    static bool endsInDamage (juce::InputStream& stream, juce::int64 position, FlacDataEnds ends, bool afterAFrame);

    /** Whether the bytes from position to end begin a frame broken off by end: a header
        whose CRC-8 holds, or the first bytes of one (its sync code) cut inside it; true for
        no bytes. Leaves the stream's position anywhere. Thread: the caller's. */
    static bool beginsBrokenOffFrame (juce::InputStream& stream, juce::int64 position, juce::int64 end);

    int getNumChannels() const override { return numChannels; }
    int getSampleRate() const override { return sampleRate; }
    int getBitsPerRawSample() const override { return bitsPerSample; }
    juce::int64 getChannelMask() const override { return channelMask; }

    /** The stream information's total frames; the first frame's length when it gives none. */
    juce::int64 getAnnouncedLength() const override;

    /** The stream information's total frames, 0 when it gives none. */
    juce::int64 getPromisedLength() const override { return totalFrames; }

    /** Tags are not copied: the probe describes FLAC files with JUCE's reader's. */
    void copyTags (juce::StringPairArray&) const override {}

    int decodeNext (juce::AudioBuffer<float>& out) override;
    const juce::String& getFault() const noexcept override { return fault; }

private:
    struct Callbacks;

    /** Makes the decoder and reads the stream's metadata. @returns false (fault set) when
        it cannot. */
    bool openMetadata();

    /** The number of the decoded frame's first sample, as its header (read again from the
        stream, where the last frame ended) gives it: a sample number, or a frame number
        times the block of the frames before. Leaves the stream's position as it was (sets
        fault when it cannot). */
    juce::int64 firstSampleOf (const FLAC__Frame& decoded);

    /** Where the frames may lie: ends.framesEnd, or the stream's end. */
    juce::int64 framesEnd() const;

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

    FlacDataEnds ends;
    juce::int64 lastFrameEnd = -1;       // where the last frame that decoded (or the metadata) ends, in bytes; -1: unknown
    int damagedSinceFrame = 0;           // frames whose header parsed that failed their CRC-16 or did not parse since the last frame
    int skippedSinceFrame = 0;           // any data passed over since the last frame
    juce::int64 nextFirstSample = -1;    // where the next frame must start, in samples; -1 before the first frame
    juce::int64 previousBlockFrames = 0; // frames in the last frame decoded
    juce::String fault;

    JUCE_DECLARE_NON_COPYABLE (LibFlacFrameDecoder)
};
