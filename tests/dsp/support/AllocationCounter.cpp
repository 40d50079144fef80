#include "tests/dsp/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace testsupport
{
std::atomic<bool> countAllocations{false};
std::atomic<long> allocationCount{0};
} // namespace testsupport

namespace
{
// Out of line so that the compiler does not pair the free with a new expression it sees.
[[gnu::noinline]] void releaseBlock (void* p) noexcept { std::free (p); }
} // namespace

void* operator new (std::size_t size)
{
    if (testsupport::countAllocations.load (std::memory_order_relaxed))
        testsupport::allocationCount.fetch_add (1, std::memory_order_relaxed);

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { releaseBlock (p); }
void operator delete (void* p, std::size_t) noexcept { releaseBlock (p); }
