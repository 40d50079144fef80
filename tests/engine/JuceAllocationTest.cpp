// Memory that runs out inside JUCE reaches our handling as std::bad_alloc (the build patches
// juce_core): its HeapBlock, under every JUCE container, left a failed allocation as a null
// pointer that the containers then wrote through, and its arrays counted an element whose
// constructor threw, so that the array's destructor destroyed memory that held none. A
// thread it started allocated a slot for itself inside a noexcept function, and ended the
// program when that failed.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <new>
#include <thread>
#include <vector>

// The name of the threads the test starts.
constexpr const char* testThreadName = "waiting";

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define SONORELL_FAILING_OPERATOR_NEW 1

#include <sys/prctl.h>

// While set, operator new fails on the threads the test starts, as it does when a limited
// address space is used up: on those that still bear the starting thread's name, which a new
// thread inherits, or have taken the test threads' name. Threads started earlier by other
// tests are left alone. The sanitizers keep their own allocators.
namespace
{
std::atomic<bool> newFailsOnTestThreads{false};
std::thread::id startingThread;
char startingThreadName[16] = {};

bool isTestThread()
{
    if (std::this_thread::get_id() == startingThread)
        return false;

    char name[16] = {};
    ::prctl (PR_GET_NAME, name);
    return std::strcmp (name, startingThreadName) == 0 || std::strcmp (name, testThreadName) == 0;
}

void* allocate (std::size_t size)
{
    if (newFailsOnTestThreads.load (std::memory_order_acquire) && isTestThread())
        return nullptr;

    return std::malloc (size == 0 ? 1 : size);
}

void* allocateOrThrow (std::size_t size)
{
    if (auto* memory = allocate (size))
        return memory;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
#endif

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

// Waits, without allocating, until it is let go.
struct WaitingThread : juce::Thread
{
    WaitingThread (std::atomic<int>& numRunningToCount, juce::WaitableEvent& letGoToWaitFor)
        : juce::Thread (testThreadName)
        , numRunning (numRunningToCount)
        , letGo (letGoToWaitFor)
    {
    }

    void run() override
    {
        ++numRunning;
        letGo.wait (-1);
    }

    std::atomic<int>& numRunning;
    juce::WaitableEvent& letGo;
};

TEST (JuceAllocation, ThreadsStartedWhileMemoryIsShortRunWhatTheyWereStartedFor)
{
#if !defined(SONORELL_FAILING_OPERATOR_NEW)
    GTEST_SKIP() << "the sanitizers keep their own operator new";
#else
    // More at once than any test of this program runs before: each new thread needed a slot
    // that no thread had left free, and so an allocation of its own.
    constexpr int numThreads = 64;
    std::atomic<int> numRunning{0};
    juce::WaitableEvent letGo (true);
    std::vector<std::unique_ptr<WaitingThread>> threads;

    for (int i = 0; i < numThreads; ++i)
        threads.push_back (std::make_unique<WaitingThread> (numRunning, letGo));

    startingThread = std::this_thread::get_id();
    ::prctl (PR_GET_NAME, startingThreadName);
    newFailsOnTestThreads = true;
    int numStarted = 0;

    for (auto& thread : threads)
        numStarted += thread->startThread() ? 1 : 0;

    for (int waited = 0; numRunning.load() < numStarted && waited < 10000; waited += 5)
        juce::Thread::sleep (5);

    newFailsOnTestThreads = false;
    letGo.signal();

    for (auto& thread : threads)
        EXPECT_TRUE (thread->waitForThreadToExit (10000));

    EXPECT_EQ (numStarted, numThreads);
    EXPECT_EQ (numRunning.load(), numStarted);
#endif
}
} // namespace juce_allocation_test
