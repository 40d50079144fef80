// Memory that runs out inside JUCE reaches our handling as std::bad_alloc (the build patches
// juce_core): its HeapBlock, under every JUCE container, left a failed allocation as a null
// pointer that the containers then wrote through, and its arrays counted an element whose
// constructor threw, so that the array's destructor destroyed memory that held none.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <new>

namespace juce_allocation_test
{
// More than any address space holds: malloc refuses it at once, on every machine.
constexpr size_t impossibleBytes = std::numeric_limits<size_t>::max() / 4;

struct AllocationCase
{
    const char* what;
    std::function<void (juce::HeapBlock<char>&)> allocate;
};

const AllocationCase allocationCases[] = {
    {"malloc", [] (juce::HeapBlock<char>& block)
     { block.malloc (impossibleBytes); }},
    {"calloc", [] (juce::HeapBlock<char>& block)
     { block.calloc (impossibleBytes); }},
    {"allocate", [] (juce::HeapBlock<char>& block)
     { block.allocate (impossibleBytes, false); }},
    {"realloc", [] (juce::HeapBlock<char>& block)
     { block.realloc (impossibleBytes); }},
    {"constructor", [] (juce::HeapBlock<char>& block)
     { block = juce::HeapBlock<char> (impossibleBytes); }},
};

// Counts the elements alive; the copy made while `throwOnCopy` is set throws, as a copy of a
// string that cannot get its memory does.
struct Counted
{
    static inline int numAlive = 0;
    static inline bool throwOnCopy = false;

    Counted() { ++numAlive; }

    Counted (const Counted&)
    {
        if (throwOnCopy)
            throw std::bad_alloc();

        ++numAlive;
    }

    ~Counted() { --numAlive; }
};
TEST (JuceAllocation, AnAllocationThatFailsThrowsAndLeavesTheBlockUsable)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators end the program on an impossible size rather than return null";
#endif

    for (const auto& c : allocationCases)
    {
        SCOPED_TRACE (c.what);
        juce::HeapBlock<char> block (16);
        std::memcpy (block.get(), "kept", 5);

        EXPECT_THROW (c.allocate (block), std::bad_alloc);

        // A realloc that fails keeps the old block; the others have freed it.
        if (juce::String (c.what) == "realloc")
        {
            EXPECT_STREQ (block.get(), "kept");
        }
        else if (juce::String (c.what) != "constructor")
        {
            EXPECT_EQ (block.get(), nullptr);
        }

        block.realloc (32);
        ASSERT_NE (block.get(), nullptr);
    }

    // A block shrunk to nothing is no failure (glibc's realloc frees it and gives null).
    juce::HeapBlock<char> block (16);
    EXPECT_NO_THROW (block.realloc (0));

    // The containers built on it throw too.
    juce::MemoryBlock memory (16);
    EXPECT_THROW (memory.setSize (impossibleBytes), std::bad_alloc);
    EXPECT_EQ (memory.getSize(), 16u);
}

TEST (JuceAllocation, AnElementWhoseCopyThrowsIsNotCounted)
{
    {
        juce::Array<Counted> array;
        const Counted original;
        const std::initializer_list<Counted> more{original};
        array.add (original);
        array.ensureStorageAllocated (8); // the failure is the element's, not the array's

        Counted::throwOnCopy = true;
        EXPECT_THROW (array.add (original), std::bad_alloc);
        EXPECT_THROW (array.addArray (more), std::bad_alloc);
        Counted::throwOnCopy = false;

        EXPECT_EQ (array.size(), 1);
        EXPECT_EQ (Counted::numAlive, 3);
    }

    // Every element made was destroyed once, and none that was never made.
    EXPECT_EQ (Counted::numAlive, 0);
}
} // namespace juce_allocation_test
