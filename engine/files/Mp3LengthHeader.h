#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The length an MP3 file states: the first Layer III frame after its ID3v2 tag and the
    header that frame may carry, Xing or Info (LAME's, at the end of the side information)
    or VBRI (Fraunhofer's, 32 bytes after the frame header), with the frames and bytes of
    the stream they count (ISO/IEC 11172-3 and 13818-3 for the frame header).

    Thread: a plain value; its functions read only the bytes given. */
struct Mp3LengthHeader
{
    /** What the first bytes of a file say. */
    enum class Found
    {
        noFrame,     ///< no Layer III frame header among the first bytes after the tag
        noHeader,    ///< a frame without a Xing, Info or VBRI header
        header,      ///< a frame with one
        cutInHeader, ///< the bytes end before the frame's header could be read: a copy stopped there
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

        /** Whether it can follow the other frame in one stream: the same stream and as many
            channels (stereo, joint stereo and dual channel may alternate). */
        bool continues (const Frame& other) const noexcept { return sameStreamAs (other) && (channelMode == 3) == (other.channelMode == 3); }
    };

    /** How far from the end of the ID3v2 tags the first frame is looked for (bytes). */
    static constexpr juce::int64 searchBytes = 65536;

    Found found = Found::noFrame;
    juce::int64 frameStart = -1;      ///< where the first frame begins
    double sampleRate = 0.0;          ///< Hz
    juce::int64 frameSamples = 0;     ///< samples per frame (1152 for MPEG-1, 576 for MPEG-2 and 2.5)
    juce::int64 numFrames = -1;       ///< frames the header counts; -1 when it counts none
    juce::int64 numBytes = -1;        ///< bytes of the stream the header counts (from its first frame); -1 when none
    juce::int64 headerFrameBytes = 0; ///< the size of the frame holding the header (found == header)
    juce::int64 encoderDelay = -1;    ///< samples LAME's tag says the encoder put before the audio; -1 without one
    juce::int64 encoderPadding = -1;  ///< samples it says follow the audio; -1 without one

    /** The samples (per channel) the header's frame count gives; -1 when it gives none. */
    juce::int64 promisedFrames() const noexcept { return numFrames >= 0 ? numFrames * frameSamples : -1; }

    /** Reads the header from the bytes from start (the end of the ID3v2 tag) on. The first
        frame is the first Layer III frame within searchBytes of start that leads to another
        frame of its stream, or to the end of the bytes (false headers in junk before it lead
        nowhere). bytes holds available bytes. */
    static Mp3LengthHeader read (const juce::uint8* bytes, juce::int64 available, juce::int64 start) noexcept;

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
        VBRI header where it belongs. */
    static bool holdsLengthHeader (const juce::uint8* bytes, juce::int64 available) noexcept;

    /** The size of an ID3v2 tag at bytes (header, body and footer); 0 without one, or when
        fewer than 10 bytes are available. */
    static juce::int64 id3v2Size (const juce::uint8* bytes, juce::int64 available) noexcept;
};
