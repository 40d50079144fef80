#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <random>

namespace fuzz
{
/** Makes damaged copies of a file's bytes: bits flipped, bytes overwritten, header and
    chunk-size fields set to extreme values, the file cut short, ranges removed or
    repeated. Every case is a pure function of its seed, so a failing case is reproduced
    from its number alone.

    Thread: one object per thread. */
class Mutator
{
public:
    /** @param seed  the case's seed; the same seed gives the same mutations. */
    explicit Mutator (std::uint64_t seed);

    /** One to four mutations of the bytes; may return an empty block. */
    juce::MemoryBlock mutateBytes (const juce::MemoryBlock& original);

    /** One to three mutations of an XML text that keep it mostly text: an attribute value
        replaced by an extreme or malformed one, a range removed or repeated, the text cut
        short, or a few bytes changed. */
    juce::MemoryBlock mutateXml (const juce::MemoryBlock& original);

    /** A number in [0, limit); 0 when limit is 0 or less. */
    int below (int limit);

private:
    void flipBits (juce::MemoryBlock& bytes);
    void overwriteBytes (juce::MemoryBlock& bytes);
    void writeExtremeField (juce::MemoryBlock& bytes);
    void truncate (juce::MemoryBlock& bytes);
    void removeRange (juce::MemoryBlock& bytes);
    void repeatRange (juce::MemoryBlock& bytes);

    /** An offset where a damaged field does the most harm: most often just after a chunk
        or page tag ("fmt ", "data", "COMM", "SSND", "OggS", "fLaC", an MP3 frame sync),
        else in the first 128 bytes, else anywhere. */
    size_t pickFieldOffset (const juce::MemoryBlock& bytes);

    std::mt19937_64 random;
};

/** The seed of case index of a format, mixed so that neighbouring cases differ widely. */
std::uint64_t caseSeed (std::uint64_t baseSeed, int formatIndex, std::int64_t caseIndex);
} // namespace fuzz
