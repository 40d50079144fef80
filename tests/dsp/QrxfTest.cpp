/*
 * Checks a table of float-array operations that is filled to suit the processor, and the allocator
 * that goes with it. The level tests force one level after another, copy the global table at each,
 * and run the copies on the same data, with the level 0 results as the reference. Other tests
 * compare small inputs with answers worked out by hand, record what reaches the allocation hooks,
 * or add up the allocated-bytes counter across threads. The table, the hooks and the counter are
 * shared by the whole program, so the fixtures undo their changes in TearDown and the counter is
 * only ever compared as a difference.
 */
#include "dsp/Qrxf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr float pi = 3.14159265358979f;
const float nan = std::numeric_limits<float>::quiet_NaN();

/** Puts the best level back when a test that forced a level ends: the other test
    files of this program run against the table as the application sets it up. */
class QrxfLevelTest : public ::testing::Test
{
protected:
    void TearDown() override { qrxfInit (-2); }

    /** Forces a level; false when this processor cannot run it. */
    static bool forceLevel (int wanted)
    {
        // Later calls can only lower the level, so detection has to run first. Without it, asking
        // for 6 after a test had left 3 would stay at 3.
        qrxfInit (-2);
        qrxfInit (wanted);
        // A cap the processor cannot reach settles on a lower level: wanting 6 without AVX ends at
        // 5 or below, which gives false here.
        return qrxfGetLevel() == wanted;
    }

    struct LevelTable
    {
        int level;
        // Held by value, so that each entry keeps its own level's functions after qrxfInit has
        // refilled the global table for the next one.
        QrxfDispatchTable table;
    };

    /** The table of every level this processor runs, generic first. */
    static std::vector<LevelTable> availableTables()
    {
        std::vector<LevelTable> result;

        // Ascending order puts level 0 first, and the comparison tests take front() as their
        // reference. 1 and 2 are left out because, as caps, they select level 0.
        for (auto level : {0, 3, 4, 5, 6})
            if (forceLevel (level))
                result.push_back ({level, qrxfDispatch});

        qrxfInit (-2);
        return result;
    }
};

/** What the processor offers, asked independently of the library. */
int expectedLevelForCap (int cap)
{
    // Any negative cap counts as 6. The checks below run from the highest level down, so the first
    // one that both the cap and the processor allow wins: cap 9 on an AVX machine gives 6, cap 2
    // gives 0 everywhere.
    const auto effectiveCap = cap < 0 ? 6 : cap;

    if (effectiveCap >= 6 && __builtin_cpu_supports ("avx"))
        return 6;
    if (effectiveCap >= 5 && __builtin_cpu_supports ("sse4.2"))
        return 5;
    if (effectiveCap >= 4 && __builtin_cpu_supports ("sse3"))
        return 4;
    if (effectiveCap >= 3 && __builtin_cpu_supports ("sse2"))
        return 3;
    return 0;
}

// Treats any two NaNs as equal whatever their payload, and otherwise compares bits. Unlike ==,
// this tells 0.0f from -0.0f, which the tie rules of the index searches depend on.
bool sameFloat (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (float)) == 0;
}

//==============================================================================
TEST_F (QrxfLevelTest, CapSelectsTheBestLevelAtOrBelowIt)
{
    for (auto cap : {-2, -7, 0, 1, 2, 3, 4, 5, 6, 9})
    {
        // Starts each cap from a fresh detection. Otherwise the cap 0 in the list would hold every
        // later one at level 0.
        qrxfInit (-2);
        qrxfInit (cap);
        EXPECT_EQ (qrxfGetLevel(), expectedLevelForCap (cap)) << "cap " << cap;
    }
}

TEST_F (QrxfLevelTest, LaterCallsOnlyLowerTheLevelUnlessDetectionIsAskedFor)
{
    const auto best = expectedLevelForCap (-2);

    // The steps below expect to reach level 3, which a processor without SSE2 never does.
    if (best < 3)
        GTEST_SKIP() << "needs a processor with SSE2";

    struct Step
    {
        int cap;
        int expectedLevel;
    };

    // The order matters, since each step starts from the level the one before it left. {3, 0}
    // holds only because the table was lowered to 0 just before.
    const Step steps[] = {
        {-2, best}, // detection with the cap 6
        {-1, best}, // -1 never changes a set-up table
        {3, 3},     // lowering re-fills the table
        {6, 3},     // raising is refused
        {-1, 3},
        {0, 0},
        {3, 0},
        {-2, best}, // any other negative cap runs detection again
    };

    for (const auto& step : steps)
    {
        qrxfInit (step.cap);
        EXPECT_EQ (qrxfGetLevel(), step.expectedLevel) << "cap " << step.cap;
    }
}

//==============================================================================
// Allocation hooks that record every call and delegate to the C library.
struct RecordingHooks
{
    struct Call
    {
        std::size_t size, alignment;
    };

    // Holds failed requests too, as well as those made through realloc, because alloc records a
    // call before it decides the outcome.
    std::vector<Call> allocCalls;
    // Blocks handed out and not yet released, with the size that was asked for. Realloc reads the
    // old size here, and the tests take an empty map as proof that nothing leaked.
    std::map<void*, std::size_t> live;
    int failFromCall = -1; // the n-th allocation (0-based) and later ones fail

    // The hooks are plain functions with no context argument, so they find their recorder through
    // this pointer. It must be set whenever a hook can run.
    static RecordingHooks* current;

    static void* alloc (std::size_t size, std::size_t alignment)
    {
        auto& self = *current;
        self.allocCalls.push_back ({size, alignment});

        // The current call is already in the list, so its 0-based number is size() - 1. With
        // failFromCall at 2, the first two calls pass (sizes 1 and 2) and the third fails (3 > 2).
        // A negative value turns failing off.
        if (self.failFromCall >= 0 && (int)self.allocCalls.size() > self.failFromCall)
            return nullptr;

        void* p = nullptr;

        // posix_memalign rejects alignments below the size of a pointer, so a request for 4 is
        // raised. The extra byte keeps a request for 0 bytes from being passed on as size 0, for
        // which a null pointer may come back.
        if (posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size + 1) != 0)
            return nullptr;

        self.live[p] = size;
        return p;
    }

    // Always moves to a new block obtained from alloc, so a resize is recorded and can be made to
    // fail like any allocation. On failure the old block stays live and unchanged.
    static void* realloc (void* p, std::size_t size, std::size_t alignment)
    {
        auto* block = alloc (size, alignment);

        if (block != nullptr && p != nullptr)
        {
            // Copies only what both blocks can hold: 100 bytes when growing from 100 to 4000, 7
            // when shrinking from 5000 to 7. The old size has to be read before release erases the
            // entry.
            std::memcpy (block, p, std::min (size, current->live[p]));
            release (p);
        }

        return block;
    }

    // Null is harmless here: no such key is in the map, and free ignores it.
    static void release (void* p)
    {
        current->live.erase (p);
        std::free (p);
    }
};

RecordingHooks* RecordingHooks::current = nullptr;

class QrxfAllocatorTest : public QrxfLevelTest
{
protected:
    void SetUp() override
    {
        // Set before the hooks are installed, because each of them dereferences it.
        RecordingHooks::current = &hooks;
        qrxfSetAllocHook (RecordingHooks::alloc);
        qrxfSetReallocHook (RecordingHooks::realloc);
        qrxfSetFreeHook (RecordingHooks::release);
    }

    void TearDown() override
    {
        // The hooks are taken out before current is cleared, the reverse of SetUp. The override
        // hides the base TearDown, so that has to be called by name to bring the best level back.
        qrxfSetAllocHook (nullptr);
        qrxfSetReallocHook (nullptr);
        qrxfSetFreeHook (nullptr);
        RecordingHooks::current = nullptr;
        QrxfLevelTest::TearDown();
    }

    // googletest builds a new fixture for each test, so the recorded calls, live blocks and
    // failure setting start out empty every time.
    RecordingHooks hooks;
};

TEST_F (QrxfAllocatorTest, FloatBlocksAreAlignedForTheLevel)
{
    struct Case
    {
        int level;
        std::size_t alignment;
    };

    // The scalar level needs only the alignment of a float, levels 3 to 5 that of a 16-byte SSE
    // register, and level 6 that of a 32-byte AVX register.
    for (const auto& c : {Case{0, 4}, Case{3, 16}, Case{4, 16}, Case{5, 16}, Case{6, 32}})
    {
        if (!forceLevel (c.level))
            continue;

        // Drops the calls of earlier rounds, so that entry 0 is the request of this level.
        hooks.allocCalls.clear();
        // Ten floats of 4 bytes each make the 40 bytes expected below.
        auto* block = qrxfDispatch.qrxfAllocFloats (10);

        ASSERT_EQ (hooks.allocCalls.size(), 1u) << "level " << c.level;
        EXPECT_EQ (hooks.allocCalls[0].size, 40u);
        EXPECT_EQ (hooks.allocCalls[0].alignment, c.alignment) << "level " << c.level;

        // Takes the address of the pointer so that it can set it to null. The empty live map then
        // shows that the block really came back through the free hook.
        qrxfDispatch.qrxfFreeAndNull (&block);
        EXPECT_EQ (block, nullptr);
        EXPECT_TRUE (hooks.live.empty());
    }
}

TEST_F (QrxfAllocatorTest, CounterAddsRequestedSizesOnly)
{
    // Other tests have already added to the counter, so only the growth from here on has a known
    // value.
    const auto before = qrxfGetAllocatedBytes();

    auto* a = qrxfAlloc (100, 16);
    auto* b = qrxfAlloc (28, 4);
    EXPECT_EQ (qrxfGetAllocatedBytes() - before, 128u);

    a = qrxfRealloc (a, 4000, 16); // resizing is not counted
    qrxfFree (a);
    qrxfFree (b);
    qrxfFree (nullptr);
    // Still 100 + 28 after the resize and both frees: the counter is a running total of what was
    // requested, not the memory in use.
    EXPECT_EQ (qrxfGetAllocatedBytes() - before, 128u);

    // Makes the very next allocation fail: after k recorded calls the next one brings the size to
    // k + 1, which is greater than k.
    hooks.failFromCall = (int)hooks.allocCalls.size();
    EXPECT_THROW (qrxfAlloc (64, 16), std::bad_alloc);
    EXPECT_EQ (qrxfGetAllocatedBytes() - before, 128u) << "a failed allocation is not counted";
}

TEST_F (QrxfAllocatorTest, HookFailuresThrowBadAlloc)
{
    // Has to be allocated before the failures are switched on, so that there is a live block for
    // the failing resize.
    auto* kept = qrxfAlloc (16, 16);
    std::memset (kept, 0x5a, 16);
    hooks.failFromCall = (int)hooks.allocCalls.size();

    EXPECT_THROW (qrxfAlloc (16, 16), std::bad_alloc);
    EXPECT_THROW (qrxfDispatch.qrxfAllocFloats (16), std::bad_alloc);
    EXPECT_THROW (qrxfRealloc (kept, 64, 16), std::bad_alloc);

    // A failed resize leaves the old block as it was.
    EXPECT_EQ (static_cast<unsigned char*> (kept)[15], 0x5a);
    // The release hook does not look at failFromCall, so blocks can still be given back while
    // allocations fail.
    qrxfFree (kept);
    EXPECT_TRUE (hooks.live.empty());
}

//==============================================================================
TEST (QrxfDefaultAllocator, AlignsResizesAndFrees)
{
    // Alignment 0 is accepted and asks for nothing in particular. The checks below replace it with
    // 1, since a remainder by 0 is undefined.
    for (std::size_t alignment : {0, 1, 4, 8, 16, 32, 64, 4096})
    {
        auto* p = static_cast<unsigned char*> (qrxfAlloc (100, alignment));
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % (alignment == 0 ? 1 : alignment), 0u) << alignment;

        for (int i = 0; i < 100; ++i)
            p[i] = (unsigned char)i;

        // Growing keeps every old byte; shrinking keeps the first ones.
        p = static_cast<unsigned char*> (qrxfRealloc (p, 5000, alignment));
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % (alignment == 0 ? 1 : alignment), 0u) << alignment;

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (p[i], i) << "alignment " << alignment;

        // Fills the rest of the grown block, 100 + 4900 = 5000 bytes, so that its whole length is
        // written to. Bytes 0 to 99 keep their pattern for the check after shrinking.
        std::memset (p + 100, 0xee, 4900);
        p = static_cast<unsigned char*> (qrxfRealloc (p, 7, alignment));

        for (int i = 0; i < 7; ++i)
            ASSERT_EQ (p[i], i);

        qrxfFree (p);
    }

    // Resizing a null pointer acts as a plain allocation and has to honour the alignment as well.
    auto* fresh = qrxfRealloc (nullptr, 32, 32);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (fresh) % 32, 0u);
    qrxfFree (fresh);
}

TEST (QrxfDefaultAllocator, ImpossibleRequestsThrow)
{
    // So close to the top of size_t that adding the 16 bytes of alignment would wrap round: max -
    // 8 + 16 becomes 7. The request must throw and not yield a tiny block.
    EXPECT_THROW (qrxfAlloc (std::numeric_limits<std::size_t>::max() - 8, 16), std::bad_alloc);
    EXPECT_THROW (qrxfDispatch.qrxfAllocFloats (-1), std::bad_alloc);

    // Zero floats are a valid request, unlike a negative count. Whether the pointer is null is
    // left open; it only has to be accepted by qrxfFreeAndNull.
    auto* empty = qrxfDispatch.qrxfAllocFloats (0);
    qrxfDispatch.qrxfFreeAndNull (&empty);
    EXPECT_EQ (empty, nullptr);
}

// Meters are built on several worker threads at once; every byte must be counted.
TEST (QrxfConcurrency, AllocationsFromManyThreadsAreAllCounted)
{
    constexpr int numThreads = 4, allocationsPerThread = 2000;
    const auto before = qrxfGetAllocatedBytes();
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([t]
                              {
            // Calls qrxfInit from all threads at once with the one cap that leaves a set-up table
            // as it is.
            qrxfInit (-1);

            for (int i = 0; i < allocationsPerThread; ++i)
                qrxfFree (qrxfAlloc ((std::size_t) (t + 1), 16)); });

    // The total is complete only when every thread has ended, so the joins must come before the
    // counter is read.
    for (auto& thread : threads)
        thread.join();

    // Sizes 1 + 2 + 3 + 4 per round.
    EXPECT_EQ (qrxfGetAllocatedBytes() - before, (std::uint64_t)allocationsPerThread * 10);
}

//==============================================================================
// Every operation at every level against the generic code, on the same data.
struct Buffers
{
    // Spare floats beyond the longest input. They are filled and compared like the rest, so a
    // write past the end shows up as a difference.
    static constexpr int guard = 16;

    // Twice maxN, because the spectrum operations use two floats per element. For maxN = 4099 that
    // is 8198 + 32 = 8230 floats per buffer; the pointers start at 1, which leaves 31 after the
    // longest input.
    explicit Buffers (int maxN)
        : size (2 * maxN + 2 * guard)
        , store (5, std::vector<float> ((std::size_t)size))
        , indices ((std::size_t)guard, -99)
    {
    }

    // One float past the start, so no level may rely on aligned addresses.
    float* srcDst() { return store[0].data() + 1; }
    float* a() { return store[1].data() + 1; }
    float* b() { return store[2].data() + 1; }
    float* out() { return store[3].data() + 1; }
    float* out2() { return store[4].data() + 1; }
    int* index() { return indices.data(); }

    // Must stay declared before store: members are initialised in the order of declaration, and
    // store takes its length from size.
    int size;
    std::vector<std::vector<float>> store;
    std::vector<int> indices;
};

enum class DataKind
{
    noise,    // uniform in [-1, 1]
    ties,     // few distinct values, signed zeros and NaN: index-search ties and compare corners
    positive, // (0, 4]: logs, roots and divisions stay finite
};

// Fills all five buffers over their full length, guard included. The same kind and seed give the
// same data again, so a failure can be repeated.
void fill (Buffers& buffers, DataKind kind, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::uniform_real_distribution<float> positive (0.001f, 4.0f);
    // The extremes 2 and -2 are listed twice and so drawn twice as often, which makes ties for the
    // maximum and minimum common. The index range of pick below must match the nine entries.
    const float tieValues[] = {-2.0f, -1.0f, -0.0f, 0.0f, 1.0f, 2.0f, 2.0f, -2.0f, nan};
    std::uniform_int_distribution<int> pick (0, 8);

    for (auto& channel : buffers.store)
        for (auto& v : channel)
            v = kind == DataKind::noise ? noise (rng) : kind == DataKind::ties ? tieValues[pick (rng)]
                                                                               : positive (rng);

    std::fill (buffers.indices.begin(), buffers.indices.end(), -99);
}

// One operation, with its arguments already bound to the buffers. Whatever it produces has to end
// up in Buffers, as that is all the comparison looks at.
struct OpCase
{
    const char* name;
    std::function<void (const QrxfDispatchTable&, Buffers&, int)> run;
    bool sumReordered = false;    // the SIMD levels add the terms in another order
    bool writesWhenEmpty = false; // writes for n <= 0 too (index searches report their start values)
};

const std::vector<OpCase>& opCases()
{
    using T = const QrxfDispatchTable&;
    using B = Buffers&;

    // Built once, on the first call. The trailing booleans are sumReordered and writesWhenEmpty,
    // in that order. "Twice" needs the second one because its lambda stores both results in the
    // index buffer for any n.
    static const std::vector<OpCase> cases{
        {"Zero", [] (T t, B b, int n)
         { t.qrxfZero (b.srcDst(), n); }},
        {"MaxIndex", [] (T t, B b, int n)
         { t.qrxfMaxIndex (b.a(), b.out(), b.index(), n); },
         false, true},
        {"MinIndex", [] (T t, B b, int n)
         { t.qrxfMinIndex (b.a(), b.out(), b.index(), n); },
         false, true},
        {"Mean", [] (T t, B b, int n)
         { t.qrxfMean (b.a(), b.out(), n); }},
        {"StdDev", [] (T t, B b, int n)
         { t.qrxfStdDev (b.a(), b.out(), n); }},
        {"Rms", [] (T t, B b, int n)
         { t.qrxfRms (b.a(), b.out(), n); }},
        {"MaxEvery", [] (T t, B b, int n)
         { t.qrxfMaxEvery (b.srcDst(), b.a(), n); }},
        {"Add", [] (T t, B b, int n)
         { t.qrxfAdd (b.srcDst(), b.a(), n); }},
        {"AddConst", [] (T t, B b, int n)
         { t.qrxfAddConst (b.srcDst(), 0.25f, n); }},
        {"Sub", [] (T t, B b, int n)
         { t.qrxfSub (b.srcDst(), b.a(), n); }},
        {"Mul", [] (T t, B b, int n)
         { t.qrxfMul (b.srcDst(), b.a(), n); }},
        {"MulInPlaceWithItself", [] (T t, B b, int n)
         { t.qrxfMul (b.srcDst(), b.srcDst(), n); }},
        {"MulConst", [] (T t, B b, int n)
         { t.qrxfMulConst (b.srcDst(), -1.5f, n); }},
        {"Div", [] (T t, B b, int n)
         { t.qrxfDiv (b.srcDst(), b.a(), n); }},
        {"AddProduct", [] (T t, B b, int n)
         { t.qrxfAddProduct (b.srcDst(), b.a(), b.b(), n); }},
        {"Abs", [] (T t, B b, int n)
         { t.qrxfAbs (b.srcDst(), n); }},
        {"Exp", [] (T t, B b, int n)
         { t.qrxfExp (b.srcDst(), n); }},
        {"Sqrt", [] (T t, B b, int n)
         { t.qrxfSqrt (b.srcDst(), n); }},
        {"FlooredLn", [] (T t, B b, int n)
         { t.qrxfFlooredLn (b.srcDst(), 0.1f, 1e-3f, n); }},
        {"Dot", [] (T t, B b, int n)
         { t.qrxfDot (b.a(), b.b(), b.out(), n); },
         true},
        {"ThresholdLT", [] (T t, B b, int n)
         { t.qrxfThresholdLT (b.srcDst(), 0.0f, -7.0f, n); }},
        {"ThresholdGT", [] (T t, B b, int n)
         { t.qrxfThresholdGT (b.srcDst(), 0.5f, 9.0f, n); }},
        {"PackSpectrum", [] (T t, B b, int n)
         { t.qrxfPackSpectrum (b.out(), b.a(), b.b(), n); }},
        {"UnpackSpectrum", [] (T t, B b, int n)
         { t.qrxfUnpackSpectrum (b.out(), b.out2(), b.a(), n); }},
        {"SpectrumAdd", [] (T t, B b, int n)
         { t.qrxfSpectrumAdd (b.srcDst(), b.a(), n); }},
        {"SpectrumMul", [] (T t, B b, int n)
         { t.qrxfSpectrumMul (b.srcDst(), b.a(), n); }},
        {"SpectrumPhase", [] (T t, B b, int n)
         { t.qrxfSpectrumPhase (b.out(), b.a(), n); }},
        {"SpectrumAddProduct", [] (T t, B b, int n)
         { t.qrxfSpectrumAddProduct (b.srcDst(), b.a(), b.b(), n); }},
        {"SpectrumMagnitude", [] (T t, B b, int n)
         { t.qrxfSpectrumMagnitude (b.out(), b.a(), n); }},
        {"SpectrumConjugate", [] (T t, B b, int n)
         { t.qrxfSpectrumConjugate (b.srcDst(), n); }},
        {"WrapPhase", [] (T t, B b, int n)
         { t.qrxfWrapPhase (b.out(), b.a(), n); }},
        {"SinCos", [] (T t, B b, int n)
         { t.qrxfSinCos (b.out(), b.out2(), b.a(), n); }},
        {"Copy", [] (T t, B b, int n)
         { t.qrxfCopy (b.out(), b.a(), n); }},
        {"Set", [] (T t, B b, int n)
         { t.qrxfSet (b.out(), 3.5f, n); }},
        {"Twice", [] (T t, B b, int n)
         { b.index()[0] = t.qrxfTwice (n); b.index()[1] = t.qrxfTwicePlusOne (n); },
         false, true},
    };

    return cases;
}

// Bound of recursive float summation: each order is within (n - 1) eps sum|terms|
// of the exact sum, so two orders differ by at most 2 n eps sum|terms|. The bound
// grows with n; the short lengths of the table are where a lost term shows.
float dotTolerance (Buffers& buffers, int n)
{
    // Summed in double so that the bound is not itself blurred by float rounding. Four terms of
    // size 1 give 2 * 4 * 1.19e-7 * 4, about 3.8e-6. A NaN term makes the bound NaN, and then only
    // two NaN results agree.
    double sumAbs = 0.0;

    for (int i = 0; i < n; ++i)
        sumAbs += std::fabs ((double)buffers.a()[i] * buffers.b()[i]);

    return (float)(2.0 * n * std::numeric_limits<float>::epsilon() * sumAbs);
}

TEST_F (QrxfLevelTest, EveryLevelGivesTheGenericResults)
{
    const auto tables = availableTables();
    ASSERT_FALSE (tables.empty());
    ASSERT_EQ (tables.front().level, 0);

    // Lengths just below, at and just above 4, 8, 16 and 32 exercise both the vector loops and the
    // leftovers. 0 and -5 must leave the buffers alone unless the operation is marked
    // writesWhenEmpty.
    const int lengths[] = {-5, 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 65, 100, 1023, 4099};
    const DataKind kinds[] = {DataKind::noise, DataKind::ties, DataKind::positive};
    // Sizes the buffers, so it must be no smaller than the largest entry of lengths.
    const auto maxN = 4099;
    Buffers initial (maxN), expected (maxN), actual (maxN);
    unsigned seed = 1234;

    for (const auto& op : opCases())
        for (auto kind : kinds)
            for (auto n : lengths)
            {
                // Each combination gets data of its own, yet the fixed starting seed makes every
                // run of the test the same.
                fill (initial, kind, ++seed);
                expected = initial;
                op.run (tables.front().table, expected, n);

                // Starts at 0, so the generic code is compared too. For n <= 0 the reference is
                // the untouched input, and that check says something about level 0 as well.
                for (std::size_t t = 0; t < tables.size(); ++t)
                {
                    // Many operations work in place, so every level needs a fresh copy of the
                    // input.
                    actual = initial;
                    op.run (tables[t].table, actual, n);
                    const auto& reference = (n <= 0 && !op.writesWhenEmpty) ? initial : expected;
                    const auto tolerance = op.sumReordered ? dotTolerance (actual, n) : 0.0f;

                    SCOPED_TRACE (::testing::Message() << op.name << " level " << tables[t].level << " n " << n
                                                       << " data " << (int)kind);
                    ASSERT_EQ (actual.indices, reference.indices);

                    // Goes through all five buffers over their full length, not just the outputs,
                    // so that a changed input or a stray write beyond n is caught.
                    for (std::size_t c = 0; c < actual.store.size(); ++c)
                        for (std::size_t i = 0; i < actual.store[c].size(); ++i)
                        {
                            const auto x = actual.store[c][i], y = reference.store[c][i];

                            // Written as !(difference <= tolerance) because a NaN difference fails
                            // every comparison and so counts as a mismatch. Equal infinities,
                            // whose difference is NaN, have already passed sameFloat.
                            if (!sameFloat (x, y) && !(std::fabs (x - y) <= tolerance))
                                FAIL() << "buffer " << c << " element " << i << ": " << x << " != " << y;
                        }
                }
            }
}

//==============================================================================
struct SearchCase
{
    const char* name;
    std::vector<float> data;
    bool searchMax;
    float expectedValue;
    int expectedIndex;
};

// Equal extremes at 3, 35 and 67 fall into the same lane of every vector level (the
// levels search in rows of up to 32 floats); 40 sits in another lane.
std::vector<float> withEqualExtremes (float extreme)
{
    std::vector<float> data (100, 0.5f);
    data[3] = data[35] = data[40] = data[67] = extreme;
    return data;
}

TEST_F (QrxfLevelTest, IndexSearchesFollowTheGenericTieRules)
{
    // The maximum starts at -1e37 and a later equal value replaces it; the minimum starts at 1e37
    // and only a smaller value does. So {5, 7, 7, 2} gives index 2, {3, 1, 1} gives 1, and -0.0f
    // after 0.0f moves the maximum but not the minimum. If nothing qualifies, the start value and
    // index 0 are reported.
    const std::vector<SearchCase> cases{
        {"later max wins a tie", {5, 7, 7, 2}, true, 7, 2},
        {"nothing above the start value", {-2e37f, -3e37f}, true, -1e37f, 0},
        {"NaN is never the max", {nan, 1, nan}, true, 1, 1},
        {"negative zero after zero is the max", {0.0f, -0.0f}, true, -0.0f, 1},
        {"max tie across vector lanes", withEqualExtremes (9.0f), true, 9.0f, 67},
        {"earlier min wins a tie", {3, 1, 1}, false, 1, 1},
        {"nothing below the start value", {2e37f, 3e37f}, false, 1e37f, 0},
        {"NaN is never the min", {nan, 1, nan}, false, 1, 1},
        {"zero before negative zero stays the min", {0.0f, -0.0f}, false, 0.0f, 0},
        {"min tie across vector lanes", withEqualExtremes (-9.0f), false, -9.0f, 3},
    };

    for (const auto& level : availableTables())
        for (const auto& c : cases)
        {
            // No case expects 123 or -1, so a search that writes nothing cannot pass.
            float value = 123.0f;
            int index = -1;
            const auto search = c.searchMax ? level.table.qrxfMaxIndex : level.table.qrxfMinIndex;
            search (c.data.data(), &value, &index, (int)c.data.size());

            EXPECT_TRUE (sameFloat (value, c.expectedValue)) << c.name << " level " << level.level << ": " << value;
            EXPECT_EQ (index, c.expectedIndex) << c.name << " level " << level.level;
        }
}

// Long inputs are searched in pieces at the SIMD levels; equal extremes in different
// pieces must still resolve as one scan over the whole input would.
TEST_F (QrxfLevelTest, IndexSearchesAgreeOnInputsLongerThanOneSearchPiece)
{
    // Several pieces at every vector level (a piece holds at most 2^16 rows of 32 floats).
    const int n = (1 << 22) + 37;
    // With pieces of 2^21 floats, this length makes two full pieces and a tail of 37.
    std::vector<float> data ((std::size_t)n);
    std::mt19937 rng (77);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (auto& v : data)
        v = noise (rng);

    // 2 lies above all the noise. The copies sit in the first piece, in the second, on the
    // second's last element and in the tail (n - 30 is 2^22 + 7), so the last one must win across
    // pieces.
    for (auto i : {5, (1 << 21) + 3, (1 << 22) - 1, n - 30})
        data[(std::size_t)i] = 2.0f;

    // The same for the minimum, where the earliest copy, at 6, must survive equal values found in
    // later pieces.
    for (auto i : {6, (1 << 21) + 4, (1 << 22) + 2})
        data[(std::size_t)i] = -2.0f;

    // The first element of the second piece, where a search that took its starting value from the
    // data would get stuck on NaN.
    data[(std::size_t) (1 << 21)] = nan;

    for (const auto& level : availableTables())
    {
        float max = 0, min = 0;
        int maxAt = -1, minAt = -1;
        level.table.qrxfMaxIndex (data.data(), &max, &maxAt, n);
        level.table.qrxfMinIndex (data.data(), &min, &minAt, n);

        EXPECT_EQ (max, 2.0f) << "level " << level.level;
        EXPECT_EQ (maxAt, n - 30) << "level " << level.level;
        EXPECT_EQ (min, -2.0f) << "level " << level.level;
        EXPECT_EQ (minAt, 6) << "level " << level.level;
    }
}

// The vector levels compute the logarithm with a polynomial of their own and fall back to
// the C library only where rounding to float could differ; every float must still give the
// generic result. One bit pattern in 4099 over the whole range, every float within 4096 of
// 1.0 (where ln is nearly 0 and only its relative accuracy counts), every power of two, and
// the inputs the polynomial must leave to the fall-back: zeros, denormals, negatives,
// infinities and NaN.
TEST_F (QrxfLevelTest, FlooredLnGivesTheGenericResultForEveryKindOfFloat)
{
    std::vector<float> inputs;
    auto addBits = [&inputs] (std::uint32_t bits)
    {
        float v;
        std::memcpy (&v, &bits, sizeof v);
        inputs.push_back (v);
    };

    // The counter is 64 bits wide because a 32-bit one could never exceed 0xffffffff and the loop
    // would not end. The odd step lets the low mantissa bits vary; about a million inputs result.
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 4099)
        addBits ((std::uint32_t)bits);

    const std::uint32_t oneBits = 0x3f800000u;

    // Neighbouring bit patterns are neighbouring floats, so this walks 4096 steps up and 4096 down
    // from 1.0.
    for (std::uint32_t d = 0; d <= 4096; ++d)
    {
        addBits (oneBits + d);
        addBits (oneBits - d);
    }

    // The exponent field starts at bit 23: 127 gives 1.0, 0 gives zero and 255 gives infinity.
    for (std::uint32_t exponent = 0; exponent < 256; ++exponent)
        addBits (exponent << 23);

    for (auto v : {0.0f, -0.0f, 1e-45f, 1e-40f, -1.0f, std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(), nan, std::numeric_limits<float>::max()})
        inputs.push_back (v);

    struct Floor
    {
        float level, value;
    };
    // No floor at all, then the level meters' floor of 1e-17.
    const Floor floors[] = {{std::numeric_limits<float>::lowest(), 0.0f}, {1e-17f, 1e-17f}};
    const auto tables = availableTables();

    for (const auto& floor : floors)
    {
        auto expected = inputs;
        tables.front().table.qrxfFlooredLn (expected.data(), floor.level, floor.value, (int)expected.size());

        for (const auto& level : tables)
        {
            auto actual = inputs;
            level.table.qrxfFlooredLn (actual.data(), floor.level, floor.value, (int)actual.size());
            int mismatches = 0;

            // The count goes up only for a real mismatch. The first five are printed, while the
            // check below still reports the full number.
            for (std::size_t i = 0; i < inputs.size(); ++i)
                if (!sameFloat (actual[i], expected[i]) && ++mismatches <= 5)
                    ADD_FAILURE() << "level " << level.level << ": ln " << inputs[i] << " gives " << actual[i]
                                  << ", generic " << expected[i];

            EXPECT_EQ (mismatches, 0) << "level " << level.level << ", floor " << floor.level;
        }
    }
}

//==============================================================================
TEST (QrxfAngles, WrapPhaseMapsIntoMinusPiToPi)
{
    struct Case
    {
        float angle, expected;
    };

    // The result range excludes -pi and includes pi, so -pi itself comes out as pi. 7 pi loses
    // three turns and gives pi; -1.5 pi gains one and gives 0.5 pi.
    const Case cases[] = {
        {1.5f * pi, -0.5f * pi},
        {pi, pi},
        {-pi, pi},
        {0.0f, 0.0f},
        {2.5f * pi, 0.5f * pi},
        {-1.5f * pi, 0.5f * pi},
        {7.0f * pi, pi},
        {-0.25f * pi, -0.25f * pi},
    };

    for (const auto& c : cases)
    {
        float wrapped = 0;
        qrxfDispatch.qrxfWrapPhase (&wrapped, &c.angle, 1);
        // The formula works in float on values up to 8 pi: a few ulps of 8 pi.
        EXPECT_NEAR (wrapped, c.expected, 1e-5f) << c.angle;
        EXPECT_GT (wrapped, -pi) << c.angle;
    }
}

TEST (QrxfAngles, SpectrumPhaseFollowsTheBinsQuadrant)
{
    // Element 0 (DC, Nyquist) then bins 1 .. 5 as (re, im).
    const float spectrum[] = {2, 3, 0, -1, 0, 1, -1, 0, 1, 1, 0, 0};
    // Element 0 is not treated as a complex number: it gives pi here, whereas atan2 (3, 2) would
    // be about 0.98. The others are atan2 (im, re), with 0 for the empty bin.
    const float expected[] = {pi, -0.5f * pi, 0.5f * pi, pi, 0.25f * pi, 0.0f};
    float phase[6] = {};

    qrxfDispatch.qrxfSpectrumPhase (phase, spectrum, 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (phase[i], expected[i], 1e-6f) << "bin " << i; // atan2 in float: within an ulp of pi
}

TEST (QrxfSpectrum, PackedLayoutAndProducts)
{
    // N = 8: re holds bins 0 .. 4, im the imaginary parts of bins 1 .. 3.
    const float re[] = {10, 1, 2, 3, 40};
    const float im[] = {-1, -2, -3};
    float packed[8] = {};
    // For packing, unpacking and conjugating, n is the transform length, which equals the number
    // of packed floats. The products and the magnitude further down take the number of pairs
    // instead.
    qrxfDispatch.qrxfPackSpectrum (packed, re, im, 8);

    const float expectedPacked[] = {10, 40, 1, -1, 2, -2, 3, -3};

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (packed[i], expectedPacked[i]) << i;

    float reBack[5] = {}, imBack[3] = {};
    qrxfDispatch.qrxfUnpackSpectrum (reBack, imBack, packed, 8);
    EXPECT_TRUE (std::equal (std::begin (re), std::end (re), reBack));
    EXPECT_TRUE (std::equal (std::begin (im), std::end (im), imBack));

    // Works in place and flips only the imaginary parts of bins 1 to 3. The 40 in slot 1 is the
    // real Nyquist value and keeps its sign.
    qrxfDispatch.qrxfSpectrumConjugate (packed, 8);
    const float conjugated[] = {10, 40, 1, 1, 2, 2, 3, 3};

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (packed[i], conjugated[i]) << i;

    // Element 0 multiplies its two reals apart; (1 + 2i)(3 + 4i) = -5 + 10i.
    float product[] = {2, 3, 1, 2};
    const float factor[] = {4, 5, 3, 4};
    // n = 2 means two pairs, four floats. The first pair gives 2 * 4 = 8 and 3 * 5 = 15.
    qrxfDispatch.qrxfSpectrumMul (product, factor, 2);
    EXPECT_EQ (product[0], 8);
    EXPECT_EQ (product[1], 15);
    EXPECT_EQ (product[2], -5);
    EXPECT_EQ (product[3], 10);

    float sum[] = {1, 1, 1, 1};
    // Adds to the ones already in sum: 1 + 16 = 17 and 1 + 25 = 26 for the two reals, then 1 - 7 =
    // -6 and 1 + 24 = 25.
    qrxfDispatch.qrxfSpectrumAddProduct (sum, factor, factor, 2); // (3 + 4i)^2 = -7 + 24i
    EXPECT_EQ (sum[0], 17);
    EXPECT_EQ (sum[1], 26);
    EXPECT_EQ (sum[2], -6);
    EXPECT_EQ (sum[3], 25);

    float magnitude[2] = {};
    const float signedDc[] = {-6, 9, 3, 4};
    // Element 0 reports the absolute DC value alone, |-6| = 6, and the 9 beside it has no effect.
    // The bin (3, 4) gives 5.
    qrxfDispatch.qrxfSpectrumMagnitude (magnitude, signedDc, 2);
    EXPECT_EQ (magnitude[0], 6);
    EXPECT_EQ (magnitude[1], 5);
}

TEST (QrxfSpectrum, OnePointSpectrumTouchesOnlyItsOneValue)
{
    // With one point there is no Nyquist value and no imaginary part. The 99 must not be copied,
    // the -1 in the output must survive, and the null im pointer must not be read.
    const float re[] = {7, 99};
    float packed[2] = {-1, -1};
    qrxfDispatch.qrxfPackSpectrum (packed, re, nullptr, 1);
    EXPECT_EQ (packed[0], 7);
    EXPECT_EQ (packed[1], -1);
}
} // namespace
