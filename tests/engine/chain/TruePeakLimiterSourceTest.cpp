#include "engine/chain/TruePeakLimiterSource.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;

namespace
{
struct Run
{
    Signal output;
    int latency = 0;
};

Run limit (const Signal& input, double sampleRate, float thresholdDb, float attackMs, float releaseMs,
           const BlockSizes& sizes, int maxBlockSize = 4096, bool bypass = false)
{
    SignalProducer head (input);
    TruePeakLimiterSource limiter;
    limiter.setUpstream (&head);
    limiter.setParameters (thresholdDb, attackMs, releaseMs);
    limiter.setBypass (bypass);
    const auto mask = input.size() == 1 ? 4 : (1 << (int)input.size()) - 1;
    auto info = makeInfo (sampleRate, mask, maxBlockSize, (juce::int64)input[0].size());
    limiter.prepare (info);
    EXPECT_TRUE (limiter.getSetupResult().wasOk());
    Run run;
    run.latency = limiter.getOwnLatency();
    run.output = pullAll (limiter, (int)input.size(), maxBlockSize, sizes);
    return run;
}

struct LatencyCase
{
    double sampleRate;
    float attackMs;
    int lookAhead;
    int latency;
};

class TruePeakLimiterLatencyTest : public testing::TestWithParam<LatencyCase>
{
};

TEST_P (TruePeakLimiterLatencyTest, QuietSignalComesOutBitExactAfterTheReportedDelay)
{
    // -20 dBFS noise never reaches a 0 dBTP threshold, so the gain stays exactly 1.
    const auto& c = GetParam();
    const auto input = noise (2, 9000, 0.1f, 41);

    for (const unsigned seed : {1u, 2u})
    {
        const auto run = limit (input, c.sampleRate, 0.0f, c.attackMs, 150.0f, randomBlocks (1024, seed), 1024);
        EXPECT_EQ (run.latency, c.latency);

        for (size_t ch = 0; ch < input.size(); ++ch)
        {
            std::vector<float> expected ((size_t)c.latency, 0.0f);
            expected.insert (expected.end(), input[ch].begin(), input[ch].end());
            ASSERT_EQ (run.output[ch], expected) << "rate " << c.sampleRate << " seed " << seed;
        }
    }

    TruePeakLimiterSource::Limiter core;
    ASSERT_EQ (core.setup ((float)c.sampleRate, 1, 64), 0);
    core.setAttack (c.attackMs);
    EXPECT_EQ (core.getLookAhead(), c.lookAhead);
    EXPECT_NEAR (core.getLatencyInSeconds(), c.latency / c.sampleRate, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          TruePeakLimiterLatencyTest,
                          testing::Values (LatencyCase{48000.0, 1.0f, 48, 60}, // 48 look-ahead + 12 detector
                                           LatencyCase{44100.0, 1.0f, 45, 57}, // ceil (44.1)
                                           LatencyCase{22050.0, 1.0f, 23, 31}, // 6x oversampling: detector 8
                                           LatencyCase{48000.0, 0.0f, 0, 12},  // no look-ahead
                                           LatencyCase{96000.0, 5.0f, 480, 492}));

TEST (TruePeakLimiter, CoefficientsFollowTheRiseTimeFormula)
{
    TruePeakLimiterSource::Limiter core;
    ASSERT_EQ (core.setup (48000.0f, 2, 512), 0);
    core.setAttack (1.0f);
    core.setRelease (150.0f);
    // Values from 1 - exp (-ln 20 / (rate * T)); printed to 6 significant digits.
    EXPECT_NEAR (core.getAttackCoefficient(), 0.0605034, 5e-8);
    EXPECT_NEAR (core.getReleaseCoefficient(), 0.000415987, 5e-10);

    core.setThresholdDb (-1.0f);
    EXPECT_EQ (core.getThresholdLinear(), (double)0.8912509f); // 10^-0.05 rounded to float
}

TEST (TruePeakLimiter, ZeroTimesStayFiniteAndLongAttacksKeepThePreviousSetting)
{
    TruePeakLimiterSource::Limiter core;
    ASSERT_EQ (core.setup (48000.0f, 1, 256), 0);
    core.setAttack (2.0f);
    core.setAttack (1500.0f);
    EXPECT_EQ (core.getLookAhead(), 96);
    EXPECT_EQ (core.getAttackMs(), 2.0f);
    core.setAttack (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (core.getLookAhead(), 96);

    const auto input = noise (1, 20000, 1.0f, 42); // loud: the gain works all the time
    const auto run = limit (input, 48000.0, -6.0f, 0.0f, 0.0f, fixedBlocks (256), 256);

    for (const auto sample : run.output[0])
        ASSERT_TRUE (std::isfinite (sample));

    EXPECT_EQ (run.latency, 12);
    EXPECT_EQ (run.output[0].size(), input[0].size() + 12);
}

TEST (TruePeakLimiter, FullScaleSineIsHeldAtTheThreshold)
{
    const auto sampleRate = 48000.0;
    const auto input = sine (2, 48000, sampleRate, 997.0, 1.0f, 0.3);
    const auto run = limit (input, sampleRate, -1.0f, 1.0f, 150.0f, fixedBlocks (4096));
    ASSERT_EQ (run.output[0].size(), input[0].size() + 60);

    // Skip the attack (ten attack times after the delayed start), measure the rest.
    const auto measured = truePeakDb (run.output, sampleRate, 60 + 480);
    EXPECT_LE (measured, -0.95); // 0.05 dB: the detector's own estimate error between grid points
    EXPECT_GE (measured, -1.5);  // limited, not crushed
}

TEST (TruePeakLimiter, ClickIsLimitedWithGainFallingBeforeItArrives)
{
    const auto sampleRate = 48000.0;
    Signal input (1, std::vector<float> (4800, 0.0f));
    const size_t clickAt = 2000;
    input[0][clickAt] = 1.0f;

    const auto run = limit (input, sampleRate, -1.0f, 1.0f, 150.0f, fixedBlocks (512), 512);
    const auto clickOut = clickAt + 60;
    ASSERT_GT (run.output[0].size(), clickOut);

    // Output true peak: at most about -1 dBTP. The follower reaches 95 % of a step within
    // the attack and is scaled by 100/95; 0.05 dB covers the detector's grid estimate.
    EXPECT_LE (truePeakDb (run.output, sampleRate), -0.95);

    // With a constant floor under the click the gain is visible: untouched before the click
    // enters the look-ahead window, already reduced before the click itself comes out (the
    // follower needs about 33 of the 48 look-ahead samples to pass the threshold).
    Signal floored (1, std::vector<float> (4800, 0.01f));
    floored[0][clickAt] = 1.0f;
    const auto withFloor = limit (floored, sampleRate, -1.0f, 1.0f, 150.0f, fixedBlocks (512), 512);
    const auto& out = withFloor.output[0];
    EXPECT_EQ (out[clickOut - 49], 0.01f);
    EXPECT_LT (out[clickOut - 10], 0.01f);
    EXPECT_LE (out[clickOut], 0.92f);
}

TEST (TruePeakLimiter, OutputDoesNotDependOnTheBlockSplit)
{
    const auto input = noise (2, 30000, 1.0f, 43);
    const auto reference = limit (input, 44100.0, -3.0f, 5.0f, 50.0f, fixedBlocks (1000), 1000);

    for (const unsigned seed : {7u, 8u, 9u})
        EXPECT_EQ (limit (input, 44100.0, -3.0f, 5.0f, 50.0f, randomBlocks (1000, seed), 1000).output, reference.output);
}

TEST (TruePeakLimiter, BypassPassesBlocksUntouched)
{
    const auto input = noise (2, 5000, 1.0f, 44);
    const auto run = limit (input, 48000.0, -6.0f, 1.0f, 150.0f, randomBlocks (512, 3), 512, true);
    EXPECT_EQ (run.latency, 0);
    EXPECT_EQ (run.output, input);
}

TEST (TruePeakLimiter, SlidingMaximumMatchesTheNaiveWindow)
{
    std::mt19937 random (45);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);

    for (const auto lookAhead : {0, 1, 2, 5, 48, 200})
        for (const auto numOut : {1, 7, 64, 1000})
        {
            std::vector<float> window ((size_t)(numOut + lookAhead));

            for (auto& v : window)
                v = value (random);

            std::vector<float> expected ((size_t)numOut);

            for (int k = 0; k < numOut; ++k)
                expected[(size_t)k] = *std::max_element (window.begin() + k, window.begin() + k + lookAhead + 1);

            std::vector<float> prefix (window.size()), suffix (window.size());
            TruePeakLimiterSource::Limiter::slidingMax (window.data(), numOut, lookAhead, prefix.data(), suffix.data());
            ASSERT_EQ (std::vector<float> (window.begin(), window.begin() + numOut), expected) << lookAhead << " " << numOut;
        }
}

TEST (TruePeakLimiter, FailedSetUpIsReportedAndBlocksPassUnchanged)
{
    const auto input = noise (1, 100, 0.5f, 46);
    SignalProducer head (input);
    TruePeakLimiterSource limiter;
    limiter.setUpstream (&head);
    auto info = makeInfo (0.0, 4, 64, 100); // no sample rate
    limiter.prepare (info);
    EXPECT_TRUE (limiter.getSetupResult().failed());
    EXPECT_EQ (pullAll (limiter, 1, 64, fixedBlocks (64)), input);
}
} // namespace
