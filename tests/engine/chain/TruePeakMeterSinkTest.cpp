#include "engine/chain/TruePeakMeterSink.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;

namespace
{
/** Pushes the signal into the sink block by block; returns the over-shoot counts of channel
    0 per block. */
std::vector<int> feed (TruePeakMeterSink& sink, const Signal& signal, int blockSize)
{
    const auto numChannels = (int)signal.size();
    const auto numFrames = (int)signal[0].size();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    std::vector<float> values ((size_t)blockSize), positions ((size_t)blockSize);
    std::vector<int> counts;

    for (int start = 0; start < numFrames; start += blockSize)
    {
        const auto n = std::min (blockSize, numFrames - start);

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, signal[(size_t)ch].data() + start, n);

        sink.consumeBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
        counts.push_back (sink.copyPeaks (0, values.data(), positions.data()));
    }

    return counts;
}

TEST (TruePeakMeterSink, OverShootInTheLastSamplesIsFoundByTheFlushAtRelease)
{
    Signal signal (2, std::vector<float> (1000, 0.0f));
    signal[0].back() = 1.0f; // inside the detector's latency when the stream ends
    signal[1][500] = 0.5f;

    TruePeakMeterSink sink;
    sink.setThresholdDb (-1.0f);
    auto info = makeInfo (48000.0, 3, 256, 1000);
    sink.prepare (info);
    ASSERT_TRUE (sink.getSetupResult().wasOk());
    EXPECT_EQ (sink.getLatencyInSamples(), 12);

    const auto counts = feed (sink, signal, 256);
    EXPECT_EQ (counts, (std::vector<int>{0, 0, 0, 0})); // nothing seen yet
    EXPECT_LT (sink.getMaxPeak (0), 0.5f);

    sink.release();
    std::vector<float> values (256), positions (256);
    const auto found = sink.copyPeaks (0, values.data(), positions.data());
    ASSERT_GE (found, 1);
    EXPECT_GT (values[0], 0.891f);
    EXPECT_GT (sink.getMaxPeak (0), 0.9f);
    EXPECT_NEAR (sink.getMaxPeak (1), 0.5f, 0.03); // an isolated sample reads close to its value
    EXPECT_EQ (sink.getMaxPeakOfAllChannels(), sink.getMaxPeak (0));
    EXPECT_EQ (sink.copyPeaks (1, values.data(), positions.data()), 0); // below the threshold
    EXPECT_EQ (sink.copyPeaks (2, values.data(), positions.data()), 0); // no such channel
}

TEST (TruePeakMeterSink, InterSamplePeaksAboveTheThresholdAreListed)
{
    // A sine at a quarter of the rate with 45 degree phase: samples at 0.707 of a true peak
    // of 1.0, so a -1 dBTP threshold is exceeded between the samples.
    const auto signal = sine (1, 2048, 48000.0, 12000.0, 1.0f, juce::MathConstants<double>::pi / 4.0);
    TruePeakMeterSink sink;
    sink.setThresholdDb (-1.0f);
    auto info = makeInfo (48000.0, 4, 512, 2048);
    sink.prepare (info);
    const auto counts = feed (sink, signal, 512);
    EXPECT_GT (counts.back(), 100);
    EXPECT_GT (sink.getMaxPeak (0), 0.95f);
}

TEST (TruePeakMeterSink, FailedSetUpIsReported)
{
    for (const auto& info : {makeInfo (0.0, 3, 512, 0), makeInfo (48000.0, 3, 0, 0)})
    {
        TruePeakMeterSink sink;
        auto copy = info;
        sink.prepare (copy);
        EXPECT_TRUE (sink.getSetupResult().failed());
        EXPECT_EQ (sink.getMaxPeakOfAllChannels(), -1.0f);
        feed (sink, noise (2, 100, 1.0f, 3), 50); // must not crash
        sink.release();
    }
}
} // namespace
