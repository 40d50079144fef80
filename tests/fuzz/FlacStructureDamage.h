#pragma once

#include "Mutator.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace fuzz
{
/** Damage that knows how a FLAC file is built, so that it reaches the frame checks with
    the rest of the file intact: the file is now and then first written anew as frames of
    varying block sizes (verbatim samples), some of them above the stream information's
    largest block (at the start, in the middle, at the end), which is a valid file libFLAC
    decodes whole; then (or instead) one or two frames are damaged: bits of a frame header
    flipped (now and then with its CRC-8 computed again, so that the header passes and the
    frame's CRC-16 fails), bytes of a frame's body or CRC-16 flipped or set to zero, garbage
    put between two frames (sync lost and found again later), a range removed from inside a
    frame, a whole frame removed (the frames around it whole: a gap in the frames' numbers).
    A file written anew is also now and then left whole.

    Every case is a pure function of the mutator's seed and the seed file's bytes.
    Thread: any. */
juce::MemoryBlock damageFlacStructure (const juce::MemoryBlock& seed, Mutator& mutator);

/** What libFLAC itself finds in a FLAC file's frames, decoded with no check of this
    program's: the frames before the first error it reports, whether a frame decodes after
    that error (then the damage lies inside the stream, not only at its end) and whether
    that error is a frame that read to its end and failed its CRC-16 (damage even at the
    end); and, before any error, the first frame whose header (read by this oracle from the
    bytes where the frame lies) does not start where the frames before it ended. */
struct FlacFramesFound
{
    double sampleRate = 0.0;
    juce::int64 framesDecoded = 0;           ///< all the frames libFLAC hands out
    std::optional<juce::int64> firstErrorAt; ///< frames handed out before its first error, if any
    bool firstErrorIsCrc16 = false;          ///< that error is a frame's CRC-16 that fails
    bool framesFollowAnError = false;        ///< a frame is handed out after an error
    bool decodedToTheEnd = false;            ///< no frame stopped decoding (the program's frame check can)
    std::optional<juce::int64> firstGapAt;   ///< frames handed out before a frame that starts elsewhere, if any
};

/** Decodes the bytes through libFLAC; nothing when its metadata does not read. */
std::optional<FlacFramesFound> findFlacFrames (const juce::MemoryBlock& bytes);
} // namespace fuzz
