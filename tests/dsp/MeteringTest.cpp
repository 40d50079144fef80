// K-weighting filter, moving-window integrator and meter factory.

#include "dsp/CLeq1770.h"
#include "dsp/CMovingWindowIntegrator.h"
#include "dsp/KWeightingKernels.h"
#include "dsp/MeteringFactory.h"
#include "dsp/ResultCodes.h"
#include "tests/dsp/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using qMetering::CLeq1770;
using qMetering::CMovingWindowIntegrator;

// unique_ptr calls this only for a non-null pointer and hands it over by value. destroy() clears
// the pointer it is given, which here is the local copy p, so nothing outside the deleter changes.
struct MeterDeleter
{
    void operator() (CMeteringIf* p) const { qMetering::destroy (&p); }
};
using MeterPtr = std::unique_ptr<CMeteringIf, MeterDeleter>;

// The factory result is checked with EXPECT_EQ because the ASSERT macros return without a value
// and so cannot be used in a function that returns one. Ownership passes to the MeterPtr, which
// destroys the meter at the end of the test.
MeterPtr makeKWeighting (int sampleRate, int numChannels)
{
    CMeteringIf* meter = nullptr;
    EXPECT_EQ (qMetering::create (&meter, sampleRate, numChannels, qMetering::meterTypeLeq1770), qrxf::resultOk);
    return MeterPtr (meter);
}

//==============================================================================
// BS.1770-4 publishes the 48 kHz coefficients; other rates come from the prototypes.
// The expected 44.1 kHz values are those of the same design in double, rounded to float.
TEST (KWeightingCoefficients, PublishedAt48kAndDesignedElsewhere)
{
    // Exact equality is meant here: these values have to be the published constants rounded to
    // float, not the result of a design that lands close to them. The NegA coefficients hold the
    // feedback terms with their sign already turned, so a recursion adds them.
    const auto at48 = CLeq1770::designFor (48000);
    EXPECT_EQ (at48.shelfB0, 1.5351249f);
    EXPECT_EQ (at48.shelfB1, -2.6916962f);
    EXPECT_EQ (at48.shelfB2, 1.1983929f);
    EXPECT_EQ (at48.shelfNegA1, 1.6906593f);
    EXPECT_EQ (at48.shelfNegA2, -0.73248076f);
    EXPECT_EQ (at48.highPassNegA1, 1.9900475f);
    EXPECT_EQ (at48.highPassNegA2, -0.99007225f);

    // Designed values go through floating-point maths, so EXPECT_FLOAT_EQ allows them four units
    // in the last place, where the 48 kHz set has to be exact.
    const auto at44 = CLeq1770::designFor (44100);
    EXPECT_FLOAT_EQ (at44.shelfB0, 1.5308412f);
    EXPECT_FLOAT_EQ (at44.shelfNegA1, 1.6636552f);
    EXPECT_FLOAT_EQ (at44.highPassNegA1, 1.9891697f);
    EXPECT_FLOAT_EQ (at44.highPassNegA2, -0.98919904f);
}

// Measures the filter's gain by playing a 2 s full-scale sine through it and comparing mean
// squares. The first second is thrown away as settling time; the next one is averaged over a whole
// number of cycles, so no partial cycle biases the result.
double gainDbAt (int sampleRate, double frequencyHz)
{
    auto filter = makeKWeighting (sampleRate, 1);
    filter->setDither (false);
    const int settle = sampleRate;  // 1 s lets the 38 Hz high-pass settle
    const int measure = sampleRate; // whole cycles of every tested frequency
    const auto tone = testsignals::makeToneSequence (sampleRate, frequencyHz, {{2.0, {0.0}}});
    std::vector<float> out (tone.channels[0].size());
    const float* in[] = {tone.channels[0].data()};
    float* outs[] = {out.data()};
    // The whole signal goes through in one call, with one output sample for each input sample, so
    // index i of out belongs to sample i of the tone.
    filter->preFilterPlanar (in, outs, static_cast<int> (out.size()));

    double sum = 0.0;
    for (int i = settle; i < settle + measure; ++i)
        sum += static_cast<double> (out[static_cast<std::size_t> (i)]) * out[static_cast<std::size_t> (i)];

    // A full-scale sine has a mean square of 0.5, so dividing by it makes unity gain read 0 dB. At
    // 997 Hz the expected +0.691 dB corresponds to a mean square of about 0.586, and 10 * log10
    // (0.586 / 0.5) gives 0.69.
    return 10.0 * std::log10 (sum / measure / 0.5);
}

// The tolerance belongs to the case because the reference points are not known equally well: 997
// Hz is held to 0.005 dB, the other points to 0.1 dB.
struct ResponseCase
{
    double frequencyHz;
    double expectedDb;
    double toleranceDb;
};

// The response of BS.1770-4 figure 1/2 at the points the standard quotes: +0.691 dB at 997 Hz is
// exact by design (it is what the -0.691 offset cancels); the others are quoted to 0.1 dB.
TEST (KWeightingResponse, GainAtReferenceFrequencies)
{
    const ResponseCase cases[] = {{997.0, 0.691, 0.005}, {20.0, -13.3, 0.1}, {10000.0, 4.0, 0.1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequencyHz);
        EXPECT_NEAR (gainDbAt (48000, c.frequencyHz), c.expectedDb, c.toleranceDb);
    }
}

// The lanes of the vectorised filter against a plain double-precision cascade, with a
// channel count that leaves a partly filled group of lanes (four, then three), in random
// block splits.
TEST (KWeightingResponse, MatchesPlainCascadeAndIgnoresBlockSplit)
{
    constexpr int numChannels = 7;
    // A rate other than 48 kHz makes this run on designed coefficients instead of the published
    // set.
    constexpr int sampleRate = 44100;
    const auto noise = testsignals::makeNoise (numChannels, 30000, 0.5f, 7u);
    const auto c = CLeq1770::designFor (sampleRate);

    auto filter = makeKWeighting (sampleRate, numChannels);
    filter->setDither (false);
    std::vector<std::vector<float>> out (numChannels, std::vector<float> (30000));
    std::mt19937 random (11u);

    for (int done = 0; done < 30000;)
    {
        // The draw is at least 1, so the loop always advances, and the cap keeps the last block
        // inside the 30000 samples. The fixed seed repeats the same splits on every run with a
        // given standard library.
        const int count = std::min (30000 - done, std::uniform_int_distribution<int> (1, 3000) (random));
        // Input and output pointers move on by the same number of samples, while the filter object
        // keeps its state between calls. Filter state lost or restarted at a block edge would show
        // up in both comparisons below.
        const auto in = noise.pointersAt (done);
        std::vector<float*> outs;
        for (auto& channel : out)
            outs.push_back (channel.data() + done);
        filter->preFilterPlanar (in.data(), outs.data(), count);
        done += count;
    }

    // The same input in one block gives the same samples, bit for bit.
    auto wholeFilter = makeKWeighting (sampleRate, numChannels);
    wholeFilter->setDither (false);
    std::vector<std::vector<float>> whole (numChannels, std::vector<float> (30000));
    std::vector<float*> wholeOuts;
    for (auto& channel : whole)
        wholeOuts.push_back (channel.data());
    wholeFilter->preFilterPlanar (noise.pointersAt (0).data(), wholeOuts.data(), 30000);
    EXPECT_EQ (whole, out);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // The reference is two second-order sections in direct form II: s1 and s2 are the shelf's
        // last two internal values, h1 and h2 those of the high-pass. They start at zero for each
        // channel, as the filter under test does.
        double s1 = 0, s2 = 0, h1 = 0, h2 = 0, worst = 0;

        for (int i = 0; i < 30000; ++i)
        {
            const double x = noise.channels[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)];
            // The feedback terms are added because the coefficients are stored negated. The older
            // value has to be shifted before the newer one is overwritten (s2 = s1, then s1 = sw),
            // otherwise both delays would hold the same sample.
            const double sw = x + c.shelfNegA1 * s1 + c.shelfNegA2 * s2;
            const double y = c.shelfB0 * sw + c.shelfB1 * s1 + c.shelfB2 * s2;
            s2 = s1;
            s1 = sw;
            const double hw = y + c.highPassNegA1 * h1 + c.highPassNegA2 * h2;
            const double z = c.highPassB0 * hw + c.highPassB1 * h1 + c.highPassB2 * h2;
            h2 = h1;
            h1 = hw;
            // Only the largest error is kept, so a mismatch gives one failure for the channel
            // instead of up to 30000.
            worst = std::max (worst, std::abs (z - out[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)]));
        }

        // Both recursions run in double and differ only in the order of their sums; what
        // remains is the rounding of the output to float (6e-8 relative, outputs below 4).
        EXPECT_LT (worst, 1e-6) << "channel " << ch;
    }
}

// The AVX kernels give the generic kernel's samples and state bit for bit, for full and
// partly filled groups of four and eight, with and without dither, over several calls.
TEST (KWeightingResponse, AvxKernelsMatchGenericBitForBit)
{
    // Running AVX instructions on a processor without them would end the whole test program, so
    // the test is skipped before any kernel is called.
    if (!qrxf::kweighting::avxUsable())
        GTEST_SKIP() << "no AVX on this machine";

    using qrxf::kweighting::ChannelGroup;
    constexpr int numFrames = 20000;
    // The call length has to divide numFrames exactly, here into four calls, because the loop
    // below passes callFrames each time without shortening the last call.
    constexpr int callFrames = 5000;
    const auto c = CLeq1770::designFor (96000);
    // The initialisers are positional, so a swapped pair would still compile. The kernels are
    // given no numerator for the high-pass, only its two feedback terms.
    const qrxf::kweighting::Coefficients k{c.shelfB0, c.shelfB1, c.shelfB2, c.shelfNegA1, c.shelfNegA2, c.highPassNegA1, c.highPassNegA2};
    const auto noise = testsignals::makeNoise (8, numFrames, 0.5f, 31u);
    float dither[512];

    for (int i = 0; i < 512; ++i)
        dither[i] = 1e-16f * static_cast<float> ((i * 37) % 101 - 50);

    // The samples and state of one way of filtering the eight channels.
    struct Run
    {
        // Holds four state values for each of eight channels, stored by value and then by channel:
        // value s of channel ch is at 8 * s + ch. With this layout two groups of four and one
        // group of eight address the same slots, so the arrays can be compared directly.
        std::vector<double> state = std::vector<double> (32, 0.0);
        std::vector<std::vector<float>> out = std::vector<std::vector<float>> (8, std::vector<float> (numFrames));
    };

    // Counts 3 and 4 exercise the four-lane AVX kernel, 5 to 8 the eight-lane one. For 7 channels
    // the generic side runs a group of four and a group of three against a single AVX group of
    // seven.
    for (int count = 3; count <= 8; ++count)
    {
        for (const bool withDither : {false, true})
        {
            SCOPED_TRACE (std::to_string (count) + " channels, dither " + std::to_string (withDither));
            Run generic, avx;

            // Channels first .. first + channels - 1 of the noise, from frame offset on.
            auto groupFor = [&] (Run& run, int first, int channels, int offset)
            {
                ChannelGroup g{};
                g.count = channels;
                for (int lane = 0; lane < 8; ++lane)
                {
                    // Lanes beyond the last channel repeat that channel, so every pointer stays
                    // valid. With first = 4 and one channel, all lanes point at channel 4. Such
                    // lanes have the same input and the same zero starting state as the real one,
                    // so they stand for the same samples.
                    const auto ch = static_cast<std::size_t> (first + std::min (lane, channels - 1));
                    g.src[lane] = noise.channels[ch].data() + offset;
                    g.dst[lane] = run.out[ch].data() + offset;
                }
                // Each pointer leads to a run of adjacent lanes for one state value. The second
                // group of four starts at channel 4, so its pointer for s = 1 is at index 12 and
                // its last lane for s = 3 is at 31, the end of the array.
                for (int s = 0; s < 4; ++s)
                    g.state[s] = run.state.data() + 8 * s + first;
                g.dither = withDither ? dither : nullptr;
                g.ditherMask = 511;
                // The phase follows the frame offset so that later calls continue through the
                // dither table instead of restarting it. Masked with 511, the four calls begin at
                // entries 0, 392, 272 and 152.
                g.ditherPhase = static_cast<unsigned> (offset);
                return g;
            };

            for (int offset = 0; offset < numFrames; offset += callFrames)
            {
                qrxf::kweighting::filterQuadGeneric (k, groupFor (generic, 0, std::min (count, 4), offset), callFrames);
                if (count > 4)
                    qrxf::kweighting::filterQuadGeneric (k, groupFor (generic, 4, count - 4, offset), callFrames);

                if (count > 4)
                    qrxf::kweighting::filterOctAvx (k, groupFor (avx, 0, count, offset), callFrames);
                else
                    qrxf::kweighting::filterQuadAvx (k, groupFor (avx, 0, count, offset), callFrames);
            }

            EXPECT_EQ (generic.out, avx.out);
            // The whole state array is compared, including the slots of repeated lanes, so the
            // kernels have to agree there as well as on the real channels.
            EXPECT_EQ (generic.state, avx.state);
        }
    }
}

// Interleaved frames go through the same per-channel filters as separate channels.
TEST (KWeightingResponse, InterleavedMatchesPlanar)
{
    constexpr int numChannels = 3;
    constexpr int numFrames = 5000;
    const auto noise = testsignals::makeNoise (numChannels, numFrames, 0.5f, 23u);
    auto planar = makeKWeighting (48000, numChannels);
    auto interleaved = makeKWeighting (48000, numChannels);
    planar->setDither (false);
    interleaved->setDither (false);

    std::vector<std::vector<float>> planarOut (numChannels, std::vector<float> (numFrames));
    std::vector<float*> outs;
    for (auto& channel : planarOut)
        outs.push_back (channel.data());
    planar->preFilterPlanar (noise.pointersAt (0).data(), outs.data(), numFrames);

    std::vector<float> frames (numChannels * numFrames);
    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            frames[static_cast<std::size_t> (i * numChannels + ch)] = noise.channels[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)];
    // Source and destination are the same buffer, so this also covers filtering in place. The
    // second call starts 2000 * 3 = 6000 floats further on and needs the state left by the first
    // to match the planar run, which took a single call.
    interleaved->preFilterInterleaved (frames.data(), frames.data(), 2000);
    interleaved->preFilterInterleaved (frames.data() + 2000 * numChannels, frames.data() + 2000 * numChannels, numFrames - 2000);

    // ASSERT_EQ stops at the first differing sample, so one fault does not print thousands of
    // failures.
    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            ASSERT_EQ (frames[static_cast<std::size_t> (i * numChannels + ch)],
                       planarOut[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)])
                << "frame " << i << " channel " << ch;
}

// As a meter, the Leq chain settles to the smoothed mean square of the K-weighted tone.
TEST (KWeightingMeter, SettlesToMeanSquareAndHoldsPeak)
{
    auto meter = makeKWeighting (48000, 1);
    // With decibels off, the output is a linear mean square that can be compared with the product
    // below. The tone lasts 3 s, ten times the 300 ms smoothing, so the last sample is taken after
    // the level has settled.
    meter->setDecibelOutput (false);
    const auto tone = testsignals::makeToneSequence (48000, 997.0, {{3.0, {-20.0}}});
    std::vector<float> out (tone.channels[0].size());
    const float* in[] = {tone.channels[0].data()};
    float* outs[] = {out.data()};
    meter->processPlanar (in, outs, static_cast<int> (out.size()));

    // 0.01 * 0.5 (sine mean square) * 10^(0.691/10) (K gain at 997 Hz); the 300 ms smoothing
    // ripples with the squared tone by well under 1 %.
    const double expected = 0.01 * 0.5 * std::pow (10.0, 0.0691);
    EXPECT_NEAR (out.back(), expected, expected * 0.01);

    // The held peak sits on the crest of the ripple rather than at an arbitrary point of it, hence
    // twice the tolerance of the last output sample.
    float held = 0.0f;
    ASSERT_EQ (meter->getLevels (1, &held), qrxf::resultOk);
    EXPECT_NEAR (held, expected, expected * 0.02);
    EXPECT_EQ (meter->reset (true), qrxf::resultOk);
    ASSERT_EQ (meter->getLevels (1, &held), qrxf::resultOk);
    // After the reset the held level is a huge negative number, not 0, so an empty hold cannot be
    // mistaken for a measured mean square, which is never negative.
    EXPECT_LT (held, -1e19f);
    // Asking for two levels from a one-channel meter has to be refused; held has room for one
    // value only.
    EXPECT_EQ (meter->getLevels (2, &held), qrxf::resultInvalidArgument);
}

TEST (KWeightingMeter, RejectsBadParameters)
{
    auto meter = makeKWeighting (48000, 2);
    // The value is read before the rejected calls, to show that a refused setting leaves the old
    // one in place. Both an unknown index and a negative value are refused.
    const float before = meter->getParameter (0);
    EXPECT_EQ (meter->setParameter (2, 10.0f), qrxf::resultInvalidArgument);
    EXPECT_EQ (meter->setParameter (0, -1.0f), qrxf::resultInvalidArgument);
    EXPECT_EQ (meter->getParameter (0), before);
    EXPECT_EQ (before, 300.0f);
}

//==============================================================================
struct FactoryCase
{
    int sampleRate;
    int numChannels;
    unsigned type;
    int expected;
};

TEST (MeteringFactory, ResultCodes)
{
    // The channel counts sit on both sides of the limit: 64 is accepted and 65 refused, as is 0.
    const FactoryCase cases[] = {
        {48000, 2, 6, qrxf::resultOk},
        {44100, 64, 6, qrxf::resultOk},
        {48000, 2, 9, qrxf::resultInvalidArgument},
        {48000, 2, 0, qrxf::resultOk},
        {48000, 2, 8, qrxf::resultOk},
        {0, 2, 6, qrxf::resultInvalidArgument},
        {48000, 0, 6, qrxf::resultInvalidArgument},
        {48000, 65, 6, qrxf::resultInvalidArgument},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.numChannels << " ch, type " << c.type);
        // Starting from a non-null value proves that a failed create() writes null itself. The
        // value is only compared, never dereferenced: by the time destroy() sees the variable it
        // holds a real meter or null.
        CMeteringIf* meter = reinterpret_cast<CMeteringIf*> (&meter); // any non-null value
        EXPECT_EQ (qMetering::create (&meter, c.sampleRate, c.numChannels, c.type), c.expected);
        EXPECT_EQ (meter != nullptr, c.expected == qrxf::resultOk);
        // After a failed create() the pointer is null, and destroying null is reported as an
        // invalid argument instead of being ignored.
        EXPECT_EQ (qMetering::destroy (&meter), c.expected == qrxf::resultOk ? qrxf::resultOk : qrxf::resultInvalidArgument);
        EXPECT_EQ (meter, nullptr);
    }

    EXPECT_EQ (qMetering::create (nullptr, 48000, 2, 6), qrxf::resultInvalidArgument);
    EXPECT_EQ (qMetering::destroy (nullptr), qrxf::resultInvalidArgument);
}

//==============================================================================
struct IntegratorCase
{
    int mode;
    int window;
    std::vector<float> input;
    // The lengths of the successive process() calls; they have to add up to the size of input,
    // since the test reads input with a running offset and no bounds check.
    std::vector<int> split;
    int expectedFill;
    float expectedMean;
};

TEST (MovingWindowIntegrator, ModesWindowsAndSplits)
{
    // The expected mean covers only what is still in the window: {1, 2, 3, 4, 5} with window 4
    // drops the 1 and gives 54 / 4 = 13.5, however the input is split. In sum mode getMean()
    // returns the undivided sum, 2 + 3 = 5. A partly filled window divides by its fill: {2, 2} in
    // a window of 8 gives 8 / 2 = 4, not 1.
    const IntegratorCase cases[] = {
        {CMovingWindowIntegrator::modeMeanSquare, 4, {1, 2, 3, 4, 5}, {4, 1}, 4, (4 + 9 + 16 + 25) / 4.0f},
        {CMovingWindowIntegrator::modeMeanSquare, 4, {1, 2, 3, 4, 5}, {1, 1, 3}, 4, 13.5f},
        {CMovingWindowIntegrator::modeMean, 3, {-1, 2, 4, 6}, {4}, 3, 4.0f},
        {CMovingWindowIntegrator::modeSum, 2, {1, 2, 3}, {2, 1}, 2, 5.0f},
        {CMovingWindowIntegrator::modeMeanSquare, 1, {3, 2}, {2}, 1, 4.0f},
        {CMovingWindowIntegrator::modeMeanSquare, 8, {2, 2}, {2}, 2, 4.0f},          // partly filled
        {CMovingWindowIntegrator::modeMeanSquare, 4, {5, 0, 0, 0, 0}, {5}, 4, 0.0f}, // all out again
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " window " << c.window);
        CMovingWindowIntegrator integrator (c.mode, c.window, 1);
        int offset = 0;
        int fill = 0;

        for (const int count : c.split)
        {
            const float* channels[] = {c.input.data() + offset};
            fill = integrator.process (channels, count);
            offset += count;
        }

        EXPECT_EQ (fill, c.expectedFill);
        EXPECT_FLOAT_EQ (integrator.getMean (0), c.expectedMean);

        // An emptied integrator has to report a mean of 0, although there are no samples to divide
        // by.
        integrator.reset();
        EXPECT_EQ (integrator.getFill(), 0);
        EXPECT_EQ (integrator.getMean (0), 0.0f);
    }
}

// The maximum over all full windows, against a direct evaluation of every window.
TEST (MovingWindowIntegrator, MaximumOverEverySamplePosition)
{
    // Calls of 1 to 90 samples against a window of 37 cover blocks both shorter and longer than
    // the window.
    constexpr int window = 37;
    const auto noise = testsignals::makeNoise (3, 2000, 1.0f, 3u);
    const float weights[] = {1.0f, 0.5f, 1.4125376f};

    CMovingWindowIntegrator integrator (CMovingWindowIntegrator::modeMeanSquare, window, 3);
    // Gets the same blocks through process() alone, to show that tracking the maximum does not
    // alter the running means.
    CMovingWindowIntegrator plain (CMovingWindowIntegrator::modeMeanSquare, window, 3);
    // Weighted sums of squares cannot be negative, so the first full window replaces this start
    // value. The same variable goes into every call, which makes the result the maximum over the
    // whole signal and not over the last block.
    double maxSum = -1.0;
    std::mt19937 random (5u);

    for (int done = 0; done < 2000;)
    {
        const int count = std::min (2000 - done, std::uniform_int_distribution<int> (1, 90) (random));
        const auto pointers = noise.pointersAt (done);
        integrator.processWithMaximum (pointers.data(), count, weights, true, maxSum);
        plain.process (pointers.data(), count);
        done += count;
    }

    double expected = 0.0;
    // end is one past the window's last sample, so the first window is samples 0 to 36 and there
    // are 2000 - 37 + 1 = 1964 of them. The weighted sums are not divided by the window length,
    // because maxSum is a sum as well.
    for (int end = window; end <= 2000; ++end)
    {
        double weighted = 0.0;
        for (int ch = 0; ch < 3; ++ch)
        {
            double sum = 0.0;
            for (int i = end - window; i < end; ++i)
                sum += static_cast<double> (noise.channels[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)]) * noise.channels[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)];
            weighted += weights[ch] * sum;
        }
        expected = std::max (expected, weighted);
    }

    // Running sums over 2000 samples against fresh sums: double rounding only.
    EXPECT_NEAR (maxSum, expected, expected * 1e-12);

    for (int ch = 0; ch < 3; ++ch)
        EXPECT_FLOAT_EQ (integrator.getMean (ch), plain.getMean (ch));
}
} // namespace
