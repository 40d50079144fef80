#pragma once

#include <atomic>

/** The test program's counting operator new: while counting is on, every allocation
    through new adds one to the count (for the checks that process never allocates). */
namespace testsupport
{
extern std::atomic<bool> countAllocations;
extern std::atomic<long> allocationCount;

/** Counts the allocations made while it lives. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept
    {
        allocationCount = 0;
        countAllocations = true;
    }
    ~ScopedAllocationCount() { countAllocations = false; }
    long get() const noexcept { return allocationCount.load(); }
};
} // namespace testsupport
