#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** Where an MPEG audio stream begins and the length it states: its first frame after the
    ID3v2 tags and the header that frame may carry, Xing or Info (LAME's, at the end of the
    side information) or VBRI (Fraunhofer's, 32 bytes after the frame header), with the
    frames and bytes of the stream they count (ISO/IEC 11172-3 and 13818-3 for the frame
    header).

    Thread: a plain value; its functions read only the bytes given or asked for. */
struct Mp3LengthHeader
{
    /** Reads numBytes at position into destination; false when they cannot all be read. */
    using ReadAt = std::function<bool (juce::int64 position, void* destination, int numBytes)>;

    /** What the first bytes of a file say. */
    enum class Found
    {
        noFrame,     ///< no frame that begins a stream within searchBytes after the tags
        noHeader,    ///< a stream whose first frame holds no Xing, Info or VBRI header
        header,      ///< a stream that begins with a frame holding one
        cutInHeader, ///< the bytes end before the first frame's header could be read: a copy stopped there
    };

    /** The fields of one MPEG audio frame header (ISO/IEC 11172-3 2.4.2.3, 13818-3). */
    struct Frame
    {
        int version = 0;               ///< 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        int layer = 3;                 ///< 1, 2 or 3
        int rateIndex = 0;             ///< the sample rate's code within the version
        int channelMode = 0;           ///< 0: stereo, 1: joint stereo, 2: dual channel, 3: mono
        bool protectedByCrc = false;   ///< a CRC-16 follows the header
        juce::int64 numBytes = 0;      ///< the frame's size, its header and padding byte included
        juce::int64 sideInfoBytes = 0; ///< Layer III: the side information (a CRC before it not counted, as readers of Xing headers do); 0 for Layers I and II
        juce::int64 samples = 0;       ///< samples per channel (384, 1152 or 576)

        /** Whether a frame of the other header can belong to the same stream (same version, layer and rate). */
        bool sameStreamAs (const Frame& other) const noexcept { return version == other.version && layer == other.layer && rateIndex == other.rateIndex; }

        /** Whether it holds as many channels as the other (stereo, joint stereo and dual
            channel may alternate). */
        bool sameChannelsAs (const Frame& other) const noexcept { return (channelMode == 3) == (other.channelMode == 3); }

        /** Whether it can follow the other frame in one stream: the same version, layer,
            rate and channels, and the same protection (a CRC after both headers or none). */
        bool continues (const Frame& other) const noexcept { return sameStreamAs (other) && sameChannelsAs (other) && protectedByCrc == other.protectedByCrc; }
    };

    /** How far from the end of the ID3v2 tags the first frame is looked for (bytes). */
    static constexpr juce::int64 searchBytes = 65536;

    /** The frames that begin a stream: its first frame (after a length header's frame) and
        those after it, ID3v2 tags between them passed over, all continuing it. */
    static constexpr int framesInARun = 4;

    Found found = Found::noFrame;
    juce::int64 frameStart = -1;      ///< where the first frame begins (the length header's, where there is one)
    juce::int64 audioStart = -1;      ///< where the first frame of audio begins (after a length header's frame and tags)
    std::optional<Frame> streamFrame; ///< that frame's header: every frame of the stream continues it
    bool freeFormat = false;          ///< no stream found, but free-format frames (which carry no size) where it was looked for
    bool damagedStart = false;        ///< the bytes before the first frame begin with a frame of the stream, or hold one that leads into the first frame: frames damaged, not junk
    double sampleRate = 0.0;          ///< Hz
    juce::int64 frameSamples = 0;     ///< samples per frame and channel (384 for Layer I, 576 for Layer III of MPEG-2 and 2.5, else 1152)
    juce::int64 numFrames = -1;       ///< frames the header counts; -1 when it counts none
    juce::int64 numBytes = -1;        ///< bytes of the stream the header counts (from its first frame); -1 when none
    juce::int64 headerFrameBytes = 0; ///< the size of the frame holding the header (found == header)
    juce::int64 encoderDelay = -1;    ///< samples LAME's tag says the encoder put before the audio; -1 without one
    juce::int64 encoderPadding = -1;  ///< samples it says follow the audio; -1 without one

    /** The samples (per channel) the header's frame count gives; -1 when it gives none. */
    juce::int64 promisedFrames() const noexcept { return numFrames >= 0 ? numFrames * frameSamples : -1; }

    /** Finds the stream that begins after the ID3v2 tags (at start) and reads its length
        header, reading what it needs through readAt, never at end or after it (where the
        tags after the frames begin).

        The stream's first frame begins within searchBytes after start and begins a run of
        framesInARun frames that each continue it (ID3v2 tags between them passed over),
        which may reach past those bytes; in a stream of fewer frames the run is every frame
        up to end (or up to zeros there, or a last frame broken off by end). A frame that
        holds a Xing, Info or VBRI header is the length header where it is followed by such
        a run whose frames are of its version, layer, rate and channels (its protection may
        differ); it is not counted in the run. False headers in junk lead to no run.

        Bytes before the first frame are junk, unless they begin with a frame of the stream
        (the audio itself begins there) or hold one that leads into the first frame: then
        frames of the stream were damaged there (damagedStart). */
    static Mp3LengthHeader find (const ReadAt& readAt, juce::int64 start, juce::int64 end);

    /** The length header the frame at bytes holds (available bytes from its header on),
        with frameStart and the fields of the counts set; found is header, noHeader or
        cutInHeader (the bytes end before the place of its header). */
    static Mp3LengthHeader readFrom (const juce::uint8* bytes, juce::int64 available, juce::int64 position) noexcept;

    /** The samples the header's frame count gives less LAME's delay and padding, what a
        decoder that removes them hands out; -1 when no frame count is given. */
    juce::int64 decodedFrames() const noexcept
    {
        return numFrames >= 0 ? numFrames * frameSamples - juce::jmax ((juce::int64)0, encoderDelay) - juce::jmax ((juce::int64)0, encoderPadding) : -1;
    }

    /** The frame whose header's four bytes start at bytes; nothing when they are no MPEG
        audio header of known size (a free-format frame has none). */
    static std::optional<Frame> parseFrame (const juce::uint8* bytes) noexcept;

    /** Whether the frame at bytes (available bytes from its header on) carries a CRC-16
        that its bytes fail: the check of ISO/IEC 11172-3 2.4.3.1 (polynomial 0x8005, start
        0xFFFF) over header bytes 2 and 3 and the side information. Only Layer III frames
        are checked (the protected bits of Layers I and II depend on their allocation). */
    static bool failsCrc (const juce::uint8* bytes, juce::int64 available) noexcept;

    /** Whether the frame at bytes (available bytes from its header on) holds a Xing, Info or
        VBRI header where it belongs, in a frame large enough to hold it (as readFrom takes
        one: a smaller frame is audio, whatever its bytes spell). */
    static bool holdsLengthHeader (const juce::uint8* bytes, juce::int64 available) noexcept;

    /** The size of an ID3v2 tag at bytes (header, body and footer); 0 without one, or when
        fewer than 10 bytes are available. */
    static juce::int64 id3v2Size (const juce::uint8* bytes, juce::int64 available) noexcept;
};
