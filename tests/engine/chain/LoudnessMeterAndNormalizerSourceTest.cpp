#include "engine/chain/LoudnessMeterAndNormalizerSource.h"
#include "engine/support/ChainTestSupport.h"

#include "dsp/Qrxf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <ostream>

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

/** 10 s of stereo whose level steps, so that every part counts in the gates and the range. */
Signal steppedTone()
{
    auto signal = sine (2, 480000, 48000.0, 997.0, 1.0f);
    const float levels[] = {0.05f, 0.3f, 0.1f};

    for (auto& channel : signal)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] *= levels[i * 3 / channel.size()];

    return signal;
}

struct Readings
{
    float integrated, range, maxMomentary, maxShortTerm, gain;

    bool operator== (const Readings& o) const
    {
        return integrated == o.integrated && range == o.range && maxMomentary == o.maxMomentary && maxShortTerm == o.maxShortTerm && gain == o.gain;
    }
};

std::ostream& operator<< (std::ostream& out, const Readings& r)
{
    return out << "I " << r.integrated << " LRA " << r.range << " M " << r.maxMomentary << " S " << r.maxShortTerm << " gain " << r.gain;
}

/** The readings of the signal through a device told the stream holds describedLength frames. */
Readings measureDescribedAs (const Signal& signal, juce::int64 describedLength, unsigned seed)
{
    SignalProducer head (signal);
    LoudnessMeterAndNormalizerSource loudness;
    loudness.setUpstream (&head);
    loudness.setGates (-70.0f, -10.0f, -20.0f);
    auto info = makeInfo (48000.0, 3, 4096, describedLength);
    loudness.prepare (info);
    EXPECT_TRUE (loudness.getSetupResult().wasOk());
    pullAll (loudness, 2, 4096, randomBlocks (4096, seed));
    loudness.release();
    return {loudness.getIntegratedLoudness(), loudness.getLoudnessRange(), loudness.getMaxMomentaryLoudness(),
            loudness.getMaxShortTermLoudness(), loudness.gainForTarget (-23.0f)};
}

// A stream that holds more than its description (a FLAC total or a WAV size that says less
// than the file holds, a take still growing, a length not known) is measured whole, exactly
// as one described right: the meter's stores grow as its blocks come.
TEST (LoudnessMeterAndNormalizerSource, AStreamLongerThanDescribedIsMeasuredWhole)
{
    const auto signal = steppedTone();
    const auto expected = measureDescribedAs (signal, 480000, 1);

    for (const juce::int64 described : {juce::int64 (0), juce::int64 (48000), juce::int64 (479999), juce::int64 (48000 * 60)})
        for (const unsigned seed : {2u, 3u})
            EXPECT_EQ (measureDescribedAs (signal, described, seed), expected) << "described as " << described << " frames, seed " << seed;
}

// A store that cannot grow for want of memory fails the block with std::bad_alloc (the
// worker fails the job for memory), rather than measuring on without the blocks.
TEST (LoudnessMeterAndNormalizerSource, AStoreThatCannotGrowFailsTheBlock)
{
    SignalProducer head (steppedTone());
    LoudnessMeterAndNormalizerSource loudness;
    loudness.setUpstream (&head);
    loudness.setGates (-70.0f, -10.0f, -20.0f);
    auto info = makeInfo (48000.0, 3, 4096, 48000); // says 1 s
    loudness.prepare (info);
    ASSERT_TRUE (loudness.getSetupResult().wasOk());

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::int64 measured = 0;
    bool refused = false;
    qrxfSetAllocHook ([] (std::size_t, std::size_t) -> void*
                      { return nullptr; });

    while (head.hasMoreData() && !refused)
    {
        juce::AudioSourceChannelInfo block (&buffer, 0, 4096);

        try
        {
            loudness.produceBlock (block);
            measured += block.numSamples;
        }
        catch (const std::bad_alloc&)
        {
            refused = true;
        }
    }

    qrxfSetAllocHook (nullptr);
    EXPECT_TRUE (refused);
    // The room made for the second described (and a block more) ends within the next one.
    EXPECT_LT (measured, 96000) << "blocks past the room made for 1 s were measured without being stored";
}
} // namespace
