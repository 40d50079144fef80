// The gated block meter, its weights and set-up, the loudness conversions and the sorted
// block index that the gated statistics read.

#include "dsp/CIntegratedLoudnessMeter.h"
#include "dsp/LoudnessBlockIndex.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"
#include "tests/dsp/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <random>
#include <vector>

namespace
{
using qMetering::loudnessFloor;
using qMetering::loudnessFromPower;
using qMetering::powerFromLoudness;

class TestMeter : public qMetering::CIntegratedLoudnessMeter
{
public:
    int resets = 0;

protected:
    void onReset() noexcept override { ++resets; }
};

//==============================================================================
TEST (LoudnessConversions, FloorAndRoundTrip)
{
    EXPECT_EQ (loudnessFromPower (0.0f), loudnessFloor);
    EXPECT_NEAR (loudnessFloor, -379.98883f, 1e-4f);

    for (const float lufs : {-70.0f, -23.0f, -0.691f, 0.0f, 10.0f})
    {
        SCOPED_TRACE (lufs);
        // Float exp and log: a few float ulps of the power, far below 1e-4 LU.
        EXPECT_NEAR (loudnessFromPower (powerFromLoudness (lufs)), lufs, 1e-4f);
    }

    EXPECT_FLOAT_EQ (powerFromLoudness (-0.691f), 1.0f);
}

//==============================================================================
struct WeightCase
{
    int numChannels;
    std::vector<float> expected;
};

TEST (CIntegratedLoudnessMeter, DefaultWeightsFollowChannelCount)
{
    constexpr float s = 1.4125376f; // +1.5 dB
    const WeightCase cases[] = {
        {1, {1}},
        {2, {1, 1}},
        {4, {1, 1, 1, s}},
        {5, {1, 1, 1, s, s}},
        {6, {1, 1, 1, 0, s, s}},
        {8, {1, 1, 1, 0, s, s, s, s}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numChannels);
        qMetering::CWindowedLoudnessMeter meter;
        ASSERT_EQ (meter.init (48000, c.numChannels, 400.0f, 512), qrxf::resultOk);
        const std::vector<float> weights (meter.getChannelWeights(), meter.getChannelWeights() + c.numChannels);
        EXPECT_EQ (weights, c.expected);
    }

    qMetering::CWindowedLoudnessMeter meter;
    ASSERT_EQ (meter.init (48000, 4, 400.0f, 512), qrxf::resultOk);
    const unsigned types[] = {0, 1, 2, 7};
    meter.setChannelTypes (types);
    const std::vector<float> weights (meter.getChannelWeights(), meter.getChannelWeights() + 4);
    EXPECT_EQ (weights, (std::vector<float>{1, s, 0, 1}));
}

// The sliding-window meter alone: calls longer than its block size are taken in pieces,
// and a full window of a -23 dBFS stereo tone reads -23 LUFS.
TEST (CIntegratedLoudnessMeter, WindowedMeterReadsToneLoudness)
{
    qMetering::CWindowedLoudnessMeter meter;
    ASSERT_EQ (meter.init (44100, 2, 400.0f, 1000), qrxf::resultOk);
    EXPECT_EQ (meter.getWindowLength(), 17640);
    EXPECT_EQ (meter.getPower(), 0.0f);
    EXPECT_EQ (meter.getLoudness(), loudnessFloor);

    const auto tone = testsignals::makeToneSequence (44100, 1000.0, testsignals::sameLevelSegments (2, {{1.0, -23.0}}));
    testsignals::feedInBlocks (tone, 6000, [&] (const float* const* p, int n)
                               { meter.process (p, n); });
    EXPECT_EQ (meter.getIntegrator()->getFill(), 17640);
    // 1 kHz reads within 0.01 dB of the 997 Hz reference of the -0.691 offset.
    EXPECT_NEAR (meter.getLoudness(), -23.0f, 0.01f);

    meter.reset();
    EXPECT_EQ (meter.getLoudness(), loudnessFloor);
}

struct InitCase
{
    const char* name;
    int sampleRate;
    int numChannels;
    float windowMs;
    float overlap;
    int blockSize;
    int expected;
};

TEST (CIntegratedLoudnessMeter, InitRejectsBadSetUp)
{
    const InitCase cases[] = {
        {"65 channels", 48000, 65, 400.0f, 0.75f, 512, qrxf::resultInvalidChannelCount},
        {"no channel", 48000, 0, 400.0f, 0.75f, 512, qrxf::resultInvalidChannelCount},
        {"no sample rate", 0, 2, 400.0f, 0.75f, 512, qrxf::resultInvalidSampleRate},
        {"window under a sample", 48000, 2, 0.01f, 0.75f, 512, qrxf::resultInvalidArgument},
        {"hop of zero", 48000, 2, 400.0f, 1.0f, 512, qrxf::resultInvalidArgument},
        {"no block size", 48000, 2, 400.0f, 0.75f, 0, qrxf::resultInvalidArgument},
        {"valid", 48000, 64, 400.0f, 0.75f, 512, qrxf::resultOk},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestMeter meter;
        EXPECT_EQ (meter.init (c.sampleRate, c.numChannels, c.windowMs, c.overlap, 1000000, c.blockSize), c.expected);
    }
}

TEST (CIntegratedLoudnessMeter, WindowHopAndCapacity)
{
    TestMeter meter;
    ASSERT_EQ (meter.init (48000, 2, 400.0f, 0.75f, 4147200000ull, 4096), qrxf::resultOk);
    EXPECT_EQ (meter.getWindowLength(), 19200);
    EXPECT_EQ (meter.getHopSize(), 4800);
    EXPECT_EQ (meter.getBlockCapacity(), 863997); // one day of 100 ms hops after the first window

    TestMeter shortTerm;
    ASSERT_EQ (shortTerm.init (48000, 2, 3000.0f, 1.0f - 100.0f / 3000.0f, 48000, 4096), qrxf::resultOk);
    EXPECT_EQ (shortTerm.getWindowLength(), 144000);
    EXPECT_EQ (shortTerm.getHopSize(), 4800);
    EXPECT_EQ (shortTerm.getBlockCapacity(), 0); // the programme is shorter than a window

    const auto tone = testsignals::makeToneSequence (48000, 1000.0, testsignals::sameLevelSegments (2, {{4.0, -20.0}}));
    testsignals::feedInBlocks (tone, 4096, [&] (const float* const* p, int n)
                               { shortTerm.process (p, n); });
    EXPECT_EQ (shortTerm.getBlockCount(), 0);
    EXPECT_EQ (shortTerm.getMaxLoudness(), loudnessFloor);
}

// The first block after one window, then one per hop, however the calls are cut.
TEST (CIntegratedLoudnessMeter, BlockTiming)
{
    TestMeter meter;
    ASSERT_EQ (meter.init (48000, 1, 400.0f, 0.75f, 48000 * 60, 10000), qrxf::resultOk);
    std::vector<float> ones (10000, 0.5f);
    const float* channels[] = {ones.data()};

    const std::pair<int, int> steps[] = {{10000, 0}, {9199, 0}, {1, 1}, {10000, 3}, {4399, 3}, {1, 4}};

    for (const auto& [count, expectedBlocks] : steps)
    {
        meter.process (channels, count);
        EXPECT_EQ (meter.getBlockCount(), expectedBlocks);
    }
}

TEST (CIntegratedLoudnessMeter, StoppedMeterKeepsBlocksAndMaximum)
{
    TestMeter meter;
    ASSERT_EQ (meter.init (48000, 1, 400.0f, 0.75f, 48000 * 60, 4096), qrxf::resultOk);
    const auto quiet = testsignals::makeToneSequence (48000, 1000.0, {{1.0, {-30.0}}});
    const auto loud = testsignals::makeToneSequence (48000, 1000.0, {{1.0, {-10.0}}});
    auto feed = [&] (const testsignals::PlanarSignal& s)
    {
        testsignals::feedInBlocks (s, 4096, [&] (const float* const* p, int n)
                                   { meter.process (p, n); });
    };

    feed (quiet);
    const int blocks = meter.getBlockCount();
    const float maximum = meter.getMaxLoudness();
    EXPECT_NEAR (maximum, -33.0f, 0.1f); // mono sine: mean square is half the peak square

    meter.setRunning (false);
    feed (loud);
    EXPECT_EQ (meter.getBlockCount(), blocks);
    EXPECT_EQ (meter.getMaxLoudness(), maximum);
    EXPECT_NEAR (meter.getLoudness(), -13.0f, 0.1f); // the window still follows the signal

    meter.setRunning (true);
    feed (loud);
    EXPECT_GT (meter.getBlockCount(), blocks);
    EXPECT_NEAR (meter.getMaxLoudness(), -13.0f, 0.1f);

    // A requested reset happens in the next call: blocks and maximum go, the window
    // restarts and the next block is due one hop later.
    meter.requestReset();
    EXPECT_EQ (meter.resets, 0);
    meter.process (nullptr, 0);
    EXPECT_EQ (meter.resets, 1);
    EXPECT_EQ (meter.getBlockCount(), 0);
    EXPECT_EQ (meter.getMaxLoudness(), loudnessFloor);
    std::vector<float> samples (4800, 0.1f);
    const float* channels[] = {samples.data()};
    meter.process (channels, 4800);
    EXPECT_EQ (meter.getBlockCount(), 1);
}

TEST (CIntegratedLoudnessMeter, GatedLoudnessAndBlockSelection)
{
    TestMeter meter;
    ASSERT_EQ (meter.init (48000, 2, 400.0f, 0.75f, 48000 * 60, 4096), qrxf::resultOk);
    const auto tone = testsignals::makeToneSequence (48000, 1000.0, testsignals::sameLevelSegments (2, {{2.0, -40.0}, {2.0, -20.0}}));
    testsignals::feedInBlocks (tone, 4096, [&] (const float* const* p, int n)
                               { meter.process (p, n); });

    const int count = meter.getBlockCount();
    int passed = -1;
    EXPECT_EQ (meter.getGatedLoudness (-10.0f, -70.0f, &count, &passed), -10.0f);
    EXPECT_EQ (passed, 0);

    // Above -30 LUFS: the 17 blocks wholly in the -20 part and the three that hold 1/4, 2/4
    // and 3/4 of it. The -40 part adds about 0.004 dB and the K-weighting gain at 1 kHz is
    // a few thousandths of a dB above its 997 Hz value, hence 0.02.
    const double expected = -20.0 + 10.0 * std::log10 ((17.0 + 0.25 + 0.5 + 0.75) / 20.0);
    EXPECT_NEAR (meter.getGatedLoudness (-30.0f, -70.0f, &count, &passed), expected, 0.02);
    EXPECT_EQ (passed, 20);

    qMetering::Vector<float> scratch;
    scratch.resize (count);
    qMetering::Vector<float>::Section section;
    meter.selectBlocksAbove (section, scratch, -30.0f);
    EXPECT_EQ (section.getSize(), passed);

    for (int i = 0; i < section.getSize(); ++i)
        EXPECT_GT (section[i], powerFromLoudness (-30.0f));
}

//==============================================================================
// The sorted index against sorting everything, over many leaf splits and with ties.
TEST (LoudnessBlockIndex, MatchesFullSortAfterEveryInsert)
{
    qMetering::LoudnessBlockIndex index;
    index.allocate (6000);
    std::mt19937 random (42u);
    std::uniform_int_distribution<int> level (0, 400); // coarse values: many ties
    std::vector<float> all;

    for (int i = 0; i < 6000; ++i)
    {
        const float value = std::pow (10.0f, static_cast<float> (level (random)) / 100.0f - 5.0f);
        index.insert (value);
        all.push_back (value);

        if (i % 97 != 0 && i != 5999)
            continue;

        auto sorted = all;
        std::sort (sorted.begin(), sorted.end());
        ASSERT_EQ (index.size(), static_cast<int> (sorted.size()));

        for (const int k : {0, static_cast<int> (sorted.size()) / 10, static_cast<int> (sorted.size()) - 1})
            ASSERT_EQ (index.select (k), sorted[static_cast<std::size_t> (k)]);

        const float threshold = sorted[sorted.size() / 3];
        const auto atMost = std::upper_bound (sorted.begin(), sorted.end(), threshold) - sorted.begin();
        ASSERT_EQ (index.countAtMost (threshold), atMost);

        double above = 0.0;
        for (auto it = sorted.begin() + atMost; it != sorted.end(); ++it)
            above += *it;
        // Sums in another order: double rounding over at most 6000 terms.
        ASSERT_NEAR (index.sumAbove (threshold), above, above * 1e-12);
    }

    index.insert (1.0f); // full: ignored
    EXPECT_EQ (index.size(), 6000);
    index.clear();
    EXPECT_EQ (index.size(), 0);
    EXPECT_EQ (index.countAtMost (1e9f), 0);
    EXPECT_EQ (index.sumAbove (0.0f), 0.0);
}

// Grown step by step while values come (as a meter's store grows with a programme longer
// than its header said), the index answers as one made for them all; a growth that finds no
// memory leaves it as it was, still usable.
TEST (LoudnessBlockIndex, GrowsKeepingItsValues)
{
    qMetering::LoudnessBlockIndex index;
    index.allocate (100);
    std::mt19937 random (7u);
    std::uniform_real_distribution<float> level (-7.0f, 0.0f);
    std::vector<float> all;

    const auto expectMatches = [&]
    {
        auto sorted = all;
        std::sort (sorted.begin(), sorted.end());
        ASSERT_EQ (index.size(), static_cast<int> (sorted.size()));

        for (const auto k : {std::size_t (0), sorted.size() / 2, sorted.size() - 1})
            ASSERT_EQ (index.select (static_cast<int> (k)), sorted[k]);

        const float threshold = sorted[sorted.size() / 4];
        const auto atMost = std::upper_bound (sorted.begin(), sorted.end(), threshold) - sorted.begin();
        ASSERT_EQ (index.countAtMost (threshold), atMost);
    };

    for (int i = 0; i < 6000; ++i)
    {
        if (index.size() == index.getCapacity())
        {
            // A refused growth first: the index stays as it is and keeps its values.
            qrxfSetAllocHook ([] (std::size_t, std::size_t) -> void*
                              { return nullptr; });
            EXPECT_THROW (index.reserve (index.getCapacity() * 4), std::bad_alloc);
            qrxfSetAllocHook (nullptr);
            ASSERT_EQ (index.getCapacity(), index.size());
            expectMatches();
            index.insert (1.0f); // full: ignored
            ASSERT_EQ (index.size(), static_cast<int> (all.size()));

            // Growths of one leaf's worth and of many leaves, in turn.
            index.reserve (index.getCapacity() + (i % 2 == 0 ? 37 : index.getCapacity()));
            expectMatches();
        }

        const float value = std::pow (10.0f, level (random));
        index.insert (value);
        all.push_back (value);
    }

    expectMatches();
    const auto capacity = index.getCapacity();
    index.reserve (capacity - 1); // smaller: nothing changes
    EXPECT_EQ (index.getCapacity(), capacity);
}
} // namespace
