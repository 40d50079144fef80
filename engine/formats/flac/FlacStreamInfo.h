#pragma once

#include <FLAC/format.h>
#include <juce_core/juce_core.h>

#include <optional>

/** A FLAC file's stream information (RFC 9639, section 8.2): the one reading of it that the
    whole-or-cut proof, the frame checks around JUCE's reader, the decoder behind the
    program's reader and the copy of an input take their sizes from.

    Thread: a plain value; its functions read only what they are given (readFile: the file). */
struct FlacStreamInfo
{
    /** The bytes of the block up to its MD5 signature: all that is read from it. */
    static constexpr int fieldBytes = 18;

    juce::uint32 minBlockFrames = 0;
    juce::uint32 maxBlockFrames = 0; ///< the largest block it announces (blocks may be larger)
    juce::uint32 minFrameBytes = 0;  ///< 0: not known
    juce::uint32 maxFrameBytes = 0;  ///< 0: not known
    juce::uint32 sampleRate = 0;
    juce::uint32 numChannels = 0;
    juce::uint32 bitsPerSample = 0;
    juce::uint64 totalFrames = 0; ///< frames per channel of the whole stream; 0: not known

    /** The fields of the block whose contents (after its 4-byte block header) begin at
        block, of which available bytes are readable; nothing when fewer than fieldBytes
        are. The values are taken as written: a block that states nonsense (no channels, a
        rate of 0) is for the caller to judge. */
    static std::optional<FlacStreamInfo> parse (const juce::uint8* block, juce::int64 available) noexcept;

    /** The fields of the block libFLAC read (its metadata callback's, or its metadata
        interface's). */
    static FlacStreamInfo from (const FLAC__StreamMetadata_StreamInfo& block) noexcept;

    /** The stream information of a FLAC file, read through libFLAC's metadata interface (no
        audio is decoded); nothing when the file is no FLAC file or cannot be read. Give
        only a regular file: opening a FIFO blocks. */
    static std::optional<FlacStreamInfo> readFile (const juce::File& file);
};
