// The EBU R128 meter with the histogram loudness range and the ATSC A/85 meter.

#include "dsp/CLoudnessEBUR128.h"
#include "dsp/CHistogramBasedLoudnessRangeMeter.h"
#include "dsp/CLoudnessATSCA85.h"
#include "dsp/CLoudnessEBUR128Normalize.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"
#include "tests/dsp/support/AllocationCounter.h"
#include "tests/dsp/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using qMetering::CLoudnessATSCA85;
using qMetering::CLoudnessEBUR128;
using qMetering::loudnessFloor;

constexpr int rate = 48000;
constexpr int blockSize = 4096;

struct EbuDeleter
{
    void operator() (CLoudnessEBUR128* p) const { CLoudnessEBUR128::destroy (&p); }
};
struct AtscDeleter
{
    void operator() (CLoudnessATSCA85* p) const { CLoudnessATSCA85::destroy (&p); }
};
struct NormalizerDeleter
{
    void operator() (CLoudnessNormalizeIf* p) const { qMetering::CLoudnessEBUR128Normalize::destroy (&p); }
};

std::unique_ptr<CLoudnessEBUR128, EbuDeleter> makeEbu (int numChannels = 2)
{
    CLoudnessEBUR128* meter = nullptr;
    EXPECT_EQ (CLoudnessEBUR128::createWithStandardGates (&meter, rate, numChannels, static_cast<std::uint64_t> (rate) * 3600, blockSize),
               qrxf::resultOk);
    return std::unique_ptr<CLoudnessEBUR128, EbuDeleter> (meter);
}

std::unique_ptr<CLoudnessNormalizeIf, NormalizerDeleter> makeNormalizer()
{
    CLoudnessNormalizeIf* meter = nullptr;
    EXPECT_EQ (qMetering::CLoudnessEBUR128Normalize::create (&meter, rate, 2, -70.0f, -10.0f, -20.0f,
                                                             static_cast<std::uint64_t> (rate) * 3600, blockSize),
               qrxf::resultOk);
    return std::unique_ptr<CLoudnessNormalizeIf, NormalizerDeleter> (meter);
}

std::unique_ptr<CLoudnessATSCA85, AtscDeleter> makeAtsc()
{
    CLoudnessATSCA85* meter = nullptr;
    EXPECT_EQ (CLoudnessATSCA85::create (&meter, rate, 2, blockSize), qrxf::resultOk);
    return std::unique_ptr<CLoudnessATSCA85, AtscDeleter> (meter);
}

void feed (CLoudnessIf& meter, const testsignals::PlanarSignal& signal)
{
    testsignals::feedInBlocks (signal, blockSize, [&] (const float* const* p, int n)
                               { meter.process (p, n); });
}

testsignals::PlanarSignal stereo (const std::vector<std::pair<double, double>>& secondsAndDbfs)
{
    return testsignals::makeToneSequence (rate, 1000.0, testsignals::sameLevelSegments (2, secondsAndDbfs));
}

//==============================================================================
struct RangeCase
{
    const char* name;
    std::vector<std::pair<double, double>> segments;
    float toleranceLu;
};

class CLoudnessEBUR128Range : public ::testing::TestWithParam<RangeCase>
{
};

// The histogram's range equals the sorted range of the normaliser, on the Tech 3342 cases and
// on a programme with a long passage below the relative gate (which a range taken over every
// block above the absolute gate would shrink).
TEST_P (CLoudnessEBUR128Range, MatchesTheNormalisersRange)
{
    const auto& c = GetParam();
    const auto signal = stereo (c.segments);
    auto meter = makeEbu();
    auto normalizer = makeNormalizer();
    meter->start();
    normalizer->start();
    feed (*meter, signal);
    feed (*normalizer, signal);

    float low = 0.0f, high = 0.0f, expectedLow = 0.0f, expectedHigh = 0.0f;
    const float range = meter->getLoudnessRangeLimits (&low, &high);
    const float expected = normalizer->getLoudnessRangeLimits (&expectedLow, &expectedHigh);
    EXPECT_NEAR (range, expected, c.toleranceLu);
    EXPECT_NEAR (low, expectedLow, c.toleranceLu);
    EXPECT_NEAR (high, expectedHigh, c.toleranceLu);

    EXPECT_NEAR (meter->calculateIntegratedLoudness(), normalizer->getIntegratedLoudness(), 1e-4f);
    EXPECT_FLOAT_EQ (meter->getIntegratedLoudness(), normalizer->getIntegratedLoudness());
}

std::vector<std::pair<double, double>> rampThenQuiet()
{
    // 20 s rising from -30 to -10 LUFS (a 1 kHz tone at -x dBFS reads about -x LUFS) in 0.25 s
    // steps, then 60 s at -55: below the relative gate of about -36.
    std::vector<std::pair<double, double>> segments;
    for (int i = 0; i < 80; ++i)
        segments.emplace_back (0.25, -30.0 + 20.0 * i / 79.0);
    segments.emplace_back (60.0, -55.0);
    return segments;
}

INSTANTIATE_TEST_SUITE_P (
    Programmes, CLoudnessEBUR128Range,
    ::testing::Values (
        // Bins are 0.001 LU wide: the percentiles agree to a bin or two.
        RangeCase{"Tech3342Case1", {{20.0, -20.0}, {20.0, -30.0}}, 0.01f},
        RangeCase{"Tech3342Case2", {{20.0, -20.0}, {20.0, -15.0}}, 0.01f},
        RangeCase{"Tech3342Case3", {{20.0, -40.0}, {20.0, -20.0}}, 0.01f},
        RangeCase{"Tech3342Case4", {{20.0, -50.0}, {20.0, -35.0}, {20.0, -20.0}, {20.0, -35.0}, {20.0, -50.0}}, 0.01f},
        // The percentile ranks are taken from a float count in both: neighbouring blocks of
        // the ramp differ by about 0.1 LU, so one rank apart is the most they may differ.
        RangeCase{"RampThenBelowRelativeGate", rampThenQuiet(), 0.2f}),
    [] (const auto& testInfo)
    { return std::string (testInfo.param.name); });

TEST (CLoudnessEBUR128, RampRangeIsNotShrunkByQuietPassages)
{
    auto meter = makeEbu();
    meter->start();
    feed (*meter, stereo (rampThenQuiet()));
    // The short-term blocks of the ramp span about 18 LU; a population that counted the
    // quiet blocks would give about half of that.
    EXPECT_GT (meter->getLoudnessRange(), 14.0f);
}

TEST (CLoudnessEBUR128, SteadySignalHasNoRange)
{
    auto meter = makeEbu();
    meter->start();
    feed (*meter, stereo ({{10.0, -23.0}}));
    float low = 0.0f, high = 0.0f;
    EXPECT_FLOAT_EQ (meter->getLoudnessRangeLimits (&low, &high), 0.0f);
    EXPECT_NEAR (low, -23.0f, 0.05f);
    EXPECT_GT (meter->getRangeBlockCount(), 60);
}

// Directly on the histogram: a block at -95 LUFS lies below its base and is left out; one at
// +95 LUFS sets the overflow flag.
TEST (CHistogramBasedLoudnessRangeMeter, BlocksOutsideTheHistogram)
{
    struct Case
    {
        float loudness;
        bool overflow;
    };

    for (const auto c : {Case{-95.0f, false}, Case{95.0f, true}, Case{-23.0f, false}})
    {
        qMetering::CHistogramBasedLoudnessRangeMeter meter;
        // One channel, 20 ms blocks (20 periods of the tone); the weight sets the level.
        ASSERT_EQ (meter.init (rate, 1, -70.0f, -20.0f, rate, 1024, 3, 20.0f, 20.0f), qrxf::resultOk);
        const float weight = qMetering::powerFromLoudness (c.loudness);
        meter.setChannelWeights (&weight);

        // A K-weighted 1 kHz tone of mean square 1 gives a block of about L (1); feed it long
        // enough to settle the filter, each block then carries about the loudness asked for.
        std::vector<float> tone (48000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float> (std::sqrt (2.0) * std::sin (6.283185307179586 * 1000.0 * static_cast<double> (i) / rate));
        const float* p[] = {tone.data()};
        meter.process (p, 48000);

        EXPECT_EQ (meter.hasOverflow(), c.overflow) << c.loudness;
        std::uint32_t counted = 0;
        for (int j = 0; j < meter.getNumBins(); ++j)
            counted += meter.getBinCount (j);
        EXPECT_EQ (counted > 0, c.loudness > -90.0f && c.loudness < 90.0f) << c.loudness;
    }
}

TEST (CLoudnessEBUR128, DestroyChecksTheClass)
{
    auto atsc = makeAtsc();
    CLoudnessIf* asInterface = atsc.get();
    EXPECT_EQ (CLoudnessEBUR128::destroy (&asInterface), qrxf::resultInvalidArgument);
    EXPECT_EQ (asInterface, atsc.get());

    CLoudnessEBUR128* meter = nullptr;
    ASSERT_EQ (CLoudnessEBUR128::createWithStandardGates (&meter, rate, 2, rate * 10, blockSize), qrxf::resultOk);
    CLoudnessIf* ebu = meter;
    EXPECT_EQ (CLoudnessEBUR128::destroy (&ebu), qrxf::resultOk);
    EXPECT_EQ (ebu, nullptr);

    CLoudnessEBUR128* none = reinterpret_cast<CLoudnessEBUR128*> (0x1);
    EXPECT_EQ (CLoudnessEBUR128::create (&none, 0, 2, -70.0f, -10.0f, -20.0f, 100, 10), qrxf::resultInvalidArgument);
    EXPECT_EQ (none, nullptr);
    EXPECT_EQ (CLoudnessEBUR128::create (&none, rate, 65, -70.0f, -10.0f, -20.0f, 100000, 10), qrxf::resultInvalidChannelCount);
}

//==============================================================================
TEST (CLoudnessATSCA85, SineReadsItsLoudness)
{
    auto meter = makeAtsc();
    EXPECT_FLOAT_EQ (meter->getIntegratedLoudness(), loudnessFloor) << "before start";
    meter->start();
    feed (*meter, stereo ({{10.0, -23.0}}));
    // BS.1770: a 1 kHz stereo sine at -23 dBFS peak reads -23.0 LUFS (K-weighting +0.691 dB
    // at 997 Hz offsets the -0.691); the filter's start-up transient costs < 0.01 LU.
    EXPECT_NEAR (meter->getIntegratedLoudness(), -23.0f, 0.05f);
    EXPECT_NEAR (meter->getShortTermLoudness(), -23.0f, 0.05f);
    EXPECT_NEAR (meter->getMaxShortTermLoudness(), -23.0f, 0.05f);
    EXPECT_FLOAT_EQ (meter->getMomentaryLoudness(), loudnessFloor);
    EXPECT_FLOAT_EQ (meter->getLoudnessRange(), loudnessFloor);
}

// Samples fed while stopped do not count: the programme loudness is the mean of what was
// measured.
TEST (CLoudnessATSCA85, OnlyMeasuredSamplesCount)
{
    auto meter = makeAtsc();
    const auto tone = stereo ({{10.0, -23.0}});
    feed (*meter, tone);
    EXPECT_FLOAT_EQ (meter->getIntegratedLoudness(), loudnessFloor);
    meter->start();
    feed (*meter, tone);
    EXPECT_NEAR (meter->getIntegratedLoudness(), -23.0f, 0.05f);
    meter->stop();
    feed (*meter, tone);
    EXPECT_NEAR (meter->getIntegratedLoudness(), -23.0f, 0.05f);
    EXPECT_FALSE (meter->isRunning());

    meter->reset();
    EXPECT_FLOAT_EQ (meter->getIntegratedLoudness(), loudnessFloor);
    EXPECT_FLOAT_EQ (meter->getMaxShortTermLoudness(), loudnessFloor);
}

// restart begins a new programme and a new short-term window but keeps the maximum
// short-term loudness (only reset clears it) and whether the meter runs.
TEST (CLoudnessATSCA85, RestartKeepsTheMaximumAndTheRunningState)
{
    for (const bool running : {true, false})
    {
        SCOPED_TRACE (running ? "running" : "stopped");
        auto meter = makeAtsc();
        meter->start();
        feed (*meter, stereo ({{5.0, -20.0}}));
        const float maximum = meter->getMaxShortTermLoudness();
        ASSERT_GT (maximum, -30.0f);
        if (!running)
            meter->stop();

        meter->restart();
        EXPECT_FLOAT_EQ (meter->getMaxShortTermLoudness(), maximum);
        EXPECT_FLOAT_EQ (meter->getIntegratedLoudness(), loudnessFloor);
        EXPECT_LT (meter->getShortTermLoudness(), -100.0f) << "the short-term window is empty";
        EXPECT_EQ (meter->isRunning(), running);

        // A quieter programme afterwards leaves the maximum of the louder one.
        meter->start();
        feed (*meter, stereo ({{5.0, -40.0}}));
        EXPECT_FLOAT_EQ (meter->getMaxShortTermLoudness(), maximum);
        EXPECT_NEAR (meter->getIntegratedLoudness(), -40.0f, 0.05f);

        meter->reset();
        EXPECT_FLOAT_EQ (meter->getMaxShortTermLoudness(), loudnessFloor);
    }
}

TEST (CLoudnessATSCA85, ProcessAndReadingsDoNotAllocate)
{
    auto atsc = makeAtsc();
    auto ebu = makeEbu();
    atsc->start();
    ebu->start();
    const auto noise = testsignals::makeNoise (2, rate * 6, 0.3f, 11u);
    const auto bytes = qrxfGetAllocatedBytes();
    float sink = 0.0f;
    {
        testsupport::ScopedAllocationCount count;
        for (auto* meter : {static_cast<CLoudnessIf*> (atsc.get()), static_cast<CLoudnessIf*> (ebu.get())})
        {
            for (int done = 0; done + 1000 <= noise.getNumFrames(); done += 1000)
            {
                // Pointers made here: the signal helper's own vectors would count.
                const float* p[] = {noise.channels[0].data() + done, noise.channels[1].data() + done};
                meter->process (p, 1000);
                float low, high;
                sink += meter->calculateIntegratedLoudness() + meter->getLoudnessRangeLimits (&low, &high) + meter->getMaxShortTermLoudness() + meter->getMaxMomentaryLoudness() + meter->getShortTermLoudness() + meter->getMomentaryLoudness();
            }
        }
        EXPECT_EQ (count.get(), 0);
    }
    EXPECT_EQ (qrxfGetAllocatedBytes(), bytes);
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace
