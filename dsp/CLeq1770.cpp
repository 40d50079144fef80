#include "dsp/CLeq1770.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace qMetering
{
namespace
{
    // Two channels fill one 16-byte vector of doubles. Four channels run as a 32-byte vector,
    // two such registers whose recursions are independent, so that the processor overlaps
    // them. The recursion of each biquad stays per channel: lanes never mix.
    using Pair = double __attribute__ ((vector_size (16)));
    using Quad = double __attribute__ ((vector_size (32)));
    constexpr int maxLanes = 4;

    /** Flushes denormals for the lifetime of the object (decaying filter tails). */
    struct ScopedFlushDenormals
    {
#if defined(__SSE2__)
        ScopedFlushDenormals() noexcept
            : saved (_mm_getcsr())
        {
            _mm_setcsr (saved | 0x8040u);
        }
        ~ScopedFlushDenormals() { _mm_setcsr (saved); }
        unsigned saved;
#endif
    };

    /** One group of channels, one per lane. Lanes past count take the group's last channel:
        they read its input and start from its state, so they compute its samples bit for bit
        and may store them over its own; their state is never written back. */
    struct LaneGroup
    {
        const float* src[maxLanes];
        float* dst[maxLanes];
        double* state[4]; // shelf w1, shelf w2, high-pass w1, high-pass w2 of the first channel
        int count;
        const float* dither;
        unsigned ditherMask;
        unsigned ditherPhase;
    };

    /** The cascade over numFrames frames of one group (BS.1770-4, annex 1: shelf, then
        high-pass; each w[n] = x[n] - a1 w[n-1] - a2 w[n-2], y[n] = b0 w[n] + b1 w[n-1] + b2 w[n-2]). */
    template <typename Lanes, bool withDither>
    void filterLanes (const CLeq1770::Coefficients& c, const LaneGroup& g, int numFrames) noexcept
    {
        constexpr int numLanes = static_cast<int> (sizeof (Lanes) / sizeof (double));
        const Lanes sb0 = Lanes{} + static_cast<double> (c.shelfB0), sb1 = Lanes{} + static_cast<double> (c.shelfB1);
        const Lanes sb2 = Lanes{} + static_cast<double> (c.shelfB2);
        const Lanes sa1 = Lanes{} + static_cast<double> (c.shelfNegA1), sa2 = Lanes{} + static_cast<double> (c.shelfNegA2);
        const Lanes hb0 = Lanes{} + static_cast<double> (c.highPassB0), hb1 = Lanes{} + static_cast<double> (c.highPassB1);
        const Lanes hb2 = Lanes{} + static_cast<double> (c.highPassB2);
        const Lanes ha1 = Lanes{} + static_cast<double> (c.highPassNegA1), ha2 = Lanes{} + static_cast<double> (c.highPassNegA2);

        Lanes s1{}, s2{}, h1{}, h2{};

        for (int k = 0; k < numLanes; ++k)
        {
            const int ch = std::min (k, g.count - 1);
            s1[k] = g.state[0][ch];
            s2[k] = g.state[1][ch];
            h1[k] = g.state[2][ch];
            h2[k] = g.state[3][ch];
        }

        for (int i = 0; i < numFrames; ++i)
        {
            Lanes x{};

            for (int k = 0; k < numLanes; ++k)
                x[k] = g.src[k][i];

            if constexpr (withDither)
                x += static_cast<double> (g.dither[(g.ditherPhase + static_cast<unsigned> (i)) & g.ditherMask]);

            // w = x - a1 w1 - a2 w2, summed so that the w1 term comes last: the recursion
            // then waits on one multiply and one add per sample.
            const Lanes sw = (x + sa2 * s2) + sa1 * s1;
            const Lanes y = sb0 * sw + sb1 * s1 + sb2 * s2;
            s2 = s1;
            s1 = sw;

            const Lanes hw = (y + ha2 * h2) + ha1 * h1;
            const Lanes z = hb0 * hw + hb1 * h1 + hb2 * h2;
            h2 = h1;
            h1 = hw;

            for (int k = 0; k < numLanes; ++k)
                g.dst[k][i] = static_cast<float> (z[k]);
        }

        for (int k = 0; k < g.count; ++k)
        {
            g.state[0][k] = s1[k];
            g.state[1][k] = s2[k];
            g.state[2][k] = h1[k];
            g.state[3][k] = h2[k];
        }
    }
} // namespace

CLeq1770::Coefficients CLeq1770::designFor (int sampleRate) noexcept
{
    // BS.1770-4 gives the coefficients for 48 kHz; they are taken as published.
    if (static_cast<float> (sampleRate) == 48000.0f)
        return {1.5351249f, -2.6916962f, 1.1983929f, 1.0f, -2.0f, 1.0f, 1.6906593f, -0.73248076f, 1.9900475f, -0.99007225f};

    // Other rates: the same analogue prototypes through the bilinear transform with
    // frequency prewarping, K = tan (pi * f0 / fs).
    const double fs = sampleRate;

    // High shelf: f0 = 1681.974498 Hz, high gain Vh = 10^(3.99984385397 / 20),
    // band gain Vb = Vh^0.4996667741545416, Q = 0.7071752369554196.
    const double kShelf = std::tan (5284.0787256905105 / fs);
    const double vh = 1.584864701130855;
    const double vb = 1.258720930232562;
    const double qShelf = 0.7071752369554196;
    const double mShelf = 1.0 + kShelf / qShelf + kShelf * kShelf;

    // High-pass: f0 = 38.13547 Hz, Q = 0.5003270373238773.
    const double kHigh = std::tan (119.80611847921479 / fs);
    const double qHigh = 0.5003270373238773;
    const double mHigh = 1.0 + kHigh / qHigh + kHigh * kHigh;

    Coefficients c{};
    c.shelfB0 = static_cast<float> ((vh + vb * kShelf / qShelf + kShelf * kShelf) / mShelf);
    c.shelfB1 = static_cast<float> (2.0 * (kShelf * kShelf - vh) / mShelf);
    c.shelfB2 = static_cast<float> ((vh - vb * kShelf / qShelf + kShelf * kShelf) / mShelf);
    c.shelfNegA1 = static_cast<float> (-2.0 * (kShelf * kShelf - 1.0) / mShelf);
    c.shelfNegA2 = static_cast<float> (-(1.0 - kShelf / qShelf + kShelf * kShelf) / mShelf);
    c.highPassB0 = 1.0f;
    c.highPassB1 = -2.0f;
    c.highPassB2 = 1.0f;
    c.highPassNegA1 = static_cast<float> (-2.0 * (kHigh * kHigh - 1.0) / mHigh);
    c.highPassNegA2 = static_cast<float> (-(1.0 - kHigh / qHigh + kHigh * kHigh) / mHigh);
    return c;
}

CLeq1770::CLeq1770 (int sampleRateToUse, int numChannelsToUse)
    : CMetering (sampleRateToUse, numChannelsToUse, 6)
{
    setParameter (0, 300.0f);
    setParameter (1, 0.0f);

    const auto n = static_cast<std::size_t> (numChannels);
    state = static_cast<double*> (qrxfAlloc (4 * n * sizeof (double), alignof (double)));
    std::fill (state, state + 4 * n, 0.0);
    shelfW1 = state;
    shelfW2 = state + n;
    highPassW1 = state + 2 * n;
    highPassW2 = state + 3 * n;

    coefficients = designFor (sampleRate);
}

CLeq1770::~CLeq1770() { qrxfFree (state); }

void CLeq1770::filterPlanar (const float* const* in, float** out, int numFrames, bool addDither) noexcept
{
    if (numFrames <= 0)
        return;

    ScopedFlushDenormals flush;

    // Groups of four channels while more than two remain, then one of one or two: stereo
    // takes one 16-byte vector per operation.
    for (int first = 0; first < numChannels;)
    {
        const int remaining = numChannels - first;
        const int lanes = remaining > 2 ? maxLanes : 2;
        LaneGroup g{};
        g.count = std::min (lanes, remaining);

        for (int k = 0; k < lanes; ++k)
        {
            g.src[k] = in[first + std::min (k, g.count - 1)];
            g.dst[k] = out[first + std::min (k, g.count - 1)];
        }

        g.state[0] = shelfW1 + first;
        g.state[1] = shelfW2 + first;
        g.state[2] = highPassW1 + first;
        g.state[3] = highPassW2 + first;
        g.dither = ditherTable;
        g.ditherMask = ditherTableSize - 1;
        g.ditherPhase = ditherPhase;

        // One loop per dither setting so that the test is not made per sample.
        if (lanes == maxLanes)
            (addDither ? filterLanes<Quad, true> : filterLanes<Quad, false>)(coefficients, g, numFrames);
        else
            (addDither ? filterLanes<Pair, true> : filterLanes<Pair, false>)(coefficients, g, numFrames);

        first += g.count;
    }

    if (addDither)
        ditherPhase += static_cast<unsigned> (numFrames);
}

void CLeq1770::filterInterleaved (float* buffer, int numFrames) noexcept
{
    ScopedFlushDenormals flush;
    const auto& c = coefficients;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double s1 = shelfW1[ch], s2 = shelfW2[ch], h1 = highPassW1[ch], h2 = highPassW2[ch];

        for (int i = 0; i < numFrames; ++i)
        {
            auto& v = buffer[i * numChannels + ch];
            const double sw = (v + c.shelfNegA2 * s2) + c.shelfNegA1 * s1;
            const double y = c.shelfB0 * sw + c.shelfB1 * s1 + c.shelfB2 * s2;
            s2 = s1;
            s1 = sw;
            const double hw = (y + c.highPassNegA2 * h2) + c.highPassNegA1 * h1;
            v = static_cast<float> (c.highPassB0 * hw + c.highPassB1 * h1 + c.highPassB2 * h2);
            h2 = h1;
            h1 = hw;
        }

        shelfW1[ch] = s1;
        shelfW2[ch] = s2;
        highPassW1[ch] = h1;
        highPassW2[ch] = h2;
    }
}

void CLeq1770::preFilterPlanar (const float* const* in, float** out, int numFrames) noexcept
{
    filterPlanar (in, out, numFrames, ditherOn);
}

void CLeq1770::preFilterInterleaved (const float* in, float* out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    CMetering::preFilterInterleaved (in, out, numFrames);
    filterInterleaved (out, numFrames);
}

void CLeq1770::rectifyPlanar (float** buffer, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    filterPlanar (buffer, buffer, numFrames, false);

    for (int ch = 0; ch < numChannels; ++ch)
        qrxfDispatch.qrxfMul (buffer[ch], buffer[ch], numFrames);
}

void CLeq1770::rectifyInterleaved (float* buffer, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    filterInterleaved (buffer, numFrames);
    qrxfDispatch.qrxfMul (buffer, buffer, numFrames * numChannels);
}

int CLeq1770::reset (bool keepState) noexcept
{
    CMetering::reset (keepState);

    if (!keepState)
    {
        std::fill (state, state + 4 * numChannels, 0.0);
    }

    return qrxf::resultOk;
}
} // namespace qMetering
