#include "dsp/CLeq1770.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace qMetering
{
namespace
{
    // Four channels run side by side in the lanes of one vector; the recursion of each
    // biquad stays per channel, so lanes never mix.
    using Lanes = float __attribute__ ((vector_size (16)));
    constexpr int laneCount = 4;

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

    float* allocateZeroedFloats (int n)
    {
        auto* p = qrxfDispatch.qrxfAllocFloats (n);
        qrxfDispatch.qrxfZero (p, n);
        return p;
    }

    Lanes splat (float v) noexcept { return Lanes{v, v, v, v}; }

    Lanes loadLanes (const float* state, int first, int count) noexcept
    {
        Lanes v = splat (0.0f);
        for (int k = 0; k < count; ++k)
            v[k] = state[first + k];
        return v;
    }

    void storeLanes (float* state, int first, int count, Lanes v) noexcept
    {
        for (int k = 0; k < count; ++k)
            state[first + k] = v[k];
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

    try
    {
        shelfW1 = allocateZeroedFloats (numChannels);
        shelfW2 = allocateZeroedFloats (numChannels);
        highPassW1 = allocateZeroedFloats (numChannels);
        highPassW2 = allocateZeroedFloats (numChannels);
    }
    catch (...)
    {
        freeStates();
        throw;
    }

    coefficients = designFor (sampleRate);
}

CLeq1770::~CLeq1770() { freeStates(); }

void CLeq1770::freeStates() noexcept
{
    qrxfDispatch.qrxfFreeAndNull (&shelfW1);
    qrxfDispatch.qrxfFreeAndNull (&shelfW2);
    qrxfDispatch.qrxfFreeAndNull (&highPassW1);
    qrxfDispatch.qrxfFreeAndNull (&highPassW2);
}

void CLeq1770::filterPlanar (const float* const* in, float** out, int numFrames, bool addDither) noexcept
{
    if (numFrames <= 0)
        return;

    ScopedFlushDenormals flush;
    const auto& c = coefficients;
    const Lanes sb0 = splat (c.shelfB0), sb1 = splat (c.shelfB1), sb2 = splat (c.shelfB2);
    const Lanes sa1 = splat (c.shelfNegA1), sa2 = splat (c.shelfNegA2);
    const Lanes hb0 = splat (c.highPassB0), hb1 = splat (c.highPassB1), hb2 = splat (c.highPassB2);
    const Lanes ha1 = splat (c.highPassNegA1), ha2 = splat (c.highPassNegA2);

    for (int first = 0; first < numChannels; first += laneCount)
    {
        const int count = std::min (laneCount, numChannels - first);
        const float* src[laneCount];
        float* dst[laneCount];

        // Lanes without a channel read the group's last channel and are never stored.
        for (int k = 0; k < laneCount; ++k)
        {
            src[k] = in[first + std::min (k, count - 1)];
            dst[k] = out[first + std::min (k, count - 1)];
        }

        Lanes s1 = loadLanes (shelfW1, first, count), s2 = loadLanes (shelfW2, first, count);
        Lanes h1 = loadLanes (highPassW1, first, count), h2 = loadLanes (highPassW2, first, count);
        const unsigned phase = ditherPhase;

        // One loop per dither setting so that the test is not made per sample.
        auto run = [&] (auto withDither)
        {
            for (int i = 0; i < numFrames; ++i)
            {
                Lanes x = {src[0][i], src[1][i], src[2][i], src[3][i]};

                if constexpr (decltype (withDither)::value)
                    x += splat (ditherAt (phase + static_cast<unsigned> (i)));

                // w = x - a1 w1 - a2 w2, summed so that the w1 term comes last: the
                // recursion then waits on one multiply and one add per sample.
                const Lanes sw = (x + sa2 * s2) + sa1 * s1;
                const Lanes y = sb0 * sw + sb1 * s1 + sb2 * s2;
                s2 = s1;
                s1 = sw;

                const Lanes hw = (y + ha2 * h2) + ha1 * h1;
                const Lanes z = hb0 * hw + hb1 * h1 + hb2 * h2;
                h2 = h1;
                h1 = hw;

                switch (count)
                {
                    case 4:
                        dst[3][i] = z[3];
                        [[fallthrough]];
                    case 3:
                        dst[2][i] = z[2];
                        [[fallthrough]];
                    case 2:
                        dst[1][i] = z[1];
                        [[fallthrough]];
                    default:
                        dst[0][i] = z[0];
                }
            }
        };

        if (addDither)
            run (std::true_type{});
        else
            run (std::false_type{});

        storeLanes (shelfW1, first, count, s1);
        storeLanes (shelfW2, first, count, s2);
        storeLanes (highPassW1, first, count, h1);
        storeLanes (highPassW2, first, count, h2);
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
        float s1 = shelfW1[ch], s2 = shelfW2[ch], h1 = highPassW1[ch], h2 = highPassW2[ch];

        for (int i = 0; i < numFrames; ++i)
        {
            auto& v = buffer[i * numChannels + ch];
            const float sw = (v + c.shelfNegA2 * s2) + c.shelfNegA1 * s1;
            const float y = c.shelfB0 * sw + c.shelfB1 * s1 + c.shelfB2 * s2;
            s2 = s1;
            s1 = sw;
            const float hw = (y + c.highPassNegA2 * h2) + c.highPassNegA1 * h1;
            v = c.highPassB0 * hw + c.highPassB1 * h1 + c.highPassB2 * h2;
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
        qrxfDispatch.qrxfZero (shelfW1, numChannels);
        qrxfDispatch.qrxfZero (shelfW2, numChannels);
        qrxfDispatch.qrxfZero (highPassW1, numChannels);
        qrxfDispatch.qrxfZero (highPassW2, numChannels);
    }

    return qrxf::resultOk;
}
} // namespace qMetering
