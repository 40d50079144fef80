/*
 * Applies K-weighting, a shelf biquad followed by a high-pass biquad, to blocks of audio, and
 * squares the result in the rectify calls. Planar audio goes through filterPlanar, which deals the
 * channels out to vector kernels; interleaved audio goes through filterInterleaved, a scalar loop
 * over one channel at a time. Both paths continue from the same double-precision state, so blocks
 * must follow each other in time order, and the prefilter and rectify calls each move that state
 * on.
 */
#include "dsp/CLeq1770.h"

#include "dsp/KWeightingKernels.h"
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
    constexpr int quadLanes = 4;
    constexpr int octLanes = 8;

    /** Flushes denormals for the lifetime of the object (decaying filter tails). */
    struct ScopedFlushDenormals
    {
#if defined(__SSE2__)
        // 0x8040 sets flush-to-zero (0x8000) and denormals-are-zero (0x0040) in the SSE control
        // register. The destructor puts the old value back, so the caller's floating-point mode
        // holds again on return. Without SSE2 the object does nothing.
        ScopedFlushDenormals() noexcept
            : saved (_mm_getcsr())
        {
            _mm_setcsr (saved | 0x8040u);
        }
        ~ScopedFlushDenormals() { _mm_setcsr (saved); }
        unsigned saved;
#endif
    };

    qrxf::kweighting::Coefficients inDouble (const CLeq1770::Coefficients& c) noexcept
    {
        return {c.shelfB0, c.shelfB1, c.shelfB2, c.shelfNegA1, c.shelfNegA2, c.highPassNegA1, c.highPassNegA2};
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
    // Common divisor of the shelf coefficients. They give gain 1 at 0 Hz (4 K^2 over 4 K^2) and
    // gain vh = 1.5849, about +4 dB, at half the sample rate (4 vh over 4), which is a quick check
    // after changing any of them.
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
    // The numerator is not divided by mHigh, so the gain well above 38 Hz is about mHigh rather
    // than 1: 1.0054, or 0.05 dB, at 44100 Hz.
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
    // One block holds the four state arrays, so there is one thing to free and nothing to undo if
    // the allocation throws. With two channels the arrays start at elements 0, 2, 4 and 6.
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
    const auto c = inDouble (coefficients);
    const bool avx = qrxf::kweighting::avxUsable();

    // Groups of four channels (eight with AVX) while more than two remain, then one of one
    // or two: stereo takes one 16-byte vector per operation.
    for (int first = 0; first < numChannels;)
    {
        const int remaining = numChannels - first;
        // Six channels take one group of eight lanes with AVX, or four and then two without; three
        // channels take four lanes, and mono takes the pair.
        const int lanes = remaining <= 2 ? 2 : (avx && remaining > quadLanes ? octLanes : quadLanes);
        qrxf::kweighting::ChannelGroup g{};
        g.count = std::min (lanes, remaining);

        // Lanes beyond count repeat the group's last channel, so that each lane points at a real
        // buffer.
        for (int k = 0; k < lanes; ++k)
        {
            g.src[k] = in[first + std::min (k, g.count - 1)];
            g.dst[k] = out[first + std::min (k, g.count - 1)];
        }

        g.state[0] = shelfW1 + first;
        g.state[1] = shelfW2 + first;
        g.state[2] = highPassW1 + first;
        g.state[3] = highPassW2 + first;
        g.dither = addDither ? ditherTable : nullptr;
        // Size minus one wraps a table index correctly only while ditherTableSize is a power of
        // two.
        g.ditherMask = ditherTableSize - 1;
        g.ditherPhase = ditherPhase;

        if (lanes == octLanes)
            qrxf::kweighting::filterOctAvx (c, g, numFrames);
        else if (lanes == quadLanes)
            (avx ? qrxf::kweighting::filterQuadAvx : qrxf::kweighting::filterQuadGeneric) (c, g, numFrames);
        else
            qrxf::kweighting::filterPairGeneric (c, g, numFrames);

        first += g.count;
    }

    // Advanced once, after the last group, so that the groups share one starting phase; inside the
    // loop it would shift the dither from group to group.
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
            // v is read here and overwritten below, so the filter works in place. The float
            // coefficients widen to double in these products.
            const double sw = (v + c.shelfNegA2 * s2) + c.shelfNegA1 * s1;
            const double y = c.shelfB0 * sw + c.shelfB1 * s1 + c.shelfB2 * s2;
            s2 = s1;
            s1 = sw;
            const double hw = (y + c.highPassNegA2 * h2) + c.highPassNegA1 * h1;
            v = static_cast<float> ((hw - (h1 + h1)) + h2); // numerator 1, -2, 1, as the planar kernels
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

    // Dither is off, which also leaves ditherPhase where it was. Squaring has to follow the
    // filter, which needs the signed signal.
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
        // The four arrays lie end to end, so one fill clears them. With keepState the high-pass
        // stays settled on a DC offset instead of producing a new transient.
        std::fill (state, state + 4 * numChannels, 0.0);
    }

    return qrxf::resultOk;
}
} // namespace qMetering
