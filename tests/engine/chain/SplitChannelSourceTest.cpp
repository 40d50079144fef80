#include "engine/chain/SplitChannelSource.h"
#include "engine/chain/LatencyCompensatorSource.h"
#include "engine/chain/MixerChannelSource.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
/** source -> split -> clients -> branch devices -> mixer, the shape of the worker's chains. */
struct SplitFixture
{
    explicit SplitFixture (Signal input)
        : head (std::move (input))
    {
        split.setUpstream (&head);
    }

    void addBranch (LoggingDevice& branch, juce::Array<int> channels, int mask, juce::Array<int> targets)
    {
        split.addClient (&branch, channels);
        mixer.addInput (&branch, targets, mask);
    }

    SignalProducer head;
    SplitChannelSource split;
    MixerChannelSource mixer;
};

TEST (SplitChannelSource, EveryCycleOfSeveralClientsPullsTheUpstreamOnce)
{
    const auto input = noise (3, 2000, 1.0f, 21);
    SplitFixture f (input);
    LoggingDevice front ("front", nullptr), centre ("centre", nullptr), swapped ("swapped", nullptr);
    f.addBranch (front, {0, 1}, 3, {0, 1});
    f.addBranch (centre, {2}, 4, {2});
    f.addBranch (swapped, {1, 0}, 3, {0, 1});
    f.mixer.setInputMuted (&swapped, true); // pulled, so the cycle completes, but not mixed

    auto info = makeInfo (48000.0, 7, 300, 2000);
    f.mixer.prepare (info);
    EXPECT_EQ (f.head.getStreamInfo().wavMultiChannelMask, 7); // union of all clients' masks

    const auto out = pullAll (f.mixer, 3, 300, fixedBlocks (300));
    EXPECT_EQ (out, input);
    // 2000 / 300 -> 7 cycles; three clients read each, the source is pulled once per cycle.
    EXPECT_EQ (f.head.getNumPulls(), 7);
}

TEST (SplitChannelSource, AClientWithoutChannelsCarriesNothing)
{
    // Stereo has no LFE: the LFE branch's channel list is empty. It must not add a copy of
    // channel 0 onto channel 0.
    for (const int mask : {3, 4})
    {
        const auto numChannels = mask == 3 ? 2 : 1;
        const auto input = noise (numChannels, 3000, 0.5f, 22);
        SplitFixture f (input);
        LoggingDevice main ("main", nullptr), lfe ("lfe", nullptr);
        auto info = makeInfo (48000.0, mask, 512, 3000);
        f.addBranch (main, info.getChannelIndicesWithoutLfe(), mask & ~8, info.getChannelIndicesWithoutLfe());
        f.addBranch (lfe, info.getLfeChannelIndex(), mask & 8, info.getLfeChannelIndex());
        f.mixer.prepare (info);

        EXPECT_EQ (pullAll (f.mixer, numChannels, 512, randomBlocks (512, 3)), input) << mask;
    }
}

TEST (SplitChannelSource, AddClientReplacesTheClientOfTheSameDownstream)
{
    SplitChannelSource split;
    LoggingDevice a ("a", nullptr), b ("b", nullptr);
    split.addClient (&a, {0, 1});
    split.addClient (&b, {2});
    split.addClient (&a, {1});

    EXPECT_EQ (split.getClientChannels (&a), juce::Array<int> ({1}));
    EXPECT_EQ (split.getClientChannels (&b), juce::Array<int> ({2}));
    EXPECT_TRUE (split.getClientChannels (&split).isEmpty());
    ASSERT_NE (a.getUpstream(), nullptr);
    EXPECT_EQ (a.getUpstream()->getUpstream(), &split);
}

TEST (SplitChannelSource, BranchesOfDifferentLatencyLineUpAfterCompensation)
{
    // One branch is 37 samples late: the mixer delays the other one to match and the
    // compensator removes the common latency, for any block split.
    const auto input = noise (3, 6000, 1.0f, 23);

    for (const unsigned seed : {1u, 2u, 3u, 4u})
    {
        SplitFixture f (input);
        LoggingDevice front ("front", nullptr), lateOut ("late", nullptr);
        LatencyIntroducerSource late;
        f.split.addClient (&front, {0, 1});
        f.split.addClient (&late, {2});
        late.setDelay (37);
        lateOut.setUpstream (&late);
        f.mixer.addInput (&front, {0, 1}, 3);
        f.mixer.addInput (&lateOut, {2}, 4);
        LatencyCompensatorSource compensator;
        compensator.setUpstream (&f.mixer);

        auto info = makeInfo (48000.0, 7, 1024, 6000);
        compensator.prepare (info);
        EXPECT_EQ (f.mixer.getOwnLatency(), 37);
        EXPECT_EQ (f.mixer.findInput (&front)->aligner.getDelay(), 37);
        EXPECT_EQ (f.mixer.findInput (&lateOut)->aligner.getDelay(), 0);

        EXPECT_EQ (pullAll (compensator, 3, 1024, randomBlocks (1024, seed)), input) << seed;
    }
}
} // namespace
