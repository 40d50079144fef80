#include "dsp/CTBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace
{
/** Routes the library allocator through a ledger, so a test sees every block the
    buffer allocates and frees, and can make the n-th allocation fail. */
class CTBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ledger = this;
        qrxfSetAllocHook (alloc);
        qrxfSetReallocHook (realloc);
        qrxfSetFreeHook (release);
    }

    void TearDown() override
    {
        qrxfSetAllocHook (nullptr);
        qrxfSetReallocHook (nullptr);
        qrxfSetFreeHook (nullptr);
        ledger = nullptr;
        qrxfInit (-2);
        EXPECT_TRUE (live.empty()) << live.size() << " blocks leaked";
        EXPECT_TRUE (foreignFrees.empty()) << "freed memory the library never allocated";
    }

    static void* alloc (std::size_t size, std::size_t alignment)
    {
        if (ledger->failAtCall >= 0 && ledger->numAllocs++ == ledger->failAtCall)
            return nullptr;

        void* p = nullptr;

        if (posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size + 1) != 0)
            return nullptr;

        ledger->live.insert (p);
        return p;
    }

    static void* realloc (void*, std::size_t, std::size_t) { return nullptr; } // buffers never resize

    static void release (void* p)
    {
        if (ledger->live.erase (p) == 0)
            ledger->foreignFrees.push_back (p);
        else
            std::free (p);
    }

    static CTBufferTest* ledger;
    std::set<void*> live;
    std::vector<void*> foreignFrees;
    int failAtCall = -1;
    int numAllocs = 0;
};

CTBufferTest* CTBufferTest::ledger = nullptr;

/** Two outside channels and their pointer array, as a caller hands them to a view. */
struct OutsideChannels
{
    float left[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float right[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
    float* pointers[2] = {left, right};
};

//==============================================================================
TEST_F (CTBufferTest, AllocatedChannelsAreZeroedAndAlignedForEveryLevel)
{
    for (auto level : {0, 3, 6})
    {
        qrxfInit (-2);
        qrxfInit (level);
        const auto alignment = qrxfGetLevel() == 6 ? 32u : qrxfGetLevel() >= 3 ? 16u
                                                                               : 4u;

        // Leave non-zero samples behind in memory the next buffer is likely to reuse.
        {
            CTBuffer<float> dirty (2, 1024, false);

            for (int ch = 0; ch < 2; ++ch)
                std::fill (dirty.getChannel (ch), dirty.getChannel (ch) + 1024, 1.0f);
        }

        CTBuffer<float> buffer (2, 1024, true);
        ASSERT_EQ (buffer.getNumChannels(), 2);
        ASSERT_EQ (buffer.getNumFrames(), 1024);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (buffer.getChannel (ch)) % alignment, 0u) << "level " << level;

            for (int i = 0; i < 1024; ++i)
                ASSERT_EQ (buffer.getChannel (ch)[i], 0.0f);
        }
    }
}

TEST_F (CTBufferTest, IntChannelsAreAlwaysZeroed)
{
    // Fill the allocator with non-zero garbage first, then reuse its memory.
    {
        CTBuffer<int> dirty (1, 4096);
        std::memset (dirty.getChannel (0), 0xab, 4096 * sizeof (int));
    }

    CTBuffer<int> buffer;
    buffer.allocate (3, 4096);

    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (buffer.getChannel (ch)[i], 0);
}

TEST_F (CTBufferTest, ReallocatingAndReleasingFreeEverythingOwned)
{
    CTBuffer<float> buffer (4, 100, false);
    buffer.allocate (2, 50, true);
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_EQ (live.size(), 4u) << "two channels and two pointer arrays";

    buffer.release();
    EXPECT_TRUE (live.empty());
    EXPECT_EQ (buffer.getChannels(), nullptr);
    EXPECT_EQ (buffer.getNumChannels(), 0);
    EXPECT_EQ (buffer.getNumFrames(), 0);

    buffer.release(); // releasing an empty buffer leaves it empty
    EXPECT_EQ (buffer.getChannels(), nullptr);

    buffer.allocate (0, 100); // no channels: stays empty and allocates nothing
    EXPECT_EQ (buffer.getChannels(), nullptr);
    EXPECT_TRUE (live.empty());
}

//==============================================================================
// A view never frees the arrays it was given, whatever ends it.
TEST_F (CTBufferTest, ViewsNeverFreeOutsideChannels)
{
    struct Ending
    {
        const char* name;
        void (*end) (CTBuffer<float>&);
    };

    const Ending endings[] = {
        {"destructor", [] (CTBuffer<float>&) {}},
        {"release", [] (CTBuffer<float>& b)
         { b.release(); }},
        {"allocate", [] (CTBuffer<float>& b)
         { b.allocate (1, 16, true); }},
        {"setView again", [] (CTBuffer<float>& b)
         {
             static float other[4] = {};
             static float* pointers[1] = {other};
             b.setView (pointers, 1, 4);
         }},
    };

    OutsideChannels outside;

    for (const auto& ending : endings)
    {
        {
            CTBuffer<float> view (outside.pointers, 2, 8);
            EXPECT_FALSE (view.ownsMemory());
            EXPECT_EQ (view.getChannel (1)[7], -8.0f);
            ending.end (view);
        }

        EXPECT_TRUE (foreignFrees.empty()) << ending.name;
        EXPECT_TRUE (live.empty()) << ending.name;
        EXPECT_EQ (outside.left[0], 1.0f) << ending.name;
    }
}

TEST_F (CTBufferTest, DetachHandsBackThePointerArray)
{
    OutsideChannels outside;
    CTBuffer<float> view;
    view.setView (outside.pointers, 2, 8);
    EXPECT_EQ (view.detach(), outside.pointers);
    EXPECT_EQ (view.getNumChannels(), 0);
    EXPECT_EQ (view.getChannels(), nullptr);

    // An owning buffer passes its channels on: the caller frees them.
    CTBuffer<float> owner (2, 8, true);
    owner.getChannel (1)[3] = 42.0f;
    auto** channels = owner.detach();
    EXPECT_EQ (owner.getChannels(), nullptr);
    EXPECT_EQ (live.size(), 3u) << "two channels and their pointer array stay alive";
    EXPECT_EQ (channels[1][3], 42.0f);

    qrxfFree (channels[0]);
    qrxfFree (channels[1]);
    qrxfFree (channels);
}

TEST_F (CTBufferTest, SetViewOnAnOwningBufferFreesWhatItOwned)
{
    OutsideChannels outside;
    CTBuffer<float> buffer (3, 64, true);
    buffer.setView (outside.pointers, 2, 8);

    EXPECT_EQ (live.size(), 1u) << "only the offset array of the view";
    EXPECT_EQ (buffer.getChannel (0), outside.left);
}

TEST_F (CTBufferTest, FailedAllocationLeavesAnEmptyBufferAndNoLeak)
{
    for (int failAt = 0; failAt < 4; ++failAt)
    {
        failAtCall = failAt;
        numAllocs = 0;
        CTBuffer<float> buffer;
        EXPECT_THROW (buffer.allocate (2, 32, true), std::bad_alloc) << "failing allocation " << failAt;
        EXPECT_EQ (buffer.getNumChannels(), 0);
        EXPECT_EQ (buffer.getChannels(), nullptr);
        EXPECT_TRUE (live.empty()) << "failing allocation " << failAt;
    }

    failAtCall = -1;
}

TEST_F (CTBufferTest, MovingPassesOwnershipOnce)
{
    CTBuffer<float> source (2, 16, true);
    auto* left = source.getChannel (0);

    CTBuffer<float> target (std::move (source));
    EXPECT_EQ (target.getChannel (0), left);
    EXPECT_EQ (source.getChannels(), nullptr);

    CTBuffer<float> other (1, 4, true);
    other = std::move (target);
    EXPECT_EQ (other.getChannel (0), left);
    EXPECT_EQ (live.size(), 4u);
}

//==============================================================================
TEST_F (CTBufferTest, OffsetPointersReuseOneArray)
{
    CTBuffer<float> buffer (3, 64, true);

    auto** at10 = buffer.getChannelPointersAt (10);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (at10[ch], buffer.getChannel (ch) + 10);

    const auto blocksBefore = live.size();
    auto** at20 = buffer.getChannelPointersAt (20);
    EXPECT_EQ (at20, at10);
    EXPECT_EQ (live.size(), blocksBefore);

    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (at10[ch], buffer.getChannel (ch) + 20);

    EXPECT_NE (at20, buffer.getChannels()) << "the channel array itself must not move";
    EXPECT_EQ (buffer.getChannel (1), buffer.getChannels()[1]);
}

TEST_F (CTBufferTest, ShiftChannelMovesTheTailToTheFront)
{
    struct Case
    {
        int amount;
        bool clearTail;
        std::vector<float> expected;
    };

    const Case cases[] = {
        {3, true, {4, 5, 6, 0, 0, 0}},
        {3, false, {4, 5, 6, 4, 5, 6}},
        {1, true, {2, 3, 4, 5, 6, 0}}, // overlapping move
        {0, true, {1, 2, 3, 4, 5, 6}},
        {6, true, {0, 0, 0, 0, 0, 0}},
        {9, true, {0, 0, 0, 0, 0, 0}}, // more than the channel holds
        {9, false, {1, 2, 3, 4, 5, 6}},
    };

    const float ramp[] = {1, 2, 3, 4, 5, 6};

    for (const auto& c : cases)
    {
        CTBuffer<float> buffer (2, 6, true);
        buffer.copyIntoChannel (ramp, 1, 0, 6);
        buffer.shiftChannel (1, c.amount, c.clearTail);

        EXPECT_EQ (std::vector<float> (buffer.getChannel (1), buffer.getChannel (1) + 6), c.expected)
            << "amount " << c.amount << " clearTail " << c.clearTail;
        EXPECT_EQ (buffer.getChannel (0)[5], 0.0f) << "other channel untouched";
    }
}

TEST_F (CTBufferTest, CopyAndClearTouchOnlyTheirRange)
{
    CTBuffer<int> source (2, 8);
    CTBuffer<int> target (2, 8);
    const int values[] = {1, 2, 3, 4, 5, 6, 7, 8};
    source.copyIntoChannel (values, 1, 0, 8);
    target.copyIntoChannel (values, 0, 5, 3); // lands on samples 5 .. 7

    EXPECT_EQ (std::vector<int> (target.getChannel (0), target.getChannel (0) + 8),
               (std::vector<int>{0, 0, 0, 0, 0, 1, 2, 3}));

    target.copyChannel (source, 1, 5);
    EXPECT_EQ (std::vector<int> (target.getChannel (1), target.getChannel (1) + 8),
               (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0}));

    source.clearChannelRange (1, 2, 6);
    EXPECT_EQ (std::vector<int> (source.getChannel (1), source.getChannel (1) + 8),
               (std::vector<int>{1, 2, 0, 0, 0, 0, 7, 8}));

    source.clearChannelRange (1, 4, 4); // empty range
    EXPECT_EQ (source.getChannel (1)[6], 7);
}
} // namespace
