// Conformance of the EBU R128 meter with EBU Tech 3341 (loudness) and Tech 3342
// (loudness range), using the standards' synthetic signals generated here.

#include "dsp/CLoudnessEBUR128Normalize.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/ResultCodes.h"
#include "tests/dsp/support/Signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using testsignals::silent;

// Tech 3341 and 3342 state +-0.1 LU for the synthetic loudness cases. The range cases
// allow +-1 LU, but this meter's nearest-rank percentiles land within 0.1 LU of the
// nominal range on these signals, so a wider tolerance would hide a fault.
constexpr float toleranceLu = 0.1f;
constexpr int blockSize = 4096;
constexpr double toneHz = 1000.0;

struct MeterDeleter
{
    void operator() (CLoudnessNormalizeIf* p) const { qMetering::CLoudnessEBUR128Normalize::destroy (&p); }
};
using MeterPtr = std::unique_ptr<CLoudnessNormalizeIf, MeterDeleter>;

MeterPtr makeMeter (int sampleRate, int numChannels)
{
    CLoudnessNormalizeIf* meter = nullptr;
    const int result = qMetering::CLoudnessEBUR128Normalize::create (&meter, sampleRate, numChannels, -70.0f, -10.0f, -20.0f,
                                                                     static_cast<std::uint64_t> (sampleRate) * 3600, blockSize);
    EXPECT_EQ (result, qrxf::resultOk);
    return MeterPtr (meter);
}

MeterPtr measure (int sampleRate, const testsignals::PlanarSignal& signal)
{
    auto meter = makeMeter (sampleRate, signal.getNumChannels());

    if (meter == nullptr)
        return meter;

    meter->start();
    testsignals::feedInBlocks (signal, blockSize, [&] (const float* const* p, int n)
                               { meter->process (p, n); });
    meter->stop();
    return meter;
}

std::vector<testsignals::ToneSegment> stereo (const std::vector<std::pair<double, double>>& secondsAndDbfs)
{
    return testsignals::sameLevelSegments (2, secondsAndDbfs);
}

struct CaseName
{
    template <typename Case>
    std::string operator() (const ::testing::TestParamInfo<Case>& p) const
    {
        return p.param.name;
    }
};

//==============================================================================
struct IntegratedCase
{
    std::string name;
    int sampleRate;
    std::vector<testsignals::ToneSegment> segments;
    float expectedLufs;
};

class Tech3341Integrated : public ::testing::TestWithParam<IntegratedCase>
{
};

TEST_P (Tech3341Integrated, IntegratedLoudnessWithinTolerance)
{
    const auto& c = GetParam();
    const auto meter = measure (c.sampleRate, testsignals::makeToneSequence (c.sampleRate, toneHz, c.segments));
    ASSERT_NE (meter, nullptr);
    EXPECT_NEAR (meter->getIntegratedLoudness(), c.expectedLufs, toleranceLu);
}

const std::vector<double> surround51{-28.0, -28.0, -24.0, silent, -30.0, -30.0};

INSTANTIATE_TEST_SUITE_P (
    Cases, Tech3341Integrated,
    ::testing::Values (
        IntegratedCase{"Case1_Minus23", 48000, stereo ({{20.0, -23.0}}), -23.0f},
        IntegratedCase{"Case2_Minus33", 48000, stereo ({{20.0, -33.0}}), -33.0f},
        IntegratedCase{"Case3_RelativeGate", 48000, stereo ({{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}), -23.0f},
        IntegratedCase{"Case4_AbsoluteGate", 48000,
                       stereo ({{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}}), -23.0f},
        IntegratedCase{"Case5_LoudMiddle", 48000, stereo ({{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}}), -23.0f},
        IntegratedCase{"Case6_Surround51", 48000, {{20.0, surround51}}, -23.0f},
        IntegratedCase{"Case1_At44100", 44100, stereo ({{20.0, -23.0}}), -23.0f},
        IntegratedCase{"Case1_At96000", 96000, stereo ({{20.0, -23.0}}), -23.0f}),
    CaseName{});

//==============================================================================
// A steady tone reads its level in every measure.
TEST (Tech3341Steady, MomentaryShortTermAndMaximaOfSteadyTone)
{
    for (const int rate : {44100, 48000, 96000})
    {
        SCOPED_TRACE (rate);
        const auto meter = measure (rate, testsignals::makeToneSequence (rate, toneHz, stereo ({{20.0, -23.0}})));
        ASSERT_NE (meter, nullptr);
        EXPECT_NEAR (meter->getMomentaryLoudness(), -23.0f, toleranceLu);
        EXPECT_NEAR (meter->getShortTermLoudness(), -23.0f, toleranceLu);
        EXPECT_NEAR (meter->getMaxMomentaryLoudness(), -23.0f, toleranceLu);
        EXPECT_NEAR (meter->getMaxShortTermLoudness(), -23.0f, toleranceLu);
    }
}

// Case 9: 1.34 s at -20 dBFS and 1.66 s at -30 dBFS, five times; every full 3 s window
// holds the same energy, so the short-term loudness stays at -23.
// Case 12: 0.18 s at -20 dBFS and 0.22 s at -30 dBFS for 20 s; every 400 ms window reads -23.
TEST (Tech3341Maxima, AlternatingTonesReadTheirWindowLoudness)
{
    std::vector<std::pair<double, double>> case9, case12;

    for (int i = 0; i < 5; ++i)
    {
        case9.push_back ({1.34, -20.0});
        case9.push_back ({1.66, -30.0});
    }

    for (int i = 0; i < 50; ++i)
    {
        case12.push_back ({0.18, -20.0});
        case12.push_back ({0.22, -30.0});
    }

    const auto meter9 = measure (48000, testsignals::makeToneSequence (48000, toneHz, stereo (case9)));
    const auto meter12 = measure (48000, testsignals::makeToneSequence (48000, toneHz, stereo (case12)));
    ASSERT_NE (meter9, nullptr);
    ASSERT_NE (meter12, nullptr);
    EXPECT_NEAR (meter9->getMaxShortTermLoudness(), -23.0f, toleranceLu);
    EXPECT_NEAR (meter12->getMaxMomentaryLoudness(), -23.0f, toleranceLu);
}

// Cases 10 and 13: a burst exactly one window long after i steps of silence. Only a
// window that lines up with the burst reads -23, so the maximum must be taken at every
// sample, not only at the 100 ms block hops.
struct BurstCase
{
    std::string name;
    double burstSeconds;
    double silenceStepSeconds;
    bool shortTerm;
};

class Tech3341Bursts : public ::testing::TestWithParam<BurstCase>
{
};

TEST_P (Tech3341Bursts, MaximumOfOneWindowBurstAtEveryOffset)
{
    const auto& c = GetParam();

    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        const auto signal = testsignals::makeToneSequence (
            48000, toneHz, stereo ({{1.0 + i * c.silenceStepSeconds, silent}, {c.burstSeconds, -23.0}, {1.0, silent}}));
        const auto meter = measure (48000, signal);
        ASSERT_NE (meter, nullptr);
        EXPECT_NEAR (c.shortTerm ? meter->getMaxShortTermLoudness() : meter->getMaxMomentaryLoudness(), -23.0f, toleranceLu);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, Tech3341Bursts,
                          ::testing::Values (BurstCase{"Case10_ShortTerm", 3.0, 0.15, true},
                                             BurstCase{"Case13_Momentary", 0.4, 0.02, false}),
                          CaseName{});

//==============================================================================
struct RangeCase
{
    std::string name;
    std::vector<std::pair<double, double>> secondsAndDbfs;
    float expectedLu;
};

class Tech3342Range : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P (Tech3342Range, LoudnessRangeWithinTolerance)
{
    const auto& c = GetParam();
    const auto meter = measure (48000, testsignals::makeToneSequence (48000, toneHz, stereo (c.secondsAndDbfs)));
    ASSERT_NE (meter, nullptr);
    EXPECT_NEAR (meter->getLoudnessRange(), c.expectedLu, toleranceLu);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, Tech3342Range,
    ::testing::Values (RangeCase{"Case1", {{20.0, -20.0}, {20.0, -30.0}}, 10.0f},
                       RangeCase{"Case2", {{20.0, -20.0}, {20.0, -15.0}}, 5.0f},
                       RangeCase{"Case3", {{20.0, -40.0}, {20.0, -20.0}}, 20.0f},
                       RangeCase{"Case4", {{20.0, -50.0}, {20.0, -35.0}, {20.0, -20.0}, {20.0, -35.0}, {20.0, -50.0}}, 15.0f}),
    CaseName{});

// A quiet programme puts the relative gate below -70 LUFS. Blocks under the absolute
// gate must still be left out of the range (Tech 3342 applies both gates): the -72 dBFS
// half is gated away and only the fade of the 3 s window remains, well under 2 LU.
// Counting the -72 half would give 17 LU.
TEST (Tech3342Range, QuietProgrammeKeepsAbsoluteGate)
{
    const auto meter = measure (48000, testsignals::makeToneSequence (48000, toneHz, stereo ({{20.0, -55.0}, {20.0, -72.0}})));
    ASSERT_NE (meter, nullptr);
    float low = 0.0f, high = 0.0f;
    const float range = meter->getLoudnessRangeLimits (&low, &high);
    EXPECT_GE (range, 0.0f);
    EXPECT_LT (range, 2.0f);
    EXPECT_GT (low, -70.0f);
    EXPECT_NEAR (high, -55.0f, toleranceLu);
}
} // namespace
