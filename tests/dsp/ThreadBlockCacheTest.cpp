// The library allocator's blocks of 4 KiB and more: a thread gets the blocks it freed back
// for the same size class, keeps a bounded number of them, and keeps them to itself.

#include "dsp/ThreadBlockCache.h"
#include "dsp/Qrxf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
using qrxf::ThreadBlockCache;

std::uintptr_t address (const void* p)
{
    return reinterpret_cast<std::uintptr_t> (p);
}

/** Starts a test with no block kept by this thread. */
void dropKeptBlocks()
{
    ThreadBlockCache::releaseKept();
    ASSERT_EQ (ThreadBlockCache::getNumKept(), 0);
    ASSERT_EQ (ThreadBlockCache::getKeptBytes(), 0u);
}

// Sizes in classes of four steps per octave: never less than asked, at most a quarter more.
TEST (ThreadBlockCache, SizeClassesHoldTheRequestWithAtMostAQuarterMore)
{
    for (std::size_t n = ThreadBlockCache::cachedFrom; n < (std::size_t (64) << 20); n += n / 7 + 1)
    {
        const auto size = ThreadBlockCache::classSize (n);
        ASSERT_GE (size, n);
        ASSERT_LE (size, n + n / 4) << n;
        ASSERT_EQ (ThreadBlockCache::classSize (size), size) << "a class size is its own class";
    }
}

// A meter set up again for the next job, at another rate: its blocks come back from what the
// last job freed, aligned as asked, their old bytes kept where the block is reused.
TEST (ThreadBlockCache, BlocksFreedComeBackForTheirSizeClassAligned)
{
    dropKeptBlocks();

    struct Case
    {
        std::size_t size;
        std::size_t reusedSize; // the next request, in the same class
        std::size_t alignment;
    };

    const Case cases[] = {
        {16416, 16384, 32},         // the K-weighted block of a meter
        {17300, 18336, 16},         // a limiter's arrays at two rates
        {98352, 98304, 64},         // a true-peak detector's
        {2097216, 2097152, 64},     // a 3 s window (a mapping of its own)
        {4194368, 4194304 + 64, 8}, // a 3 s window of two channels
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        auto* first = static_cast<unsigned char*> (qrxfAlloc (c.size, c.alignment));
        EXPECT_EQ (address (first) % c.alignment, 0u);
        std::memset (first, 0x5a, c.size);
        qrxfFree (first);
        EXPECT_EQ (ThreadBlockCache::getNumKept(), 1);

#if defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE (__asan_address_is_poisoned (first)) << "a kept block is poisoned";
#endif

        auto* again = static_cast<unsigned char*> (qrxfAlloc (c.reusedSize, c.alignment));
        EXPECT_EQ (again, first);
        EXPECT_EQ (ThreadBlockCache::getNumKept(), 0);
        std::memset (again, 0x33, c.reusedSize);
        qrxfFree (again);
        dropKeptBlocks();
    }

    // Larger alignments than the cache's are served apart, and small blocks by the heap.
    for (const std::size_t alignment : {std::size_t (128), std::size_t (4096)})
    {
        auto* block = qrxfAlloc (100000, alignment);
        EXPECT_EQ (address (block) % alignment, 0u);
        qrxfFree (block);
    }

    qrxfFree (qrxfAlloc (1000, 16));
    EXPECT_EQ (ThreadBlockCache::getNumKept(), 0);
}

// However many blocks a thread frees, it keeps at most maxKeptBlocks of maxKeptBytes in all,
// and never a block larger than half of that (a day's block store).
TEST (ThreadBlockCache, AThreadKeepsABoundedShareOfWhatItFrees)
{
    dropKeptBlocks();
    std::vector<void*> blocks;

    for (int i = 0; i < 200; ++i)
        blocks.push_back (qrxfAlloc (static_cast<std::size_t> (8192 + 4096 * (i % 50)), 32));

    for (int i = 0; i < 6; ++i)
        blocks.push_back (qrxfAlloc (3 << 20, 64));

    for (auto* block : blocks)
        qrxfFree (block);

    EXPECT_LE (ThreadBlockCache::getNumKept(), ThreadBlockCache::maxKeptBlocks);
    EXPECT_LE (ThreadBlockCache::getKeptBytes(), ThreadBlockCache::maxKeptBytes);

    const auto keptBefore = ThreadBlockCache::getNumKept();
    qrxfFree (qrxfAlloc (ThreadBlockCache::maxKeptBytes / 2 + 1, 64));
    EXPECT_EQ (ThreadBlockCache::getNumKept(), keptBefore) << "a block of half the bound or more is never kept";
    dropKeptBlocks();
}

// A mapping given back takes its poisoned bytes (those past the size asked for) with it: the
// next mapping, often laid where it lay, is usable whole. Shown under AddressSanitizer.
TEST (ThreadBlockCache, AMappingGivenBackLeavesNoPoisonBehind)
{
    dropKeptBlocks();

    for (const std::size_t bytes : {std::size_t (32 << 20) + 1, std::size_t (9 << 20), std::size_t (24 << 20) + 1, std::size_t (12 << 20)})
    {
        auto* block = static_cast<char*> (qrxfAlloc (bytes, 64));
        ASSERT_NE (block, nullptr);
        std::memset (block, 0x5a, bytes);
        EXPECT_EQ (block[bytes - 1], 0x5a);
        qrxfFree (block);
    }

    EXPECT_EQ (ThreadBlockCache::getNumKept(), 0);
}

// Workers set up and free their meters at the same time: a block one thread freed is never
// handed to another, and every thread has its own bound.
TEST (ThreadBlockCache, KeptBlocksStayWithTheThreadThatFreedThem)
{
    dropKeptBlocks();
    void* mine = qrxfAlloc (65536, 64);
    qrxfFree (mine);

    constexpr int numThreads = 4;
    std::vector<std::thread> threads;
    std::vector<void*> got (numThreads, nullptr);
    std::vector<int> keptAtEnd (numThreads, -1);

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([t, &got, &keptAtEnd]
                              {
            got[(size_t) t] = qrxfAlloc (65536, 64);
            std::memset (got[(size_t) t], t, 65536);

            for (int round = 0; round < 500; ++round)
                qrxfFree (qrxfAlloc (65536, 64));

            qrxfFree (got[(size_t) t]);
            keptAtEnd[(size_t) t] = ThreadBlockCache::getNumKept(); });

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < numThreads; ++t)
    {
        EXPECT_NE (got[(size_t)t], mine) << "thread " << t << " got this thread's kept block";
        EXPECT_EQ (keptAtEnd[(size_t)t], 2) << "thread " << t; // its first block and the one of its rounds
    }

    EXPECT_EQ (qrxfAlloc (65536, 64), mine);
    qrxfFree (mine);
    dropKeptBlocks();
}
} // namespace
