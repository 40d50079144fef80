#include "engine/chain/AmplifierSource.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
struct GainCase
{
    float gain;
    bool bypass;
    float expectedFactor;
};

class AmplifierSourceGainTest : public testing::TestWithParam<GainCase>
{
};

TEST_P (AmplifierSourceGainTest, ScalesEveryChannel)
{
    const auto& c = GetParam();
    const auto input = noise (3, 1000, 0.5f, 7);
    SignalProducer head (input);
    AmplifierSource amplifier;
    amplifier.setUpstream (&head);
    amplifier.setGain (c.gain);
    amplifier.setBypass (c.bypass);

    auto info = makeInfo (48000.0, 7, 256, 1000);
    amplifier.prepare (info);
    const auto out = pullAll (amplifier, 3, 256, randomBlocks (256, 11));

    ASSERT_EQ (out.size(), input.size());

    for (size_t ch = 0; ch < input.size(); ++ch)
    {
        ASSERT_EQ (out[ch].size(), input[ch].size());

        for (size_t i = 0; i < input[ch].size(); ++i)
            ASSERT_EQ (out[ch][i], input[ch][i] * c.expectedFactor) << ch << " " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Gains,
                          AmplifierSourceGainTest,
                          testing::Values (GainCase{1.0f, false, 1.0f},
                                           GainCase{2.0f, false, 2.0f},
                                           GainCase{0.25f, false, 0.25f},
                                           GainCase{0.0f, false, 0.0f},
                                           GainCase{2.0f, true, 1.0f}));

TEST (AmplifierSource, LeavesABufferFlaggedClearAlone)
{
    AmplifierSource amplifier; // no upstream: the block stays as handed in
    amplifier.setGain (3.0f);
    juce::AudioBuffer<float> buffer (2, 8);
    buffer.clear();
    juce::AudioSourceChannelInfo block (&buffer, 0, 8);
    amplifier.produceBlock (block);
    EXPECT_TRUE (buffer.hasBeenCleared());
    EXPECT_FALSE (amplifier.hasMoreData());
}
} // namespace
