#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

/** What each container's whole-or-cut proof shares (`ChunkedLengthProof`, `FlacLengthProof`,
    `Mp3LengthProof`, `OggLengthProof`): the verdict it reaches, the length its header gives,
    and the bytes it reads, bounds checked. ContainerLength sniffs a file's head and hands
    its bytes to the proof of its container.

    Thread: any; plain values. */
namespace LengthProof
{
enum class Verdict
{
    provenWhole,  ///< the container's sizes or end marks match the bytes held
    promisesMore, ///< the container declares more than the file holds
    provesNothing ///< the container cannot tell (see ContainerLength)
};

/** A verdict with the length the header gives, where it gives one. */
struct Judgement
{
    Verdict verdict = Verdict::provesNothing;
    juce::int64 promisedFrames = -1; ///< frames (per channel) the header gives; -1 when it gives none
    double sampleRate = 0.0;         ///< Hz of those frames; 0 when unknown

    /** The header's length in seconds; a negative value when it gives none. */
    double promisedSeconds() const noexcept { return promisedFrames >= 0 && sampleRate > 0.0 ? (double)promisedFrames / sampleRate : -1.0; }
};

/** A walk of chunks or metadata blocks through garbage ends after this many. */
constexpr int maxChunks = 4096;

/** Bounds-checked reads of a byte block. */
struct Bytes
{
    const std::uint8_t* data;
    std::uint64_t size;

    bool has (std::uint64_t offset, std::uint64_t n) const noexcept { return offset <= size && n <= size - offset; }
    bool is (std::uint64_t offset, const char* tag) const noexcept { return has (offset, 4) && std::memcmp (data + offset, tag, 4) == 0; }

    /** The big-endian field of n bytes (at most 8) at offset, which has() must cover. */
    std::uint64_t be (std::uint64_t offset, int n) const noexcept
    {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | data[offset + (std::uint64_t)i];
        return v;
    }
};
} // namespace LengthProof
