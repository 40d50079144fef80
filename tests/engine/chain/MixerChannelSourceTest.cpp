#include "engine/chain/MixerChannelSource.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
TEST (MixerChannelSource, AlignsInputsToTheLargestLatency)
{
    const auto a = noise (1, 1000, 0.5f, 31);
    const auto b = noise (1, 1000, 0.5f, 32);
    SignalProducer late (a, 100), early (b, 40);
    MixerChannelSource mixer;
    mixer.addInput (&late, {0}, 1);
    mixer.addInput (&early, {1}, 2);

    auto info = makeInfo (48000.0, 3, 128, 1000);
    mixer.prepare (info);
    EXPECT_EQ (mixer.findInput (&late)->aligner.getDelay(), 0);
    EXPECT_EQ (mixer.findInput (&early)->aligner.getDelay(), 60);
    EXPECT_EQ (mixer.getOwnLatency(), 100);
    EXPECT_EQ (mixer.getTotalLatency(), 100);

    const auto out = pullAll (mixer, 2, 128, randomBlocks (128, 5));
    ASSERT_EQ (out[0].size(), 1060u); // the delayed input hands on its tail
    std::vector<float> expectedEarly (60, 0.0f);
    expectedEarly.insert (expectedEarly.end(), b[0].begin(), b[0].end());
    EXPECT_EQ (out[1], expectedEarly);
    EXPECT_EQ (std::vector<float> (out[0].begin(), out[0].begin() + 1000), a[0]);
}

TEST (MixerChannelSource, AddsInputsThatTargetTheSameChannel)
{
    const auto a = noise (1, 500, 0.25f, 33);
    const auto b = noise (1, 500, 0.25f, 34);
    SignalProducer first (a), second (b), third (b);
    MixerChannelSource mixer;
    mixer.addInput (&first, {0}, 4);
    mixer.addInput (&second, {0}, 4);
    mixer.addInput (&third, {0}, 4);
    mixer.setInputMuted (&third, true);
    EXPECT_TRUE (mixer.isInputMuted (&third));
    EXPECT_FALSE (mixer.isInputMuted (&first));

    auto info = makeInfo (48000.0, 4, 64, 500);
    mixer.prepare (info);
    const auto out = pullAll (mixer, 1, 64, fixedBlocks (64));

    ASSERT_EQ (out[0].size(), 500u);

    for (size_t i = 0; i < 500; ++i)
        ASSERT_EQ (out[0][i], a[0][i] + b[0][i]) << i;

    EXPECT_GT (third.getNumPulls(), 0); // a muted input is still pulled
}

TEST (MixerChannelSource, NeverDeliversMoreThanAsked)
{
    // The block asks for fewer samples than the prepared maximum.
    SignalProducer head (ramp (1, 100));
    MixerChannelSource mixer;
    mixer.addInput (&head, {0}, 4);
    auto info = makeInfo (48000.0, 4, 64, 100);
    mixer.prepare (info);

    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    juce::AudioSourceChannelInfo block (&buffer, 0, 10);
    mixer.produceBlock (block);
    EXPECT_EQ (block.numSamples, 10);
    EXPECT_EQ (buffer.getSample (0, 10), 0.0f);
}
} // namespace
