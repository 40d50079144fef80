#include "engine/chain/LoudnessMeterAndNormalizerSource.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;

namespace
{
struct CodeCase
{
    int mask;
    std::vector<unsigned> codes;
};

class LoudnessChannelCodesTest : public testing::TestWithParam<CodeCase>
{
};

TEST_P (LoudnessChannelCodesTest, LfeIsExcludedAndSurroundsAreWeighted)
{
    const auto& c = GetParam();
    EXPECT_EQ (LoudnessMeterAndNormalizerSource::channelTypeCodes (makeInfo (48000.0, c.mask, 512, 0)), c.codes);
}

INSTANTIATE_TEST_SUITE_P (Masks,
                          LoudnessChannelCodesTest,
                          testing::Values (CodeCase{63, {0, 0, 0, 2, 1, 1}},         // 5.1
                                           CodeCase{1599, {0, 0, 0, 2, 0, 0, 1, 1}}, // 7.1: sides are the surrounds
                                           CodeCase{51, {0, 0, 1, 1}},               // quad with back channels
                                           CodeCase{55, {0, 0, 0, 1, 1}},            // 5.1 without its LFE
                                           CodeCase{3, {0, 0}},
                                           CodeCase{0, {0}}));

/** Runs a signal through the device and releases it, as the worker's pass does. */
void measure (LoudnessMeterAndNormalizerSource& loudness, SignalProducer& head, int mask, const BlockSizes& sizes)
{
    loudness.setUpstream (&head);
    loudness.setGates (-70.0f, -10.0f, -20.0f);
    auto info = makeInfo (48000.0, mask, 4096, 0);
    loudness.prepare (info);
    ASSERT_TRUE (loudness.getSetupResult().wasOk());
    pullAll (loudness, info.getNumChannels(), 4096, sizes);
    loudness.release();
}

TEST (LoudnessMeterAndNormalizerSource, FiveOneToneMeasuresMinus23WithTheLfeExcluded)
{
    // 1 kHz in the five main channels at a level chosen for -23 LUFS:
    // -0.691 + 10 log10 ((3 + 2 * 1.41254) * a^2 / 2) + 0.691 (K-weighting gain at 1 kHz) = -23.
    const auto amplitude = (float)std::pow (10.0, (-23.0 - 10.0 * std::log10 (3.0 + 2.0 * 1.41254) + 10.0 * std::log10 (2.0)) / 20.0);
    const auto seconds = 10;
    auto signal = sine (6, 48000 * seconds, 48000.0, 1000.0, amplitude);

    for (const auto lfeAmplitude : {0.0f, 0.9f})
    {
        const auto lfe = sine (1, 48000 * seconds, 48000.0, 60.0, lfeAmplitude);
        signal[3] = lfe[0];
        SignalProducer head (signal);
        LoudnessMeterAndNormalizerSource loudness;
        measure (loudness, head, 63, randomBlocks (4096, 51));

        EXPECT_NEAR (loudness.getIntegratedLoudness(), -23.0, 0.02) // K-weighting at 1 kHz is +0.69 dB only to ~0.01 dB
            << "LFE amplitude " << lfeAmplitude;
        EXPECT_NEAR (loudness.getMaxMomentaryLoudness(), -23.0, 0.02);
        EXPECT_NEAR (loudness.getMaxShortTermLoudness(), -23.0, 0.02);
        EXPECT_NEAR (loudness.getLoudnessRange(), 0.0, 0.01); // a steady tone has no range
        // -24 LUFS asks for 1 dB less: 10^(-1/20) = 0.891.
        EXPECT_NEAR (loudness.gainForTarget (-24.0f), 0.891, 0.003);
    }
}

TEST (LoudnessMeterAndNormalizerSource, ReadingsFollowTheBlocksAndSetUpFailuresAreReported)
{
    LoudnessMeterAndNormalizerSource neverPrepared;
    EXPECT_EQ (neverPrepared.gainForTarget (-23.0f), 1.0f);
    EXPECT_EQ (neverPrepared.getIntegratedLoudness(), -std::numeric_limits<float>::max());

    SignalProducer head (sine (2, 48000, 48000.0, 1000.0, 0.1f));
    LoudnessMeterAndNormalizerSource loudness;
    loudness.setUpstream (&head);
    loudness.setGates (-70.0f, -10.0f, -20.0f);
    auto info = makeInfo (48000.0, 3, 4096, 48000);
    loudness.prepare (info);

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::AudioSourceChannelInfo first (&buffer, 0, 4096);
    loudness.produceBlock (first);
    EXPECT_EQ (loudness.getIntegratedLoudness(), -379.98883f); // no 400 ms block yet: the meter's floor

    pullAll (loudness, 2, 4096, fixedBlocks (4096));
    EXPECT_GT (loudness.getIntegratedLoudness(), -30.0f); // updated while running, before release
    EXPECT_EQ (loudness.gainForTarget (-23.0f), 1.0f);    // no gain while the measurement runs
    loudness.release();
    EXPECT_NE (loudness.gainForTarget (-23.0f), 1.0f);

    loudness.destroyNormaliser();
    EXPECT_EQ (loudness.gainForTarget (-23.0f), 1.0f);
    EXPECT_EQ (loudness.getIntegratedLoudness(), -std::numeric_limits<float>::max());

    auto badInfo = makeInfo (0.0, 3, 4096, 0);
    loudness.prepare (badInfo);
    EXPECT_TRUE (loudness.getSetupResult().failed());
    EXPECT_EQ (loudness.gainForTarget (-23.0f), 1.0f);
}
} // namespace
