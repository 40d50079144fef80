#include "dsp/Qrxf.h"

#include "dsp/QrxfKernels.h"
#include "dsp/ThreadBlockCache.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

QrxfDispatchTable qrxfDispatch{};

namespace
{
//==============================================================================
// Default allocator. Every block carries a header just below the address handed
// out: its size (the realloc hook must know how much to copy) and the distance back to
// the start of the underlying block (what free needs), whose top bit says whether the
// block came from the thread's block cache (from 4 KiB on).
struct BlockHeader
{
    std::size_t size;
    std::size_t offset;
};

constexpr std::size_t headerSize = 16;                      // >= sizeof (BlockHeader), keeps 16-byte alignment
constexpr std::size_t cachedBit = ~(~std::size_t (0) >> 1); // in offset: a ThreadBlockCache block

std::size_t roundAlignment (std::size_t alignment) noexcept
{
    std::size_t result = sizeof (void*); // posix_memalign's smallest alignment

    while (result < alignment && result < (std::size_t (1) << 30))
        result <<= 1;

    return result;
}

BlockHeader* headerOf (void* p) noexcept
{
    return reinterpret_cast<BlockHeader*> (static_cast<char*> (p) - headerSize);
}

void* defaultAlloc (std::size_t size, std::size_t alignment)
{
    static_assert (sizeof (BlockHeader) <= headerSize);

    const auto align = roundAlignment (alignment);
    const auto offset = align >= headerSize ? align : headerSize; // a multiple of align either way

    if (size > static_cast<std::size_t> (-1) - offset)
        return nullptr;

    if (offset + size >= qrxf::ThreadBlockCache::cachedFrom && align <= qrxf::ThreadBlockCache::blockAlignment)
    {
        std::size_t blockBytes = 0;
        auto* start = static_cast<char*> (qrxf::ThreadBlockCache::acquire (offset + size, &blockBytes));

        if (start == nullptr)
            return nullptr;

        // The block's size is its class's, known again from the size asked for.
        auto* p = start + offset;
        *headerOf (p) = {size, offset | cachedBit};
        return p;
    }

    void* raw = nullptr;

    if (posix_memalign (&raw, align, offset + size) != 0)
        return nullptr;

    auto* p = static_cast<char*> (raw) + offset;
    *headerOf (p) = {size, offset};
    return p;
}

void defaultFree (void* p)
{
    if (p == nullptr)
        return;

    const auto header = *headerOf (p);
    const auto offset = header.offset & ~cachedBit;
    auto* start = static_cast<char*> (p) - offset;

    if ((header.offset & cachedBit) != 0)
        qrxf::ThreadBlockCache::release (start, qrxf::ThreadBlockCache::classSize (offset + header.size));
    else
        std::free (start);
}

void* defaultRealloc (void* p, std::size_t size, std::size_t alignment)
{
    auto* block = defaultAlloc (size, alignment);

    if (block == nullptr || p == nullptr)
        return block;

    const auto oldSize = headerOf (p)->size;
    std::memcpy (block, p, oldSize < size ? oldSize : size);
    defaultFree (p);
    return block;
}

std::atomic<QrxfAllocHook> allocHook{defaultAlloc};
std::atomic<QrxfReallocHook> reallocHook{defaultRealloc};
std::atomic<QrxfFreeHook> freeHook{defaultFree};

// Meters and detectors are built on several worker threads at once.
std::atomic<std::uint64_t> allocatedBytes{0};

//==============================================================================
std::atomic<bool> initialised{false};
std::atomic<int> level{-1};
std::mutex initLock;

struct CpuFeatures
{
    bool sse2 = false, sse3 = false, sse42 = false, avx = false, avx2 = false, fma = false;
};

#if defined(__x86_64__) || defined(__i386__)
// The operating system must save the YMM registers (XCR0 bits 1 and 2) before AVX is usable.
std::uint64_t readXcr0() noexcept
{
    std::uint32_t eax = 0, edx = 0;
    __asm__ volatile("xgetbv"
                     : "=a"(eax), "=d"(edx)
                     : "c"(0));
    return (static_cast<std::uint64_t> (edx) << 32) | eax;
}

CpuFeatures detectCpu() noexcept
{
    CpuFeatures f;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;

    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) == 0)
        return f;

    f.sse2 = (edx & (1u << 26)) != 0;
    f.sse3 = (ecx & (1u << 0)) != 0;
    f.sse42 = (ecx & (1u << 20)) != 0;
    f.fma = (ecx & (1u << 12)) != 0;

    const auto cpuAvx = (ecx & (1u << 28)) != 0;
    const auto osxsave = (ecx & (1u << 27)) != 0;
    f.avx = cpuAvx && osxsave && (readXcr0() & 6) == 6;

    if (f.avx && __get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx) != 0)
        f.avx2 = (ebx & (1u << 5)) != 0;

    return f;
}
#else
CpuFeatures detectCpu() noexcept
{
    return {};
}
#endif

int selectLevel (int cap, const CpuFeatures& f) noexcept
{
    if (f.avx && cap >= 6)
        return 6;
    if (f.sse42 && cap >= 5)
        return 5;
    if (f.sse3 && cap >= 4)
        return 4;
    if (f.sse2 && cap >= 3)
        return 3;
    return 0;
}

void fillTable (QrxfDispatchTable& table, int newLevel, const CpuFeatures& f) noexcept
{
    qrxf::kernels::fillGeneric (table);

    if (newLevel >= 3)
    {
        qrxf::kernels::fillSse2 (table);
        table.qrxfAllocFloats = qrxf::kernels::allocFloatsAlign16;
    }

    if (newLevel >= 6)
    {
        qrxf::kernels::fillAvx (table);
        table.qrxfAllocFloats = qrxf::kernels::allocFloatsAlign32;

        if (f.avx2 && f.fma)
            qrxf::kernels::fillAvx2Fma (table);
    }
}

// The library sets itself up when it is loaded, so the table is never empty.
const bool initialisedAtLoad = []
{ qrxfInit (-1); return true; }();
} // namespace

//==============================================================================
void qrxfInit (int cap)
{
    if (cap == -1 && initialised.load (std::memory_order_acquire))
        return;

    const std::lock_guard<std::mutex> guard (initLock);

    if (initialised.load (std::memory_order_relaxed) && (cap == -1 || level.load() <= cap))
        return;

    const auto effectiveCap = cap < 0 ? 6 : cap;
    const auto features = detectCpu();
    const auto newLevel = selectLevel (effectiveCap, features);

    // Built aside and copied in one go so the table never holds a half-filled level.
    QrxfDispatchTable table{};
    fillTable (table, newLevel, features);
    qrxfDispatch = table;

    level.store (newLevel);
    initialised.store (true, std::memory_order_release);
}

int qrxfGetLevel()
{
    return level.load();
}

const char* qrxfGetVersion()
{
    return SONORELL_VERSION_TEXT;
}

const char* qrxfGetBuildDate()
{
    return __DATE__;
}

std::uint64_t qrxfGetAllocatedBytes()
{
    return allocatedBytes.load (std::memory_order_relaxed);
}

void* qrxfAlloc (std::size_t size, std::size_t alignment)
{
    auto* p = allocHook.load (std::memory_order_acquire) (size, alignment);

    if (p == nullptr)
        throw std::bad_alloc();

    allocatedBytes.fetch_add (size, std::memory_order_relaxed);
    return p;
}

void* qrxfRealloc (void* p, std::size_t size, std::size_t alignment)
{
    auto* block = reallocHook.load (std::memory_order_acquire) (p, size, alignment);

    if (block == nullptr)
        throw std::bad_alloc();

    return block;
}

void qrxfFree (void* p)
{
    if (p != nullptr)
        freeHook.load (std::memory_order_acquire) (p);
}

void qrxfReleaseKeptBlocks()
{
    qrxf::ThreadBlockCache::releaseKept();
}

void qrxfSetAllocHook (QrxfAllocHook hook)
{
    allocHook.store (hook != nullptr ? hook : defaultAlloc, std::memory_order_release);
}

void qrxfSetReallocHook (QrxfReallocHook hook)
{
    reallocHook.store (hook != nullptr ? hook : defaultRealloc, std::memory_order_release);
}

void qrxfSetFreeHook (QrxfFreeHook hook)
{
    freeHook.store (hook != nullptr ? hook : defaultFree, std::memory_order_release);
}
