#pragma once

#include <cstddef>

namespace qrxf
{
/** Where the library allocator's blocks of 4 KiB and more come from and go back to.

    A worker sets up the same meters, detectors and limiters for every job and every pass,
    and frees them again. Freed to the heap, those blocks leave holes between the small data
    that outlives each job (its results and names), pages the heap never gives back: the
    process would grow with every job. So a thread keeps the blocks it freed last (at most
    maxKeptBlocks, maxKeptBytes in all; beyond that the one kept longest goes back) and hands
    them out again for blocks of the same size class, and blocks from mappedFrom on are
    mappings of their own, which go back to the system whole. A thread's kept blocks go back
    when it ends, or when it asks (releaseKept).

    Sizes come in classes of four steps per octave, so that the blocks of one sample rate or
    channel count serve those of the next, at most a quarter larger than asked for.

    Under AddressSanitizer a kept block is poisoned until it is handed out again, and the
    bytes of a block beyond the size asked for stay poisoned, so that a use after free or past
    the end is still caught.

    Thread: any; every thread keeps its own blocks. Never locks. */
class ThreadBlockCache
{
public:
    /** A block of at least numBytes bytes whose start is aligned to blockAlignment: one this
        thread kept, else a new one. Not zeroed.
        @param numBytes  at least cachedFrom
        @param blockBytes  receives the block's size (what release must be given)
        @returns the block, or null when memory ran out. */
    static void* acquire (std::size_t numBytes, std::size_t* blockBytes) noexcept;

    /** Gives a block of acquire back: kept by this thread, or freed. */
    static void release (void* start, std::size_t blockBytes) noexcept;

    /** Frees every block this thread keeps (a worker that has run out of jobs). */
    static void releaseKept() noexcept;

    /** The size class of numBytes: the size of the block acquire hands out for it. */
    static std::size_t classSize (std::size_t numBytes) noexcept;

    /** The blocks this thread keeps now, and their bytes. */
    static int getNumKept() noexcept;
    static std::size_t getKeptBytes() noexcept;

    static constexpr std::size_t cachedFrom = 4096;
    static constexpr std::size_t mappedFrom = 256 * 1024;
    static constexpr std::size_t blockAlignment = 64;
    static constexpr int maxKeptBlocks = 64;
    static constexpr std::size_t maxKeptBytes = 16 << 20;
};
} // namespace qrxf
