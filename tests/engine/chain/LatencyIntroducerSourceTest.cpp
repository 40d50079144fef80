#include "engine/chain/LatencyIntroducerSource.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
TEST (LatencyIntroducerSource, DelaysByWholeSamplesAndFlushesTheTail)
{
    SignalProducer head ({{1, 2, 3, 4, 5, 6}});
    LatencyIntroducerSource delay;
    delay.setUpstream (&head);
    delay.setDelay (3);
    auto info = makeInfo (48000.0, 4, 4, 6);
    delay.prepare (info);
    EXPECT_EQ (delay.getTotalLatency(), 3);

    juce::AudioBuffer<float> buffer (1, 4);
    std::vector<std::vector<float>> blocks;

    while (delay.hasMoreData())
    {
        buffer.clear();
        juce::AudioSourceChannelInfo block (&buffer, 0, 4);
        delay.produceBlock (block);
        blocks.emplace_back (buffer.getReadPointer (0), buffer.getReadPointer (0) + block.numSamples);
        ASSERT_LT (blocks.size(), 10u);
    }

    const std::vector<std::vector<float>> expected{{0, 0, 0, 1}, {2, 3, 4, 5}, {6}};
    EXPECT_EQ (blocks, expected);
}

TEST (LatencyIntroducerSource, OutputIsTheInputShiftedForAnyBlockSplit)
{
    const auto input = noise (2, 5000, 1.0f, 3);

    for (const auto delaySamples : {0, 1, 60, 1000})
        for (const unsigned seed : {1u, 2u, 3u})
        {
            SignalProducer head (input);
            LatencyIntroducerSource delay;
            delay.setUpstream (&head);
            delay.setDelay (delaySamples);
            auto info = makeInfo (48000.0, 3, 512, 5000);
            delay.prepare (info);
            const auto out = pullAll (delay, 2, 512, randomBlocks (512, seed));

            for (size_t ch = 0; ch < 2; ++ch)
            {
                std::vector<float> expected ((size_t)delaySamples, 0.0f);
                expected.insert (expected.end(), input[ch].begin(), input[ch].end());
                ASSERT_EQ (out[ch], expected) << "delay " << delaySamples << " seed " << seed;
            }
        }
}
} // namespace
