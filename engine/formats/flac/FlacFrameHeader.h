#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A FLAC frame header (RFC 9639, section 9.1) as the FLAC readers take it: the sync code,
    no reserved value, a coded frame or sample number in UTF-8's form (up to seven bytes,
    36 bits) and a CRC-8 that holds. A block of any length FLAC allows is a block, whatever
    the stream information says its largest is.

    Thread: a plain value; its functions read only the bytes given. */
struct FlacFrameHeader
{
    juce::int64 blockFrames = 0;    ///< frames (per channel) in the frame's block
    juce::uint64 number = 0;        ///< the coded number: the frame's number, or its first sample's
    bool variableBlockSize = false; ///< whether number counts samples (the blocking strategy bit)
    int channelCode = 0;            ///< the channel assignment (0-10)
    int sampleSizeCode = 0;         ///< the sample size code (0: the stream's)
    int numBytes = 0;               ///< the header's length in bytes, its CRC-8 included

    /** The header that begins at bytes, of which available are readable; nothing when no
        valid one begins there (or it runs past available). */
    static std::optional<FlacFrameHeader> parse (const juce::uint8* bytes, juce::int64 available) noexcept;

    /** FLAC's frame CRC-16 (polynomial 0x8005, initial value 0) of numBytes, continued from
        crc (0 to start). A frame's CRC-16 covers the frame up to its last two bytes. */
    static juce::uint16 crc16 (const juce::uint8* bytes, juce::int64 numBytes, juce::uint16 crc = 0) noexcept;

    /** The number of the frame's first sample in a stream whose frames before it hold
        nominalBlockFrames each (a fixed block size); its coded number where it counts
        samples. */
    juce::uint64 firstSample (juce::uint64 nominalBlockFrames) const noexcept
    {
        return variableBlockSize ? number : number * nominalBlockFrames;
    }
};
