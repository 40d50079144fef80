#include "dsp/CTruePeakDetector.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"
#include "dsp/SimpleUpsampleKernels.h"
#include "dsp/SimpleUpsampleTables.h"
#include "dsp/TruePeakKernels.h"
#include "tests/dsp/support/TruePeakSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
namespace sig = truepeak_signals;
namespace up = qrxf::upsampling;

constexpr float secondRate = 192000.0f; // what every caller passes

using Channels = std::vector<std::vector<float>>;

std::vector<const float*> pointersAt (const Channels& channels, int offset)
{
    std::vector<const float*> p;
    for (const auto& c : channels)
        p.push_back (c.data() + offset);
    return p;
}

std::vector<float*> pointersAt (Channels& channels, int offset)
{
    std::vector<float*> p;
    for (auto& c : channels)
        p.push_back (c.data() + offset);
    return p;
}

// Feeds a whole signal in blocks of blockSize, then the latency's worth of silence so that the
// last inter-sample peaks come out too.
void runWithFlush (CTruePeakDetector& detector, const Channels& input, int blockSize)
{
    const int total = static_cast<int> (input[0].size());
    for (int pos = 0; pos < total; pos += blockSize)
        detector.process (pointersAt (input, pos).data(), std::min (blockSize, total - pos), nullptr);

    const Channels silence (input.size(), std::vector<float> (static_cast<size_t> (blockSize), 0.0f));
    detector.process (pointersAt (silence, 0).data(),
                      static_cast<int> (std::ceil (detector.getLatencyInSamples())), nullptr);
}

std::vector<double> filterTaps (int factor)
{
    std::vector<double> taps (up::filterLength);
    for (int k = 0; k < up::filterLength; ++k)
        taps[static_cast<size_t> (k)] = up::filterCoefficient (factor, k);
    return taps;
}

// --- set-up -----------------------------------------------------------------------------------

TEST (TruePeakDetectorSetup, MapsBadArgumentsToResultCodes)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float sampleRate, secondRate;
        int numChannels, maxBlockSize, expected;
    };
    const Case cases[] = {
        {48000.0f, secondRate, 2, 4096, qrxf::resultOk},
        {0.0f, secondRate, 2, 4096, qrxf::resultInvalidSampleRate},
        {-48000.0f, secondRate, 2, 4096, qrxf::resultInvalidSampleRate},
        {nan, secondRate, 2, 4096, qrxf::resultInvalidSampleRate},
        {inf, secondRate, 2, 4096, qrxf::resultInvalidSampleRate},
        {48000.0f, 0.0f, 2, 4096, qrxf::resultInvalidSampleRate},
        {48000.0f, secondRate, 0, 4096, qrxf::resultInvalidChannelCount},
        {48000.0f, secondRate, -3, 4096, qrxf::resultInvalidChannelCount},
        {48000.0f, secondRate, 2, 0, qrxf::resultInvalidArgument},
        {48000.0f, secondRate, 2, -1, qrxf::resultInvalidArgument},
        {48000.0f, secondRate, 2, 600000000, qrxf::resultInvalidArgument}, // 4x no longer fits an int
        {32000.0f, secondRate, 2, 400000000, qrxf::resultInvalidArgument}, // nor 6x
        // The checks run in this order: rate, then channels, then block size.
        {0.0f, secondRate, 0, 0, qrxf::resultInvalidSampleRate},
        {48000.0f, secondRate, 0, 0, qrxf::resultInvalidChannelCount},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.sampleRate << " Hz, " << c.secondRate << ", " << c.numChannels
                                           << " channels, block " << c.maxBlockSize);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.setup (44100.0f, secondRate, 1, 64), qrxf::resultOk);
        EXPECT_EQ (detector.setup (c.sampleRate, c.secondRate, c.numChannels, c.maxBlockSize), c.expected);

        if (c.expected != qrxf::resultOk)
        {
            // A failed set-up leaves an empty detector that ignores blocks and reads 0.
            std::vector<float> in (64, 1.0f);
            const float* ins[] = {in.data()};
            detector.process (ins, 64, nullptr);
            EXPECT_EQ (detector.getMaxPeak (0), 0.0f);
            EXPECT_EQ (detector.getLatencyInSamples(), 0.0f);
            float value = 5.0f, position = 5.0f;
            EXPECT_EQ (detector.getPeaksAboveThreshold (0, &value, &position, 1, 0.0f), 0);
            EXPECT_EQ (value, 5.0f);
        }
    }
}

TEST (TruePeakDetectorSetup, FactorAndLatencyFollowTheRate)
{
    struct Case
    {
        float sampleRate;
        float factor, latencySamples;
    };
    const Case cases[] = {
        {8000.0f, 6, 8},
        {22050.0f, 6, 8},
        {32000.0f, 6, 8},
        {44099.0f, 6, 8},
        {44100.0f, 4, 12},
        {48000.0f, 4, 12},
        {96000.0f, 4, 12},
        {192000.0f, 4, 12},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.setup (c.sampleRate, secondRate, 2, 1024), qrxf::resultOk);
        EXPECT_EQ (detector.getOversamplingFactor(), c.factor);
        EXPECT_EQ (detector.getLatencyInSamples(), c.latencySamples);
        EXPECT_FLOAT_EQ (detector.getLatencyInSeconds(), c.latencySamples / c.sampleRate);
    }

    CTruePeakDetector at48k;
    ASSERT_EQ (at48k.setup (48000.0f, secondRate, 1, 1024), qrxf::resultOk);
    EXPECT_FLOAT_EQ (at48k.getLatencyInSeconds(), 0.00025f);
}

// setup() starts over: maxima back to 0, block positions unset.
TEST (TruePeakDetectorSetup, SetupAgainStartsOver)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup (48000.0f, secondRate, 1, 256), qrxf::resultOk);
    const Channels loud{sig::noise (256, 1.0f, 3)};
    detector.process (pointersAt (loud, 0).data(), 256, nullptr);
    ASSERT_GT (detector.getMaxPeak (0), 0.5f);

    ASSERT_EQ (detector.setup (48000.0f, secondRate, 1, 256), qrxf::resultOk);
    EXPECT_EQ (detector.getMaxPeak (0), 0.0f);
    EXPECT_EQ (detector.getBlockMax (0), 0.0f);
    EXPECT_EQ (detector.getBlockMaxPosition (0), 0.0f);
}

// --- conformance ------------------------------------------------------------------------------

// EBU Tech 3341 (2016), true-peak signals 15 to 23, generated here from their descriptions
// (48 kHz stereo). The standard's tolerance for each is +0.2 / -0.4 dB.
struct Tech3341Case
{
    const char* name;
    double frequencyOfRate; // sine frequency as a fraction of the rate; 0 for the isolated peak
    double amplitude;
    double phaseDegrees;
    int peakOffset; // isolated peak: offset of the decimation on the 4x grid
    double expectedDbtp;
};

const Tech3341Case tech3341Cases[] = {
    {"case15", 1.0 / 4.0, 0.5, 0.0, 0, -6.0},
    {"case16", 1.0 / 4.0, 0.5, 45.0, 0, -6.0},
    {"case17", 1.0 / 6.0, 0.5, 60.0, 0, -6.0},
    {"case18", 1.0 / 8.0, 0.5, 67.5, 0, -6.0},
    {"case19", 1.0 / 4.0, 1.41, 45.0, 0, 3.0},
    {"case20", 0.0, 1.0, 0.0, 0, 0.0},
    {"case21", 0.0, 1.0, 0.0, 1, 0.0},
    {"case22", 0.0, 1.0, 0.0, 2, 0.0},
    {"case23", 0.0, 1.0, 0.0, 3, 0.0},
};

class Tech3341TruePeak : public ::testing::TestWithParam<Tech3341Case>
{
};

TEST_P (Tech3341TruePeak, MaximumIsWithinTolerance)
{
    const auto& tc = GetParam();
    constexpr double rate = 48000.0;
    constexpr int frames = 48000;
    auto signal = tc.frequencyOfRate > 0.0
                      ? sig::sine (rate, tc.frequencyOfRate * rate, tc.amplitude, tc.phaseDegrees, frames)
                      : sig::isolatedPeak (tc.peakOffset, frames, frames / 2);
    if (tc.frequencyOfRate > 0.0)
        sig::fadeInOut (signal, frames / 10); // measure the tone, not its switching on and off

    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup (static_cast<float> (rate), secondRate, 2, 4096), qrxf::resultOk);
    runWithFlush (detector, {signal, signal}, 4096);

    const double maxDbtp = sig::toDb (std::max (detector.getMaxPeak (0), detector.getMaxPeak (1)));
    EXPECT_LE (maxDbtp, tc.expectedDbtp + 0.2);
    EXPECT_GE (maxDbtp, tc.expectedDbtp - 0.4);
}

INSTANTIATE_TEST_SUITE_P (Signals, Tech3341TruePeak, ::testing::ValuesIn (tech3341Cases),
                          [] (const ::testing::TestParamInfo<Tech3341Case>& p)
                          { return std::string (p.param.name); });

// A full-scale 997 Hz sine reads 1.0 at the common rates, on either grid. 997 Hz is prime to
// every rate here, so the samples sweep all phases and the reading is the interpolated crest:
// passband ripple and the grid's spacing keep it within 1 %.
TEST (TruePeakDetectorConformance, FullScaleSineReadsOne)
{
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.setup (static_cast<float> (rate), secondRate, 1, 4096), qrxf::resultOk);
        runWithFlush (detector, {sig::sine (rate, 997.0, 1.0, 0.0, static_cast<int> (rate))}, 4096);
        EXPECT_NEAR (detector.getMaxPeak (0), 1.0, 0.01);
    }
}

// A quarter-rate sine at 45 degrees never has a sample above 0.7071 but a true peak of 1.
TEST (TruePeakDetectorConformance, FindsThePeakBetweenSamples)
{
    const auto signal = sig::sine (48000.0, 12000.0, 1.0, 45.0, 4800);
    ASSERT_LT (*std::max_element (signal.begin(), signal.end()), 0.7072f);

    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup (48000.0f, secondRate, 1, 4800), qrxf::resultOk);
    runWithFlush (detector, {signal}, 4800);
    // The 4x grid lands within 1/8 sample of the crest: at most 1 - cos (pi/16) = 2 % low.
    EXPECT_NEAR (detector.getMaxPeak (0), 1.0, 0.02);
}

// Every oversampled magnitude equals a direct double-precision convolution with the 96-tap
// filter, except where the input sample it stands for (latency samples back) is larger; checked
// through the maxima and the envelope, on both grids, with the kernels this processor uses.
TEST (TruePeakDetectorConformance, MatchesDirectConvolution)
{
    for (float rate : {48000.0f, 32000.0f})
    {
        SCOPED_TRACE (rate);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.setup (rate, secondRate, 1, 1000), qrxf::resultOk);
        const int factor = static_cast<int> (detector.getOversamplingFactor());
        const Channels input{sig::noise (1000, 1.0f, 17)};
        Channels envelope (1, std::vector<float> (1000));
        detector.process (pointersAt (input, 0).data(), 1000, pointersAt (envelope, 0).data());

        const auto reference = sig::oversampleReference (input[0], filterTaps (factor), factor);
        const int latency = static_cast<int> (detector.getLatencyInSamples());
        double referenceMax = 0.0;
        for (int k = 0; k < 1000; ++k)
        {
            double largest = sig::samplePeak (input[0], k - latency, k - latency + 1);
            for (int i = 0; i < factor; ++i)
                largest = std::max (largest, std::abs (reference[static_cast<size_t> (k * factor + i)]));
            // Float sums of 24 products of magnitude < 1: error far below 1e-5.
            ASSERT_NEAR (envelope[0][static_cast<size_t> (k)], largest, 1e-5) << k;
            referenceMax = std::max (referenceMax, largest);
        }
        EXPECT_NEAR (detector.getMaxPeak (0), referenceMax, 1e-5);
        EXPECT_EQ (detector.getBlockMax (0), detector.getMaxPeak (0));
    }
}

// --- never below the sample peak --------------------------------------------------------------

// Signals whose samples the bare interpolation filter reads low: broadband clicks, the steps of
// a full-scale square, the flat tops of clipped noise and a sweep towards half the rate.
struct SamplePeakCase
{
    const char* name;
    std::vector<float> (*make) (double rate, int numFrames);
};

const SamplePeakCase samplePeakCases[] = {
    {"clicksOverNoise", [] (double rate, int n)
     { return sig::clicksOverNoise (n, -34.0, 0.95f, static_cast<int> (rate / 10), 101); }},
    {"fullScaleSquare", [] (double rate, int n)
     { return sig::square (rate, 997.0, 1.0f, n); }},
    {"clippedPinkNoise", [] (double, int n)
     { return sig::clippedPinkNoise (n, -12.0, 0.5f, 102); }},
    {"sweepTo22k", [] (double rate, int n)
     { return sig::sweep (rate, 20.0, std::min (22000.0, 0.45 * rate), 0.9, n); }},
};

class TruePeakNeverBelowSamplePeak : public ::testing::TestWithParam<SamplePeakCase>
{
};

// Every block maximum, envelope value and peak-list entry is at least the input sample it stands
// for (latency samples back), on both grids, for any split into blocks, with and without
// quiet-block skipping; the running maximum ends at least at the sample peak.
TEST_P (TruePeakNeverBelowSamplePeak, EveryBlockEnvelopeAndListEntry)
{
    for (double rate : {32000.0, 44100.0, 48000.0})
    {
        const int total = static_cast<int> (rate);
        auto first = GetParam().make (rate, total);
        first.resize (first.size() + 16, 0.0f); // silence that flushes the latency out
        Channels input{first, first};
        for (auto& v : input[1])
            v *= -0.5f; // another level, and the other sign, on the second channel

        for (bool skipping : {false, true})
        {
            for (const int maxBlock : {4096, 700})
            {
                SCOPED_TRACE (::testing::Message() << rate << " Hz, blocks up to " << maxBlock << (skipping ? ", skipping" : ""));
                CTruePeakDetector detector;
                ASSERT_EQ (detector.setup (static_cast<float> (rate), secondRate, 2, maxBlock), qrxf::resultOk);
                const float threshold = 0.3f;
                detector.setQuietBlockSkipping (skipping, threshold);
                const int latency = static_cast<int> (detector.getLatencyInSamples());
                Channels envelope (2, std::vector<float> (input[0].size()));
                std::vector<float> values (static_cast<size_t> (maxBlock)), positions (values.size());
                std::mt19937 random (7);

                for (int pos = 0; pos < static_cast<int> (input[0].size());)
                {
                    const int n = std::min (std::uniform_int_distribution<int> (1, maxBlock) (random),
                                            static_cast<int> (input[0].size()) - pos);
                    // Skipping leaves out only blocks measured without an envelope.
                    const bool withEnvelope = !skipping || pos % 3 == 0;
                    detector.process (pointersAt (input, pos).data(), n, withEnvelope ? pointersAt (envelope, pos).data() : nullptr);

                    for (int c = 0; c < 2; ++c)
                    {
                        const auto& x = input[static_cast<size_t> (c)];
                        const float blockPeak = sig::samplePeak (x, pos - latency, pos + n - latency);
                        ASSERT_GE (detector.getMaxPeak (c), sig::samplePeak (x, 0, pos + n - latency)) << pos;
                        if (!skipping)
                        {
                            ASSERT_GE (detector.getBlockMax (c), blockPeak) << "block at " << pos << ", channel " << c;
                        }

                        for (int k = 0; withEnvelope && k < n; ++k)
                            ASSERT_GE (envelope[static_cast<size_t> (c)][static_cast<size_t> (pos + k)],
                                       sig::samplePeak (x, pos + k - latency, pos + k - latency + 1))
                                << pos + k;

                        // One entry per input sample that reaches the threshold, in order.
                        const int count = detector.getPeaksAboveThreshold (c, values.data(), positions.data(), maxBlock, threshold);
                        int e = 0;
                        for (int k = 0; k < n; ++k)
                        {
                            const float sample = sig::samplePeak (x, pos + k - latency, pos + k - latency + 1);
                            while (e < count && std::floor (positions[static_cast<size_t> (e)]) < k)
                                ++e;
                            if (sample < threshold)
                                continue;
                            ASSERT_LT (e, count) << "no entry for sample " << pos + k - latency;
                            ASSERT_EQ (std::floor (positions[static_cast<size_t> (e)]), k) << pos + k - latency;
                            ASSERT_GE (values[static_cast<size_t> (e)], sample) << pos + k - latency;
                        }
                    }
                    pos += n;
                }

                for (int c = 0; c < 2; ++c)
                    EXPECT_GE (detector.getMaxPeak (c), sig::samplePeak (input[static_cast<size_t> (c)], 0, total));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, TruePeakNeverBelowSamplePeak, ::testing::ValuesIn (samplePeakCases),
                          [] (const ::testing::TestParamInfo<SamplePeakCase>& p)
                          { return std::string (p.param.name); });

// An isolated full-scale sample reads exactly its own magnitude, whatever its sign and
// position in the block: the filter alone would read 0.974 of it.
TEST (TruePeakNeverBelowSamplePeakClick, IsolatedSampleReadsItsMagnitude)
{
    for (float rate : {32000.0f, 48000.0f})
    {
        for (int at : {0, 5, 11, 12, 13, 100, 255})
        {
            for (float height : {1.0f, -0.7f})
            {
                SCOPED_TRACE (::testing::Message() << rate << " Hz, sample " << at << ", height " << height);
                CTruePeakDetector detector;
                ASSERT_EQ (detector.setup (rate, secondRate, 1, 256), qrxf::resultOk);
                Channels input (1, std::vector<float> (256, 0.0f));
                input[0][static_cast<size_t> (at)] = height;
                runWithFlush (detector, input, 256);
                EXPECT_EQ (detector.getMaxPeak (0), std::abs (height));
            }
        }
    }
}

// --- block structure --------------------------------------------------------------------------

// Cutting the stream into other blocks changes neither the running maximum nor the envelope.
TEST (TruePeakDetectorBlocks, BlockSplitsGiveTheSameResults)
{
    const int total = 5000;
    const Channels input{sig::noise (total, 1.0f, 21), sig::noise (total, 0.3f, 22)};

    auto run = [&] (const std::vector<int>& sizes, Channels& envelope)
    {
        CTruePeakDetector detector;
        EXPECT_EQ (detector.setup (44100.0f, secondRate, 2, 512), qrxf::resultOk);
        envelope.assign (2, std::vector<float> (total));
        for (int pos = 0, b = 0; pos < total; ++b)
        {
            const int n = std::min (sizes[static_cast<size_t> (b) % sizes.size()], total - pos);
            detector.process (pointersAt (input, pos).data(), n, pointersAt (envelope, pos).data());
            pos += n;
        }
        return std::vector<float>{detector.getMaxPeak (0), detector.getMaxPeak (1)};
    };

    std::mt19937 random (5);
    std::vector<int> randomSizes (100);
    for (auto& s : randomSizes)
        s = std::uniform_int_distribution<int> (1, 512) (random);

    Channels wholeEnvelope, oneEnvelope, randomEnvelope;
    const auto whole = run ({512}, wholeEnvelope);
    EXPECT_EQ (run ({1}, oneEnvelope), whole);
    EXPECT_EQ (oneEnvelope, wholeEnvelope);
    EXPECT_EQ (run (randomSizes, randomEnvelope), whole);
    EXPECT_EQ (randomEnvelope, wholeEnvelope);
}

// The envelope may be written over the input itself.
TEST (TruePeakDetectorBlocks, EnvelopeMayReplaceTheInput)
{
    const Channels input{sig::noise (700, 1.0f, 8)};
    CTruePeakDetector separate, inPlace;
    ASSERT_EQ (separate.setup (48000.0f, secondRate, 1, 700), qrxf::resultOk);
    ASSERT_EQ (inPlace.setup (48000.0f, secondRate, 1, 700), qrxf::resultOk);

    Channels envelope (1, std::vector<float> (700));
    separate.process (pointersAt (input, 0).data(), 700, pointersAt (envelope, 0).data());
    Channels buffer = input;
    inPlace.process (pointersAt (buffer, 0).data(), 700, pointersAt (buffer, 0).data());
    EXPECT_EQ (buffer, envelope);
}

// An empty or oversized block measures nothing, and does not repeat the last block's peaks.
TEST (TruePeakDetectorBlocks, EmptyOrOversizedBlockLeavesNoPeaks)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup (48000.0f, secondRate, 1, 64), qrxf::resultOk);
    const Channels loud{sig::noise (65, 1.0f, 4)};
    detector.process (pointersAt (loud, 0).data(), 64, nullptr);
    const float peak = detector.getMaxPeak (0);
    float values[64], positions[64];
    ASSERT_GT (detector.getPeaksAboveThreshold (0, values, positions, 64, 0.1f), 0);

    for (int badCount : {0, 65, -1})
    {
        SCOPED_TRACE (badCount);
        detector.process (pointersAt (loud, 0).data(), badCount, nullptr);
        EXPECT_EQ (detector.getPeaksAboveThreshold (0, values, positions, 64, 0.1f), 0);
        EXPECT_EQ (detector.getBlockMax (0), 0.0f);
        EXPECT_EQ (detector.getMaxPeak (0), peak);
    }
}

// A NaN sample (a damaged file) spreads through the filter but never becomes a peak: the
// maxima and every list entry stay the finite ones of the samples around it.
TEST (TruePeakDetectorBlocks, NanInputNeverBecomesAPeak)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup (48000.0f, secondRate, 1, 4096), qrxf::resultOk);
    Channels input{sig::sine (48000.0, 997.0, 0.5, 0.0, 4096)};
    for (int i : {1000, 1001, 3000})
        input[0][static_cast<size_t> (i)] = std::numeric_limits<float>::quiet_NaN();

    detector.process (pointersAt (input, 0).data(), 4096, nullptr);
    std::vector<float> values (4096, 0.0f), positions (4096, 0.0f);
    const int count = detector.getPeaksAboveThreshold (0, values.data(), positions.data(), 4096, 0.0f);

    EXPECT_TRUE (std::isfinite (detector.getBlockMax (0)));
    EXPECT_NEAR (detector.getMaxPeak (0), 0.5f, 0.01f);
    EXPECT_GT (count, 0);
    EXPECT_TRUE (std::all_of (values.begin(), values.begin() + count, [] (float v)
                              { return std::isfinite (v); }));
}

// process and the getters never allocate from the library allocator.
TEST (TruePeakDetectorBlocks, ProcessDoesNotAllocate)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup (48000.0f, secondRate, 2, 4096), qrxf::resultOk);
    detector.setQuietBlockSkipping (true, 0.9f);
    const Channels input{sig::noise (4096, 1.0f, 1), sig::noise (4096, 0.01f, 2)};
    Channels envelope (2, std::vector<float> (4096));
    std::vector<float> values (4096), positions (4096);

    const auto before = qrxfGetAllocatedBytes();
    for (int i = 0; i < 3; ++i)
    {
        detector.process (pointersAt (input, 0).data(), 4096, nullptr);
        detector.process (pointersAt (input, 0).data(), 4096, pointersAt (envelope, 0).data());
        detector.getPeaksAboveThreshold (0, values.data(), positions.data(), 4096, 0.5f);
    }
    EXPECT_EQ (qrxfGetAllocatedBytes(), before);
}

// --- peak list --------------------------------------------------------------------------------

// An impulse of height a at input sample s of a fresh detector makes the oversampled magnitudes
// a x |filter tap n| at index 4 s + n, except at n = 48: that value stands for the impulse
// itself (input sample s + 12, the latency later) and reads a. The two largest taps (0.974 at
// n = 47 and 48) fall in input samples s + 11 and s + 12; the next (0.783 at 46 and 49) in the
// same two samples.
class TruePeakList : public ::testing::Test
{
protected:
    static constexpr int blockSize = 64;
    static constexpr float height = 0.9f;
    static constexpr int impulseAt = 3;

    void SetUp() override
    {
        ASSERT_EQ (detector.setup (48000.0f, secondRate, 2, blockSize), qrxf::resultOk);
        Channels input (2, std::vector<float> (blockSize, 0.0f));
        input[0][impulseAt] = height;
        detector.process (pointersAt (input, 0).data(), blockSize, nullptr);
    }

    static float tap (int n) { return std::abs (height * static_cast<float> (up::filterCoefficient (4, n))); }

    // What index 4 s + n reads: the tap, or at n = 48 the impulse itself.
    static float valueAt (int n) { return n == 48 ? height : tap (n); }

    int list (int maxCount, float threshold, int channel = 0)
    {
        std::fill (std::begin (values), std::end (values), 99.0f);
        std::fill (std::begin (positions), std::end (positions), 99.0f);
        return detector.getPeaksAboveThreshold (channel, values, positions, maxCount, threshold);
    }

    CTruePeakDetector detector;
    float values[blockSize]{}, positions[blockSize]{};
};

struct PeakListCase
{
    const char* name;
    int maxCount;
    float thresholdOfHeight; // threshold as a fraction of the impulse height
    int expectedCount;
    // Expected entries: oversampled index (less 4 s) of the value, and of the position.
    int valueTap[3];
    int positionIndex[3];
};

const PeakListCase peakListCases[] = {
    // Only the 0.974 tap and the impulse reach 0.9 x height: one entry in each input sample.
    {"twoTopTaps", 10, 0.9f, 2, {47, 48}, {47, 48}},
    // The filter alone reads at most 0.974 x height; the impulse's own sample reaches height.
    {"theSampleItself", 10, 0.99f, 1, {48}, {48}},
    {"cutAtMaxCount", 1, 0.9f, 1, {47}, {47}},
    // At 0.7 x height taps 46 and 47 share input sample 14, taps 48 and 49 sample 15: each entry
    // holds its sample's larger value and the position of its last counted value.
    {"largestOfEachSample", 10, 0.7f, 2, {47, 48}, {47, 49}},
    // Stopping at maxCount still finishes the last entry's own input sample.
    {"lastEntryIsComplete", 1, 0.7f, 1, {47}, {47}},
    // Nothing reaches 1.01 x height.
    {"nothingReaches", 10, 1.01f, 0, {}, {}},
};

class TruePeakListRules : public TruePeakList, public ::testing::WithParamInterface<PeakListCase>
{
};

TEST_P (TruePeakListRules, EntriesFollowTheRules)
{
    const auto& pc = GetParam();
    const int count = list (pc.maxCount, pc.thresholdOfHeight * height);
    ASSERT_EQ (count, pc.expectedCount);

    if (count == 0)
    {
        EXPECT_EQ (values[0], -120.0f);
        EXPECT_EQ (positions[0], 0.0f);
    }

    for (int e = 0; e < count; ++e)
    {
        const int index = 4 * impulseAt + pc.positionIndex[e];
        EXPECT_EQ (values[e], valueAt (pc.valueTap[e])) << e;
        EXPECT_EQ (positions[e], static_cast<float> (index) / 4.0f) << e;
    }
    EXPECT_EQ (values[count == 0 ? 1 : count], 99.0f) << "wrote past the entries it reported";
}

INSTANTIATE_TEST_SUITE_P (Cases, TruePeakListRules, ::testing::ValuesIn (peakListCases),
                          [] (const ::testing::TestParamInfo<PeakListCase>& p)
                          { return std::string (p.param.name); });

// A value equal to the threshold counts.
TEST_F (TruePeakList, ValueEqualToThresholdCounts)
{
    ASSERT_EQ (list (10, tap (47)), 2);
    EXPECT_EQ (list (10, std::nextafter (tap (47), 2.0f)), 1);
    EXPECT_EQ (list (10, height), 1);
    EXPECT_EQ (list (10, std::nextafter (height, 2.0f)), 0);
}

// The block maximum is the impulse itself, and its position is one oversampled step after the
// list's: (index + 1) / 4 against index / 4.
TEST_F (TruePeakList, BlockPositionIsOneStepAfterListPosition)
{
    EXPECT_EQ (detector.getBlockMax (0), height);
    const int topIndex = 4 * impulseAt + 48;
    EXPECT_EQ (detector.getBlockMaxPosition (0), (topIndex + 1) / 4.0f);
    ASSERT_EQ (list (10, height), 1);
    EXPECT_EQ (positions[0], topIndex / 4.0f);
    EXPECT_EQ (detector.getBlockMaxPosition (0) - positions[0], 0.25f);
}

// maxCount below 1 or a channel outside the detector returns 0 and writes nothing.
TEST_F (TruePeakList, InvalidRequestsWriteNothing)
{
    for (auto [maxCount, channel] : {std::pair{0, 0}, {-1, 0}, {5, -1}, {5, 2}})
    {
        SCOPED_TRACE (::testing::Message() << "maxCount " << maxCount << ", channel " << channel);
        EXPECT_EQ (list (maxCount, 0.0f, channel), 0);
        EXPECT_EQ (values[0], 99.0f);
        EXPECT_EQ (positions[0], 99.0f);
    }

    // The silent channel lists nothing at any positive threshold.
    EXPECT_EQ (list (5, 1e-30f, 1), 0);
    EXPECT_EQ (values[0], -120.0f);
}

// On the 6x grid (below 44.1 kHz) an input sample owns six oversampled values: an impulse at
// sample 0 puts filter taps 42-47 into sample 7 and taps 48-53 into sample 8, whose first value
// stands for the impulse itself (8 samples of latency later) and reads its height.
TEST (TruePeakListSixTimes, GroupsOfSixMakeOneEntryEach)
{
    struct Case
    {
        float thresholdOfHeight;
        int lastTap[2]; // the last tap at the threshold in each of the two samples
    };
    // Taps 45-50 are 0.73, 0.89, 0.98, 0.98, 0.89, 0.73 of the height.
    const Case cases[] = {{0.7f, {47, 50}}, {0.85f, {47, 49}}, {0.95f, {47, 48}}};
    constexpr float height = 0.5f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.thresholdOfHeight);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.setup (32000.0f, secondRate, 1, 32), qrxf::resultOk);
        Channels input (1, std::vector<float> (32, 0.0f));
        input[0][0] = height;
        detector.process (pointersAt (input, 0).data(), 32, nullptr);

        float values[32], positions[32];
        ASSERT_EQ (detector.getPeaksAboveThreshold (0, values, positions, 32, c.thresholdOfHeight * height), 2);
        for (int e = 0; e < 2; ++e)
        {
            EXPECT_EQ (values[e], e == 0 ? height * static_cast<float> (up::filterCoefficient (6, 47)) : height) << e;
            EXPECT_EQ (positions[e], static_cast<float> (c.lastTap[e]) / 6.0f) << e;
        }
    }
}

// A sustained loud passage gives one entry per input sample, in order.
TEST (TruePeakListSustained, OneEntryPerInputSample)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup (48000.0f, secondRate, 1, 256), qrxf::resultOk);
    const Channels input{sig::sine (48000.0, 12000.0, 1.0, 45.0, 256)};
    detector.process (pointersAt (input, 0).data(), 256, nullptr);

    std::vector<float> values (256), positions (256);
    const int count = detector.getPeaksAboveThreshold (0, values.data(), positions.data(), 256, 0.9f);
    ASSERT_GT (count, 100);
    for (int e = 1; e < count; ++e)
        EXPECT_GT (std::floor (positions[static_cast<size_t> (e)]), std::floor (positions[static_cast<size_t> (e - 1)]));

    std::vector<float> firstTwo (2), firstTwoPositions (2);
    EXPECT_EQ (detector.getPeaksAboveThreshold (0, firstTwo.data(), firstTwoPositions.data(), 2, 0.9f), 2);
    EXPECT_EQ (firstTwo[0], values[0]);
    EXPECT_EQ (firstTwoPositions[1], positions[1]);
}

// --- skipping quiet blocks --------------------------------------------------------------------

// Skipping blocks that cannot matter changes no result: the running maximum and every block's
// peak list (at thresholds from the skip threshold up) match a detector that computes all.
TEST (TruePeakDetectorSkipping, ResultsMatchFullComputation)
{
    constexpr float threshold = 0.5f;
    constexpr int total = 20000;
    // Loud bursts (some ending right at block ends) between long quiet stretches.
    Channels input{sig::noise (total, 0.05f, 31), sig::noise (total, 0.02f, 32)};
    for (int start : {100, 4990, 9000, 15000})
        for (int n = start; n < start + 10; ++n)
            input[0][static_cast<size_t> (n)] = (n % 2 == 0 ? 0.95f : -0.9f);
    input[1][12345] = 0.8f;

    for (int blockSize : {7, 30, 1000})
    {
        SCOPED_TRACE (blockSize);
        CTruePeakDetector full, skipping;
        ASSERT_EQ (full.setup (48000.0f, secondRate, 2, blockSize), qrxf::resultOk);
        ASSERT_EQ (skipping.setup (48000.0f, secondRate, 2, blockSize), qrxf::resultOk);
        skipping.setQuietBlockSkipping (true, threshold);

        std::vector<float> fv (4096), fp (4096), sv (4096), sp (4096);
        int skippedBlocks = 0;

        for (int pos = 0; pos < total; pos += blockSize)
        {
            const int n = std::min (blockSize, total - pos);
            full.process (pointersAt (input, pos).data(), n, nullptr);
            skipping.process (pointersAt (input, pos).data(), n, nullptr);

            for (int c = 0; c < 2; ++c)
            {
                ASSERT_EQ (skipping.getMaxPeak (c), full.getMaxPeak (c)) << pos;
                for (float t : {threshold, 0.7f})
                {
                    const int fn = full.getPeaksAboveThreshold (c, fv.data(), fp.data(), blockSize, t);
                    ASSERT_EQ (skipping.getPeaksAboveThreshold (c, sv.data(), sp.data(), blockSize, t), fn) << pos;
                    ASSERT_TRUE (std::equal (fv.begin(), fv.begin() + std::max (fn, 1), sv.begin())) << pos;
                    ASSERT_TRUE (std::equal (fp.begin(), fp.begin() + std::max (fn, 1), sp.begin())) << pos;
                }
                if (skipping.getBlockMax (c) == 0.0f && full.getBlockMax (c) > 0.0f)
                    ++skippedBlocks;
            }
        }

        // The quiet stretches were in fact skipped.
        EXPECT_GT (skippedBlocks, total / blockSize / 2);
    }
}

// A block is computed whenever it could raise the running maximum, even below the threshold,
// and always when an envelope is asked for.
TEST (TruePeakDetectorSkipping, ComputesWhatCouldMatter)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup (48000.0f, secondRate, 1, 512), qrxf::resultOk);
    detector.setQuietBlockSkipping (true, 0.9f);

    // Quiet noise, then silence long enough that the filter window no longer reaches the noise.
    Channels quiet{sig::noise (512, 0.01f, 41)};
    std::fill (quiet[0].begin() + 256, quiet[0].end(), 0.0f);
    const Channels quieter{sig::noise (512, 0.001f, 42)};
    detector.process (pointersAt (quiet, 0).data(), 512, nullptr);
    EXPECT_GT (detector.getBlockMax (0), 0.0f) << "the first block raises the maximum from 0";
    detector.process (pointersAt (quieter, 0).data(), 512, nullptr);
    EXPECT_EQ (detector.getBlockMax (0), 0.0f) << "cannot raise the maximum nor reach 0.9";

    Channels envelope (1, std::vector<float> (512));
    detector.process (pointersAt (quieter, 0).data(), 512, pointersAt (envelope, 0).data());
    EXPECT_GT (detector.getBlockMax (0), 0.0f);
    EXPECT_GT (*std::max_element (envelope[0].begin(), envelope[0].end()), 0.0f);

    detector.setQuietBlockSkipping (false, 0.9f);
    detector.process (pointersAt (quieter, 0).data(), 512, nullptr);
    EXPECT_GT (detector.getBlockMax (0), 0.0f);
}

// --- vector kernels ---------------------------------------------------------------------------

// A detector set up while the library runs its generic code (level 0) takes the reference
// kernels all the way through; it must agree with one set up at the processor's own level.
class TruePeakDetectorLevels : public ::testing::Test
{
protected:
    void TearDown() override { qrxfInit (-2); } // back to the processor's own level
};

TEST_F (TruePeakDetectorLevels, GenericLevelMatchesProcessorLevel)
{
    for (float rate : {48000.0f, 32000.0f})
    {
        SCOPED_TRACE (rate);
        qrxfInit (-2);
        CTruePeakDetector fast;
        ASSERT_EQ (fast.setup (rate, secondRate, 2, 333), qrxf::resultOk);
        qrxfInit (0);
        CTruePeakDetector generic;
        ASSERT_EQ (generic.setup (rate, secondRate, 2, 333), qrxf::resultOk);

        const Channels input{sig::noise (2000, 1.0f, 51), sig::noise (2000, 0.25f, 52)};
        Channels fastEnvelope (2, std::vector<float> (2000)), genericEnvelope = fastEnvelope;
        std::vector<float> fv (333), fp (333), gv (333), gp (333);

        for (int pos = 0; pos < 2000; pos += 333)
        {
            const int n = std::min (333, 2000 - pos);
            fast.process (pointersAt (input, pos).data(), n, pointersAt (fastEnvelope, pos).data());
            generic.process (pointersAt (input, pos).data(), n, pointersAt (genericEnvelope, pos).data());

            // Thresholds well away from any value so that rounding cannot move an entry.
            const int fn = fast.getPeaksAboveThreshold (0, fv.data(), fp.data(), 333, 1.05f);
            ASSERT_EQ (generic.getPeaksAboveThreshold (0, gv.data(), gp.data(), 333, 1.05f), fn);
            for (int e = 0; e < fn; ++e)
            {
                EXPECT_NEAR (gv[static_cast<size_t> (e)], fv[static_cast<size_t> (e)], 1e-5);
                EXPECT_EQ (gp[static_cast<size_t> (e)], fp[static_cast<size_t> (e)]);
            }
        }

        // Two float orders of summing the taps: a few 2^-24 of values below ~2.5.
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (generic.getMaxPeak (c), fast.getMaxPeak (c), 1e-5);
            for (size_t k = 0; k < 2000; ++k)
                ASSERT_NEAR (genericEnvelope[static_cast<size_t> (c)][k], fastEnvelope[static_cast<size_t> (c)][k], 1e-5) << k;
        }
    }
}

// The AVX2 magnitude search gives the generic result bit for bit, ties and NaN included.
TEST (TruePeakKernels, VectorSearchMatchesGeneric)
{
    if (!up::avx2FmaUsable())
        GTEST_SKIP() << "no AVX2 on this processor";

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<float> data;
    };
    std::vector<Case> cases = {
        {"single", {-0.5f}},
        {"tieGoesLater", {0.1f, -0.7f, 0.7f, 0.2f, -0.7f, 0.0f, 0.3f, 0.1f, 0.2f, 0.7f, 0.1f}},
        {"tieAcrossVectors", std::vector<float> (37, -0.25f)},
        {"nanIgnored", {nan, 0.5f, nan, -0.6f, nan, nan, nan, nan, nan, 0.1f}},
        {"allNan", std::vector<float> (19, nan)},
        {"zeros", std::vector<float> (16, 0.0f)},
        {"negativeZero", {-0.0f, 0.0f, -0.0f}},
    };
    cases.push_back ({"noise", sig::noise (4099, 1.0f, 77)});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto generic = c.data, vector = c.data;
        float genericMax = 1.0f, vectorMax = 2.0f;
        int genericIndex = -5, vectorIndex = -6;
        const int n = static_cast<int> (c.data.size());
        qrxf::truepeak::absMaxIndexGeneric (generic.data(), n, &genericMax, &genericIndex);
        qrxf::truepeak::absMaxIndexAvx2 (vector.data(), n, &vectorMax, &vectorIndex);

        EXPECT_EQ (vectorMax, genericMax);
        EXPECT_EQ (vectorIndex, genericIndex);
        for (int i = 0; i < n; ++i)
        {
            if (!std::isnan (generic[static_cast<size_t> (i)]))
            {
                EXPECT_EQ (vector[static_cast<size_t> (i)], generic[static_cast<size_t> (i)]) << i;
                EXPECT_FALSE (std::signbit (vector[static_cast<size_t> (i)])) << i;
            }
        }

        EXPECT_EQ (qrxf::truepeak::absPeakAvx2 (c.data.data(), n), qrxf::truepeak::absPeakGeneric (c.data.data(), n));
    }
}
// The AVX2 fold and search give the generic result bit for bit: frames that read the previous
// block's samples, lengths around the eight-frame steps, NaN in values or samples, ties.
TEST (TruePeakKernels, VectorFoldMatchesGeneric)
{
    if (!up::avx2FmaUsable())
        GTEST_SKIP() << "no AVX2 on this processor";

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int latency = 12;
    const auto before = sig::noise (latency, 1.0f, 81);
    auto input = sig::noise (1001, 1.0f, 82);
    input[3] = input[40] = nan;
    input[41] = -2.0f; // above every value: the maximum is a folded sample
    auto values = sig::noise (4 * 1013, 1.0f, 83);
    values[4 * 20] = values[4 * 60 + 2] = nan;

    for (int numFrames : {1, 5, 12, 13, 19, 20, 21, 27, 28, 100, 1013})
    {
        SCOPED_TRACE (numFrames);
        auto generic = values, vector = values;
        float genericMax = 1.0f, vectorMax = 2.0f;
        int genericIndex = -5, vectorIndex = -6;
        qrxf::truepeak::foldAbsMaxIndexGeneric (generic.data(), numFrames, 4, before.data(), input.data(), latency,
                                                &genericMax, &genericIndex);
        qrxf::truepeak::foldAbsMaxIndexAvx2 (vector.data(), numFrames, 4, before.data(), input.data(), latency,
                                             &vectorMax, &vectorIndex);

        EXPECT_EQ (vectorMax, genericMax);
        EXPECT_EQ (vectorIndex, genericIndex);
        for (int i = 0; i < 4 * numFrames; ++i)
        {
            if (!std::isnan (generic[static_cast<size_t> (i)]))
            {
                ASSERT_EQ (vector[static_cast<size_t> (i)], generic[static_cast<size_t> (i)]) << i;
            }
        }

        // The generic fold itself: each frame's first value is at least its sample.
        for (int k = 0; k < numFrames; ++k)
        {
            const float sample = std::abs (k < latency ? before[static_cast<size_t> (k)] : input[static_cast<size_t> (k - latency)]);
            if (!std::isnan (sample) && !std::isnan (values[static_cast<size_t> (4 * k)]))
            {
                ASSERT_EQ (generic[static_cast<size_t> (4 * k)], std::max (sample, std::abs (values[static_cast<size_t> (4 * k)]))) << k;
            }
        }
    }
}
// The AVX2 peak list gives the generic list bit for bit: stops at maxCount, NaN never counted,
// a tail shorter than eight input samples, thresholds that catch many or few values.
TEST (TruePeakKernels, VectorPeakListMatchesGeneric)
{
    if (!up::avx2FmaUsable())
        GTEST_SKIP() << "no AVX2 on this processor";

    auto magnitudes = sig::noise (4 * 1003, 1.0f, 61);
    for (auto& v : magnitudes)
        v = std::abs (v);
    magnitudes[17] = magnitudes[40] = std::numeric_limits<float>::quiet_NaN();
    magnitudes[41] = 0.999f;

    for (float threshold : {0.0f, 0.5f, 0.97f, 0.999f, 2.0f})
    {
        for (int maxCount : {1, 3, 100, 1003})
        {
            SCOPED_TRACE (::testing::Message() << "threshold " << threshold << ", maxCount " << maxCount);
            std::vector<float> gv (1003, -1.0f), gp = gv, vv (1003, -2.0f), vp = vv;
            const int n = qrxf::truepeak::peakListGeneric (magnitudes.data(), 1003, 4, threshold, gv.data(), gp.data(), maxCount);
            ASSERT_EQ (qrxf::truepeak::peakListAvx2 (magnitudes.data(), 1003, 4, threshold, vv.data(), vp.data(), maxCount), n);
            EXPECT_TRUE (std::equal (gv.begin(), gv.begin() + n, vv.begin()));
            EXPECT_TRUE (std::equal (gp.begin(), gp.begin() + n, vp.begin()));
            EXPECT_EQ (vv[static_cast<size_t> (std::min (n, 1002))], n < 1003 ? -2.0f : vv[1002]);
        }
    }
}
// The AVX2 envelope gives the generic one bit for bit, NaN ignored, for lengths around its
// eight-sample steps.
TEST (TruePeakKernels, VectorEnvelopeMatchesGeneric)
{
    if (!up::avx2FmaUsable())
        GTEST_SKIP() << "no AVX2 on this processor";

    auto magnitudes = sig::noise (4 * 77, 1.0f, 71);
    for (auto& v : magnitudes)
        v = std::abs (v);
    for (int i : {0, 1, 2, 3, 13, 40, 301})
        magnitudes[static_cast<size_t> (i)] = std::numeric_limits<float>::quiet_NaN();

    for (int n : {1, 7, 8, 9, 16, 77})
    {
        SCOPED_TRACE (n);
        std::vector<float> generic (77, -1.0f), vector (77, -2.0f);
        qrxf::truepeak::groupMaximaGeneric (magnitudes.data(), n, 4, generic.data());
        qrxf::truepeak::groupMaximaAvx2 (magnitudes.data(), n, 4, vector.data());
        EXPECT_TRUE (std::equal (generic.begin(), generic.begin() + n, vector.begin()));
        EXPECT_EQ (vector[static_cast<size_t> (std::min (n, 76))], n < 77 ? -2.0f : vector[76]);
    }
}
} // namespace
