#include "engine/chain/LatencyCompensatorSource.h"
#include "engine/chain/LatencyIntroducerSource.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
TEST (LatencyCompensatorSource, DropsTheChainLatencyAtTheStart)
{
    // The head claims a latency of 5000 samples: the first 4096-sample block is dropped
    // whole, the second starts with delivered sample 5000.
    SignalProducer head (ramp (1, 20000), 5000);
    LatencyCompensatorSource compensator;
    compensator.setUpstream (&head);
    auto info = makeInfo (48000.0, 4, 4096, 20000);
    compensator.prepare (info);
    EXPECT_EQ (compensator.getTotalLatency(), 0);

    juce::AudioBuffer<float> buffer (1, 4096);
    juce::AudioSourceChannelInfo first (&buffer, 0, 4096);
    compensator.produceBlock (first);
    EXPECT_EQ (first.numSamples, 0);

    juce::AudioSourceChannelInfo second (&buffer, 0, 4096);
    compensator.produceBlock (second);
    EXPECT_EQ (second.numSamples, 3192);
    EXPECT_EQ (second.startSample, 0);
    EXPECT_EQ (buffer.getSample (0, 0), 5001.0f); // the ramp holds i + 1 at sample i
}

TEST (LatencyCompensatorSource, ACompensatedDelayLinesUpExactly)
{
    const auto input = noise (2, 7000, 1.0f, 5);

    for (const auto delaySamples : {0, 1, 60, 3000})
        for (const unsigned seed : {4u, 5u})
        {
            SignalProducer head (input);
            LatencyIntroducerSource delay;
            LatencyCompensatorSource compensator;
            delay.setUpstream (&head);
            delay.setDelay (delaySamples);
            compensator.setUpstream (&delay);
            auto info = makeInfo (48000.0, 3, 700, 7000);
            compensator.prepare (info);

            // The delay hands its extra samples at the end, so the length is the stream's.
            EXPECT_EQ (pullAll (compensator, 2, 700, randomBlocks (700, seed)), input) << delaySamples;
        }
}
} // namespace
