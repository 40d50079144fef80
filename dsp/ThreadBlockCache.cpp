#include "dsp/ThreadBlockCache.h"

#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QRXF_POISON(start, bytes) ASAN_POISON_MEMORY_REGION (start, bytes)
#define QRXF_UNPOISON(start, bytes) ASAN_UNPOISON_MEMORY_REGION (start, bytes)
#else
#define QRXF_POISON(start, bytes) ((void)(start), (void)(bytes))
#define QRXF_UNPOISON(start, bytes) ((void)(start), (void)(bytes))
#endif

namespace qrxf
{
namespace
{
    void* newBlock (std::size_t bytes) noexcept
    {
        if (bytes >= ThreadBlockCache::mappedFrom)
        {
            void* start = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            return start == MAP_FAILED ? nullptr : start;
        }

        void* start = nullptr;
        return posix_memalign (&start, ThreadBlockCache::blockAlignment, bytes) == 0 ? start : nullptr;
    }

    void freeBlock (void* start, std::size_t bytes) noexcept
    {
        // A mapping's poisoned bytes would outlive it, and a later mapping at the same
        // address would start poisoned.
        QRXF_UNPOISON (start, bytes);

        if (bytes >= ThreadBlockCache::mappedFrom)
            ::munmap (start, bytes);
        else
            std::free (start);
    }

    // Set once the thread's kept blocks are gone: a block freed later (by a destructor
    // that runs after them) goes straight back.
    thread_local bool keptBlocksEnded = false;

    struct Block
    {
        void* start;
        std::size_t bytes;
    };

    /** The blocks a thread freed, oldest first. Trivially destructible: a thread_local
        with a destructor has it registered at its first use, which the C library aborts
        the process for where memory has run out. The blocks go back through a thread-key
        destructor instead. */
    struct KeptBlocks
    {
        void dropOldest() noexcept
        {
            const auto oldest = blocks[0];
            removeAt (0);
            freeBlock (oldest.start, oldest.bytes);
        }

        void removeAt (int index) noexcept
        {
            totalBytes -= blocks[index].bytes;
            --count;
            std::memmove (blocks + index, blocks + index + 1, sizeof (Block) * static_cast<std::size_t> (count - index));
        }

        Block blocks[ThreadBlockCache::maxKeptBlocks] = {};
        int count = 0;
        std::size_t totalBytes = 0;
    };

    thread_local KeptBlocks kept;

    // Whether this thread's kept blocks are handed to the key's destructor at its end.
    thread_local bool keptBlocksKeyed = false;

    void dropKeptBlocksAtThreadEnd (void* blocks) noexcept
    {
        keptBlocksEnded = true;
        auto* own = static_cast<KeptBlocks*> (blocks);

        while (own->count > 0)
            own->dropOldest();
    }

    pthread_key_t makeKeptBlocksKey() noexcept
    {
        pthread_key_t key{};
        return ::pthread_key_create (&key, dropKeptBlocksAtThreadEnd) == 0 ? key : static_cast<pthread_key_t> (-1);
    }

    /** Whether the thread may keep blocks: only once they go back when it ends. */
    bool mayKeepBlocks() noexcept
    {
        static const pthread_key_t key = makeKeptBlocksKey();

        if (!keptBlocksKeyed && key != static_cast<pthread_key_t> (-1))
            keptBlocksKeyed = ::pthread_setspecific (key, &kept) == 0;

        return keptBlocksKeyed;
    }
} // namespace

std::size_t ThreadBlockCache::classSize (std::size_t numBytes) noexcept
{
    // Four steps per octave: the step is a quarter of the largest power of two within.
    std::size_t octave = cachedFrom;

    while (octave * 2 <= numBytes && octave * 2 > octave)
        octave *= 2;

    const auto step = octave / 4;
    return (numBytes + step - 1) / step * step;
}

void* ThreadBlockCache::acquire (std::size_t numBytes, std::size_t* blockBytes) noexcept
{
    *blockBytes = 0;

    if (numBytes > (~std::size_t (0) >> 2))
        return nullptr;

    const auto bytes = classSize (numBytes);

    if (keptBlocksEnded)
    {
        void* start = newBlock (bytes);
        *blockBytes = start != nullptr ? bytes : 0;
        return start;
    }

    // The one freed last first: its pages are the likeliest to be in the cache.
    for (int i = kept.count; --i >= 0;)
    {
        if (kept.blocks[i].bytes == bytes)
        {
            void* start = kept.blocks[i].start;
            kept.removeAt (i);
            QRXF_UNPOISON (start, numBytes);
            *blockBytes = bytes;
            return start;
        }
    }

    void* start = newBlock (bytes);

    if (start != nullptr)
    {
        // What lies beyond the size asked for is out of bounds, as it would be on the heap.
        QRXF_POISON (static_cast<char*> (start) + numBytes, bytes - numBytes);
        *blockBytes = bytes;
    }

    return start;
}

void ThreadBlockCache::release (void* start, std::size_t blockBytes) noexcept
{
    if (start == nullptr)
        return;

    if (blockBytes > maxKeptBytes / 2 || keptBlocksEnded || !mayKeepBlocks())
    {
        freeBlock (start, blockBytes);
        return;
    }

    while (kept.count > 0 && (kept.count == maxKeptBlocks || kept.totalBytes + blockBytes > maxKeptBytes))
        kept.dropOldest();

    QRXF_POISON (start, blockBytes);
    kept.blocks[kept.count++] = {start, blockBytes};
    kept.totalBytes += blockBytes;
}

void ThreadBlockCache::releaseKept() noexcept
{
    if (keptBlocksEnded)
        return;

    while (kept.count > 0)
        kept.dropOldest();
}

int ThreadBlockCache::getNumKept() noexcept
{
    return kept.count;
}

std::size_t ThreadBlockCache::getKeptBytes() noexcept
{
    return kept.totalBytes;
}
} // namespace qrxf
