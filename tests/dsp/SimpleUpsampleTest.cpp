#include "dsp/CSimpleUpsample.h"
#include "dsp/CSimpleUpsampleWithFixedLatency.h"
#include "dsp/Qrxf.h"
#include "dsp/SimpleUpsampleKernels.h"
#include "dsp/SimpleUpsampleTables.h"
#include "tests/dsp/support/TruePeakSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{
namespace sig = truepeak_signals;
namespace up = qrxf::upsampling;

using Channels = std::vector<std::vector<float>>;

std::vector<const float*> inputPointers (const Channels& channels, int offset = 0)
{
    std::vector<const float*> p;
    for (const auto& c : channels)
        p.push_back (c.data() + offset);
    return p;
}

std::vector<float*> outputPointers (Channels& channels, int offset = 0)
{
    std::vector<float*> p;
    for (auto& c : channels)
        p.push_back (c.data() + offset);
    return p;
}

// Runs a whole signal through an upsampler in the given block sizes (cycled) and returns what
// came out, per channel, in order.
template <typename Upsampler>
Channels runInBlocks (Upsampler& upsampler, const Channels& input, const std::vector<int>& blockSizes)
{
    const int numChannels = static_cast<int> (input.size());
    const int total = static_cast<int> (input[0].size());
    const int factor = upsampler.getFactor();
    Channels block (numChannels, std::vector<float> (static_cast<size_t> (upsampler.getMaxBlockSize() * factor)));
    Channels result (numChannels);

    for (int pos = 0, b = 0; pos < total; ++b)
    {
        const int n = std::min (blockSizes[static_cast<size_t> (b) % blockSizes.size()], total - pos);
        const int written = upsampler.process (inputPointers (input, pos).data(), n, outputPointers (block).data());

        for (int c = 0; c < numChannels; ++c)
            result[c].insert (result[c].end(), block[c].begin(), block[c].begin() + written);
        pos += n;
    }

    return result;
}

template <typename Upsampler>
Channels flushInto (Upsampler& upsampler, Channels result)
{
    Channels tail (result.size(), std::vector<float> (static_cast<size_t> (upsampler.getLatencyOutput())));
    const int written = upsampler.flush (outputPointers (tail).data());
    for (size_t c = 0; c < result.size(); ++c)
        result[c].insert (result[c].end(), tail[c].begin(), tail[c].begin() + written);
    return result;
}

Channels stereoNoise (int numFrames, std::uint32_t seed)
{
    return {sig::noise (numFrames, 1.0f, seed), sig::noise (numFrames, 0.5f, seed + 1)};
}

std::vector<float> impulseFirst (int numFrames)
{
    std::vector<float> x (static_cast<size_t> (numFrames), 0.0f);
    x[0] = 1.0f;
    return x;
}

struct FilterCase
{
    int factor;
    int tapsPerPhase;
    int latencyInput;
    double tableSum;      // as the filter's design states it
    double spotValues[4]; // coefficients 0, 1, 46 and 47 of the design
};

const FilterCase filterCases[] = {
    {4, 24, 12, 3.9973041307366413, {-0.000537212312850025, -0.00188722437950775, 0.783052148833054, 0.974334972996265}},
    {6, 16, 8, 6.02523008540919, {0.00292299430488599, 0.00470413406911518, 0.891152782444209, 0.978702504534071}},
};

class UpsampleFilter : public ::testing::TestWithParam<FilterCase>
{
};

// The impulse response is the whole 96-tap filter in order, with the centre between output
// samples 47 and 48; its sum and a few taps checked against the design catch a mistyped table.
TEST_P (UpsampleFilter, ImpulseResponseIsTheFilterTable)
{
    const auto& fc = GetParam();
    CSimpleUpsampleWithFixedLatency upsampler;
    ASSERT_EQ (upsampler.setup (1, 64, fc.factor), 0);
    EXPECT_EQ (upsampler.getTapsPerPhase(), fc.tapsPerPhase);
    EXPECT_EQ (upsampler.getLatencyInput(), fc.latencyInput);
    EXPECT_EQ (upsampler.getLatencyOutput(), 48);

    const auto out = runInBlocks (upsampler, {impulseFirst (40)}, {40})[0];
    ASSERT_EQ (out.size(), 40u * static_cast<size_t> (fc.factor));

    double sum = 0.0;
    for (int n = 0; n < up::filterLength; ++n)
    {
        // A lone 1.0 times each tap, plus exact zeros: no rounding at all.
        EXPECT_EQ (out[static_cast<size_t> (n)], static_cast<float> (up::filterCoefficient (fc.factor, n))) << n;
        EXPECT_EQ (out[static_cast<size_t> (n)], out[static_cast<size_t> (95 - n)]) << "symmetry at " << n;
        sum += out[static_cast<size_t> (n)];
    }
    for (size_t n = up::filterLength; n < out.size(); ++n)
        EXPECT_EQ (out[n], 0.0f) << n;

    // 96 float-rounded taps: each off by at most 2^-24 relative, far below 1e-6 in total.
    EXPECT_NEAR (sum, fc.tableSum, 1e-6);
    const int spotIndex[4] = {0, 1, 46, 47};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (out[static_cast<size_t> (spotIndex[s])], static_cast<float> (fc.spotValues[s]));
    EXPECT_EQ (out[47], out[48]);
}

// A slow sine comes out as the same sine on the fine grid, 47.5 output samples late (the centre
// of the 96-tap filter), which is the 12 (4x) or 8 (6x) input samples of latency.
TEST_P (UpsampleFilter, OutputLagsByTheLatency)
{
    const auto& fc = GetParam();
    constexpr double rate = 48000.0, frequency = 1000.0;
    CSimpleUpsampleWithFixedLatency upsampler;
    ASSERT_EQ (upsampler.setup (1, 512, fc.factor), 0);

    const auto out = runInBlocks (upsampler, {sig::sine (rate, frequency, 0.5, 0.0, 2048)}, {512})[0];
    const double delayInput = (upsampler.getLatencyOutput() - 0.5) / fc.factor;
    EXPECT_NEAR (std::round (delayInput), fc.latencyInput, 0.0);

    for (int n = 400; n < static_cast<int> (out.size()); ++n)
    {
        const double t = n / static_cast<double> (fc.factor) - delayInput;
        // Passband ripple of the filter at 1 kHz stays well inside 0.5 %.
        ASSERT_NEAR (out[static_cast<size_t> (n)], 0.5 * std::sin (2.0 * sig::pi * frequency * t / rate), 2.5e-3) << n;
    }
}

// Block sizes change nothing: every output sample is computed the same way wherever it falls.
TEST_P (UpsampleFilter, BlockSplitsGiveTheSameOutput)
{
    const auto& fc = GetParam();
    const auto input = stereoNoise (3000, 7);
    std::mt19937 random (11);
    std::vector<int> randomSizes (64);
    for (auto& s : randomSizes)
        s = std::uniform_int_distribution<int> (1, 300) (random);

    for (bool lagRemoving : {false, true})
    {
        SCOPED_TRACE (lagRemoving ? "CSimpleUpsample" : "CSimpleUpsampleWithFixedLatency");
        auto run = [&] (const std::vector<int>& sizes)
        {
            if (lagRemoving)
            {
                CSimpleUpsample u;
                EXPECT_EQ (u.setup (2, 300, fc.factor), 0);
                return flushInto (u, runInBlocks (u, input, sizes));
            }
            CSimpleUpsampleWithFixedLatency u;
            EXPECT_EQ (u.setup (2, 300, fc.factor), 0);
            return flushInto (u, runInBlocks (u, input, sizes));
        };

        const auto whole = run ({300});
        const int expectedFrames = 3000 + (lagRemoving ? 0 : fc.latencyInput);
        ASSERT_EQ (whole[0].size(), static_cast<size_t> (expectedFrames * fc.factor));
        EXPECT_EQ (run ({1}), whole);
        EXPECT_EQ (run (randomSizes), whole);
    }
}

// The lag-removing variant is the fixed-latency output without its first 48 samples, and its
// flush releases exactly the held-back tail, including when the stream is shorter than the latency.
TEST_P (UpsampleFilter, LagRemovingVariantDropsTheLatency)
{
    const auto& fc = GetParam();

    for (int length : {3, 7, 12, 500})
    {
        SCOPED_TRACE (length);
        const auto input = stereoNoise (length, 5);

        CSimpleUpsampleWithFixedLatency fixed;
        ASSERT_EQ (fixed.setup (2, 512, fc.factor), 0);
        const auto reference = flushInto (fixed, runInBlocks (fixed, input, {512}));

        CSimpleUpsample lagFree;
        ASSERT_EQ (lagFree.setup (2, 512, fc.factor), 0);
        const auto out = flushInto (lagFree, runInBlocks (lagFree, input, {5, 7, 64}));

        for (int c = 0; c < 2; ++c)
        {
            ASSERT_EQ (out[c].size(), static_cast<size_t> (length * fc.factor));
            EXPECT_TRUE (std::equal (out[c].begin(), out[c].end(), reference[c].begin() + 48));
        }

        // flush ended the stream: the next one starts from silence.
        const auto again = flushInto (lagFree, runInBlocks (lagFree, input, {512}));
        EXPECT_EQ (again, out);
    }
}

// The stored filter survives reset(): an impulse after a reset gives the filter again, not silence.
TEST_P (UpsampleFilter, ResetKeepsTheFilter)
{
    const auto& fc = GetParam();
    const auto noise = stereoNoise (200, 3);
    const Channels impulse{impulseFirst (40), impulseFirst (40)};

    CSimpleUpsampleWithFixedLatency fixed;
    ASSERT_EQ (fixed.setup (2, 256, fc.factor), 0);
    const auto fresh = runInBlocks (fixed, impulse, {40});
    runInBlocks (fixed, noise, {256});
    fixed.reset();
    EXPECT_EQ (runInBlocks (fixed, impulse, {40}), fresh);

    CSimpleUpsample lagFree;
    ASSERT_EQ (lagFree.setup (2, 256, fc.factor), 0);
    const auto freshLagFree = runInBlocks (lagFree, impulse, {40});
    runInBlocks (lagFree, noise, {256});
    lagFree.reset();
    EXPECT_EQ (runInBlocks (lagFree, impulse, {40}), freshLagFree);
}

// A channel given no output still takes its samples in, so the next block follows on exactly.
TEST_P (UpsampleFilter, ChannelWithoutOutputKeepsItsHistory)
{
    const auto& fc = GetParam();
    const auto input = stereoNoise (400, 9);

    CSimpleUpsampleWithFixedLatency reference;
    ASSERT_EQ (reference.setup (2, 200, fc.factor), 0);
    const auto expected = runInBlocks (reference, input, {200});

    CSimpleUpsampleWithFixedLatency upsampler;
    ASSERT_EQ (upsampler.setup (2, 200, fc.factor), 0);
    Channels out (2, std::vector<float> (static_cast<size_t> (200 * fc.factor)));
    auto outputs = outputPointers (out);
    outputs[1] = nullptr;
    EXPECT_EQ (upsampler.process (inputPointers (input).data(), 200, outputs.data()), 200 * fc.factor);
    EXPECT_EQ (upsampler.process (inputPointers (input, 200).data(), 200, outputPointers (out).data()), 200 * fc.factor);

    EXPECT_TRUE (std::equal (out[1].begin(), out[1].end(), expected[1].begin() + 200 * fc.factor));
}

// The AVX2/FMA kernel matches the reference kernel (one qrxfDot per output sample) for every
// length that exercises its 16-, 8- and 1-frame paths.
TEST_P (UpsampleFilter, VectorKernelMatchesGeneric)
{
    if (!up::avx2FmaUsable())
        GTEST_SKIP() << "no AVX2/FMA on this processor";

    const auto& fc = GetParam();
    std::vector<float> rows[up::maxFactor];
    up::PolyphaseCoefficients c;
    c.factor = fc.factor;
    c.tapsPerPhase = fc.tapsPerPhase;
    for (int i = 0; i < fc.factor; ++i)
    {
        rows[i].resize (static_cast<size_t> (fc.tapsPerPhase));
        for (int j = 0; j < fc.tapsPerPhase; ++j)
            rows[i][static_cast<size_t> (j)] = static_cast<float> (up::filterCoefficient (fc.factor, j * fc.factor + fc.factor - 1 - i));
        c.rows[i] = rows[i].data();
    }
    float* broadcast = static_cast<float*> (qrxfAlloc (sizeof (float) * up::broadcastSize (fc.factor, fc.tapsPerPhase), 32));
    up::fillBroadcastCoefficients (c, broadcast);

    for (int frames : {1, 7, 8, 9, 15, 16, 17, 31, 40, 4096})
    {
        SCOPED_TRACE (frames);
        const auto history = sig::noise (frames + fc.tapsPerPhase - 1, 1.0f, static_cast<std::uint32_t> (frames));
        std::vector<float> generic (static_cast<size_t> (frames * fc.factor), -1.0f), vector = generic;

        up::polyphaseGeneric (c, history.data(), frames, generic.data());
        c.broadcast = broadcast;
        up::polyphaseAvx2 (c, history.data(), frames, vector.data());
        c.broadcast = nullptr;

        // Inputs below 1 and phase gains below 2: two float orders of summing 24 products
        // differ by a few 2^-24 of ~2, far below 1e-5.
        for (size_t n = 0; n < generic.size(); ++n)
            ASSERT_NEAR (vector[n], generic[n], 1e-5) << n;
    }

    qrxfFree (broadcast);
}

INSTANTIATE_TEST_SUITE_P (Factors, UpsampleFilter, ::testing::ValuesIn (filterCases),
                          [] (const ::testing::TestParamInfo<FilterCase>& p)
                          { return "x" + std::to_string (p.param.factor); });

// Bad set-up arguments give -1 and leave an upsampler that does nothing.
TEST (SimpleUpsampleSetup, RejectsBadArguments)
{
    struct Case
    {
        int numChannels, maxBlockSize, factor;
    };
    const Case cases[] = {
        {1, 64, 5},
        {1, 64, 0},
        {1, 64, 8},
        {0, 64, 4},
        {-1, 64, 4},
        {1, 0, 4},
        {1, -5, 6},
        {1, INT_MAX, 4},
        {1, INT_MAX / 5, 6},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.numChannels << " channels, block " << c.maxBlockSize << ", factor " << c.factor);
        CSimpleUpsampleWithFixedLatency fixed;
        ASSERT_EQ (fixed.setup (1, 16, 4), 0);
        EXPECT_EQ (fixed.setup (c.numChannels, c.maxBlockSize, c.factor), -1);

        CSimpleUpsample lagFree;
        EXPECT_EQ (lagFree.setup (c.numChannels, c.maxBlockSize, c.factor), -1);

        std::vector<float> in (16, 1.0f), out (16 * 6 + 48, 0.0f);
        const float* ins[] = {in.data()};
        float* outs[] = {out.data()};
        EXPECT_EQ (fixed.process (ins, 16, outs), 0);
        EXPECT_EQ (fixed.flush (outs), 0);
        EXPECT_EQ (lagFree.process (ins, 16, outs), 0);
        EXPECT_EQ (lagFree.flush (outs), 0);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v)
                                  { return v == 0.0f; }));
    }
}

// Priming: 5 then 7 samples give nothing; the next block gives its full size, the first value
// being the filter response centred on input sample 0.
TEST (SimpleUpsampleSetup, LagRemovingVariantPrimesThenKeepsPace)
{
    CSimpleUpsample upsampler;
    ASSERT_EQ (upsampler.setup (1, 64, 4), 0);
    EXPECT_EQ (upsampler.setFactor (5), -1);

    std::vector<float> in (64, 0.0f), out (256, 0.0f);
    in[0] = 1.0f;
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    EXPECT_EQ (upsampler.process (ins, 5, outs), 0);
    in[0] = 0.0f;
    EXPECT_EQ (upsampler.process (ins, 7, outs), 0);
    EXPECT_EQ (upsampler.process (ins, 10, outs), 40);
    // Output sample j is filter tap j + 48 of the impulse at sample 0.
    for (int j = 0; j < 40; ++j)
        EXPECT_EQ (out[static_cast<size_t> (j)], static_cast<float> (up::filterCoefficient (4, j + 48))) << j;
    EXPECT_EQ (upsampler.process (ins, 64, outs), 256);
}

// Block sizes out of range are refused instead of overrunning the history.
TEST (SimpleUpsampleSetup, RefusesBlocksLargerThanPrepared)
{
    CSimpleUpsampleWithFixedLatency upsampler;
    ASSERT_EQ (upsampler.setup (1, 8, 4), 0);
    std::vector<float> in (9, 1.0f), out (36, 0.0f);
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    EXPECT_EQ (upsampler.process (ins, 9, outs), 0);
    EXPECT_EQ (upsampler.process (ins, 0, outs), 0);
    EXPECT_EQ (upsampler.process (ins, 8, outs), 32);
}

// process and flush never allocate from the library allocator.
TEST (SimpleUpsampleSetup, ProcessDoesNotAllocate)
{
    CSimpleUpsampleWithFixedLatency fixed;
    CSimpleUpsample lagFree;
    ASSERT_EQ (fixed.setup (2, 512, 4), 0);
    ASSERT_EQ (lagFree.setup (2, 512, 6), 0);
    const auto input = stereoNoise (512, 1);
    Channels out (2, std::vector<float> (512 * 6));

    const auto before = qrxfGetAllocatedBytes();
    for (int i = 0; i < 4; ++i)
    {
        fixed.process (inputPointers (input).data(), 512, outputPointers (out).data());
        lagFree.process (inputPointers (input).data(), 512, outputPointers (out).data());
    }
    fixed.flush (outputPointers (out).data());
    lagFree.flush (outputPointers (out).data());
    fixed.reset();
    EXPECT_EQ (qrxfGetAllocatedBytes(), before);
}
} // namespace
