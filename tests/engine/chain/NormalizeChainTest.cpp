// The worker's normalise chain, assembled by NormalizeChain as the worker assembles it, over
// synthetic sources: gain, split into the main channels and the LFE, a limiter per branch,
// mixer, latency compensation, loudness meter and true-peak meter.
#include "engine/chain/NormalizeChain.h"
#include "dsp/Qrxf.h"
#include "engine/chain/ProducerChainDeviceWrapper.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;

namespace
{
/** A synthetic source and the chain as the worker wires it (limit -1 dBTP, attack 1 ms,
    release 150 ms, the usual gates). */
struct TestChain : NormalizeChain
{
    TestChain (Signal input, int mask, float gain, bool useLimiter)
        : source (std::move (input))
        , wrapper (&source, 0, false)
    {
        assemble (wrapper, makeInfo (48000.0, mask, 4096, 0), NormalizeChain::Settings{});
        amplifier.setGain (gain);

        for (auto* l : {&limiter, &lfeLimiter})
            l->setBypass (!useLimiter);
    }

    Signal run (int mask, const BlockSizes& sizes)
    {
        auto info = makeInfo (48000.0, mask, 4096, 0);
        getOutput().prepare (info);
        auto out = pullAll (getOutput(), info.getNumChannels(), 4096, sizes);
        getOutput().release();
        return out;
    }

    PlainProducer source;
    ProducerChainDeviceWrapper wrapper;
};

double rmsDb (const std::vector<float>& channel)
{
    double sum = 0.0;

    for (const auto s : channel)
        sum += (double)s * s;

    return 10.0 * std::log10 (sum / (double)channel.size());
}

/** A different level per channel, so that any cross-talk shows in the balance. */
Signal unbalancedNoise (int numChannels, int numFrames)
{
    auto signal = noise (numChannels, numFrames, 1.0f, 61);

    for (size_t ch = 0; ch < signal.size(); ++ch)
        for (auto& s : signal[ch])
            s *= 0.02f * (float)(ch + 1);

    return signal;
}

struct ChainCase
{
    int mask;
    const char* name;
};

class NormalizeChainTest : public testing::TestWithParam<ChainCase>
{
};

TEST_P (NormalizeChainTest, GainOfSixDbKeepsBalanceLengthAndAlignment)
{
    const auto mask = GetParam().mask;
    const auto numChannels = makeInfo (48000.0, mask, 1, 0).getNumChannels();
    const auto input = unbalancedNoise (numChannels, 48000 * 3);
    const auto gain = (float)std::pow (10.0, 6.0 / 20.0);

    const std::vector<BlockSizes> splits{fixedBlocks (4096), randomBlocks (4096, 1), randomBlocks (300, 2), fixedBlocks (1)};

    for (size_t s = 0; s < splits.size(); ++s)
    {
        TestChain chain (input, mask, gain, true);
        const auto out = chain.run (mask, splits[s]);
        ASSERT_EQ (out.size(), input.size());

        for (size_t ch = 0; ch < input.size(); ++ch)
        {
            // Quiet enough that neither limiter acts: the compensated output is the input
            // times the gain, sample for sample.
            ASSERT_EQ (out[ch].size(), input[ch].size()) << "split " << s;

            for (size_t i = 0; i < input[ch].size(); ++i)
                ASSERT_EQ (out[ch][i], input[ch][i] * gain) << "split " << s << " channel " << ch << " sample " << i;

            // Balance: every channel gains the same 6 dB.
            EXPECT_NEAR (rmsDb (out[ch]) - rmsDb (input[ch]), 6.0, 0.01) << "channel " << ch;
            EXPECT_NEAR (chain.meterSink.getMaxPeak ((int)ch), std::fabs (*std::max_element (out[ch].begin(), out[ch].end(), [] (float a, float b)
                                                                                             { return std::fabs (a) < std::fabs (b); })),
                         0.3) // true peak of noise lies above its sample peak, by well under 3 dB
                << "channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts,
                          NormalizeChainTest,
                          testing::Values (ChainCase{4, "mono"}, ChainCase{3, "stereo"}, ChainCase{63, "fiveOne"},
                                           ChainCase{11, "twoOneLfeLast"}),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

TEST (NormalizeChain, LoudSignalIsLimitedAndMeasuredOnTheOutput)
{
    const auto input = sine (2, 48000 * 5, 48000.0, 997.0, 0.5f, 0.1);
    const auto gain = 2.0f; // full scale after the gain
    TestChain chain (input, 3, gain, true);
    const auto out = chain.run (3, fixedBlocks (4096));

    ASSERT_EQ (out[0].size(), input[0].size());
    // After the attack the output's true peak is held at the threshold.
    EXPECT_LE (truePeakDb (out, 48000.0, 4800), -0.95);                              // 0.05 dB: detector grid error
    EXPECT_LE (20.0 * std::log10 (chain.meterSink.getMaxPeakOfAllChannels()), -0.5); // includes the attack
    // The loudness meter sits behind the limiter. On a steady tone the follower settles on
    // the peak, and the 100/95 scaling of the gain law holds the peak at -1 dB - 20 log10
    // (100/95) = -1.446 dBTP; a stereo sine of that peak reads the same in LUFS.
    EXPECT_NEAR (chain.loudness.getIntegratedLoudness(), -1.446, 0.05); // attack part and K-weighting at 1 kHz
}

TEST (NormalizeChain, DevicesCanBeFoundAndLatencyIsCompensated)
{
    TestChain chain (noise (2, 100, 0.1f, 62), 3, 1.0f, true);
    auto info = makeInfo (48000.0, 3, 4096, 0);
    chain.getOutput().prepare (info);
    EXPECT_EQ (chain.mixer.getTotalLatency(), 60);
    EXPECT_EQ (chain.getOutput().getTotalLatency(), 0);

    struct PickPlain : AbstractProducerChainDevice::DevicePropertyCompare
    {
        bool matches (BlockProducer* device) override { return dynamic_cast<PlainProducer*> (device) != nullptr; }
    } pick;

    const auto found = chain.getOutput().collectDevices (pick);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0], &chain.source);
    chain.getOutput().release();
}
TEST (NormalizeChain, BlockLoopTakesNoMemoryFromTheSignalLibrary)
{
    // Meters, limiters and detector allocate in prepare only (the loudness meter's stores
    // for the length the stream is described with); reading the results after every block
    // must not allocate either.
    TestChain chain (noise (2, 48000 * 4, 0.9f, 63), 3, 1.5f, true);
    auto info = makeInfo (48000.0, 3, 4096, 48000 * 4);
    chain.getOutput().prepare (info);
    const auto before = qrxfGetAllocatedBytes();
    juce::AudioBuffer<float> buffer (2, 4096);

    while (chain.getOutput().hasMoreData())
    {
        buffer.clear();
        juce::AudioSourceChannelInfo block (&buffer, 0, 4096);
        chain.getOutput().produceBlock (block);
        juce::ignoreUnused (chain.loudness.getIntegratedLoudness(), chain.loudness.getLoudnessRange(), chain.meterSink.getMaxPeak (0));
    }

    EXPECT_EQ (qrxfGetAllocatedBytes(), before);
    chain.getOutput().release();
}
} // namespace

TEST (NormalizeChain, BranchesWithDifferentLatenciesStayAlignedAndKeepTheLength)
{
    // Only the LFE branch limits: the main branch's latency is 0, the LFE branch's is the
    // limiter's. The mixer must line them up and the compensator remove exactly that delay.
    const auto numFrames = 48000 + 123;
    const auto input = unbalancedNoise (6, numFrames);

    for (const auto& sizes : {fixedBlocks (4096), randomBlocks (1000, 3)})
    {
        TestChain chain (input, 63, 1.0f, true);
        chain.limiter.setBypass (true);
        chain.lfeLimiter.setParameters (-1.0f, 10.0f, 150.0f);
        const auto out = chain.run (63, sizes);

        ASSERT_EQ (out.size(), input.size());

        for (size_t ch = 0; ch < input.size(); ++ch)
        {
            ASSERT_EQ (out[ch].size(), input[ch].size()) << "channel " << ch;
            // Quiet noise: neither branch changes a sample, so any misalignment shows.
            for (size_t i = 0; i < input[ch].size(); i += 97)
                ASSERT_EQ (out[ch][i], input[ch][i]) << "channel " << ch << " sample " << i;
        }
    }
}

TEST (NormalizeChain, AssemblingAgainReplacesTheEarlierWiring)
{
    // A worker reuses one chain for job after job, in other layouts: no client, input or
    // consumer of an earlier wiring may stay behind.
    const auto quiet = unbalancedNoise (6, 4800);
    NormalizeChain chain;
    PlainProducer firstSource (quiet);
    ProducerChainDeviceWrapper firstWrapper (&firstSource, 0, false);
    chain.assemble (firstWrapper, makeInfo (48000.0, 63, 4096, 0), NormalizeChain::Settings{});

    for (const int mask : {3, 11, 4})
    {
        SCOPED_TRACE (mask);
        auto info = makeInfo (48000.0, mask, 4096, 0);
        const auto input = unbalancedNoise (info.getNumChannels(), 4800);
        PlainProducer source (input);
        ProducerChainDeviceWrapper wrapper (&source, 0, false);
        NormalizeChain::Settings settings;
        settings.limitDbtp = -6.0f;
        auto& output = chain.assemble (wrapper, info, settings);
        chain.amplifier.setGain (2.0f);

        output.prepare (info);
        const auto out = pullAll (output, info.getNumChannels(), 4096, fixedBlocks (1000));
        output.release();

        ASSERT_EQ (out.size(), input.size());
        for (size_t ch = 0; ch < input.size(); ++ch)
        {
            ASSERT_EQ (out[ch].size(), input[ch].size());
            // Quiet enough that the limiters (at -6 dBTP) leave every sample alone.
            for (size_t i = 0; i < input[ch].size(); i += 7)
                ASSERT_EQ (out[ch][i], input[ch][i] * 2.0f) << "channel " << ch << " sample " << i;
            EXPECT_GT (chain.meterSink.getMaxPeak ((int)ch), 0.0f);
        }
        EXPECT_EQ (chain.meterSink.getMaxPeak (info.getNumChannels()), 0.0f) << "a channel of an earlier layout";
    }
}
