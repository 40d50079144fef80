#pragma once

// The loop of the K-weighting kernels, compiled into each instruction-set file. Internal
// linkage on purpose: every including file gets its own copy built with its own flags, so
// code for a wider instruction set can never leak into the generic one.

#include "dsp/KWeightingKernels.h"

#include <algorithm>

namespace
{
/** The cascade over numFrames frames, 'numVectors' vectors of type Vector (of doubles) side
    by side, one channel per lane (BS.1770-4, annex 1: shelf, then high-pass; each
    w[n] = x[n] - a1 w[n-1] - a2 w[n-2], y[n] = b0 w[n] + b1 w[n-1] + b2 w[n-2]). The vectors'
    recursions are independent, so the processor overlaps them; lanes never mix. */
template <typename Vector, int numVectors, bool withDither>
void filterLoop (const qrxf::kweighting::Coefficients& c, const qrxf::kweighting::ChannelGroup& g, int numFrames) noexcept
{
    constexpr int width = static_cast<int> (sizeof (Vector) / sizeof (double));
    const Vector sb0 = Vector{} + c.shelfB0, sb1 = Vector{} + c.shelfB1, sb2 = Vector{} + c.shelfB2;
    const Vector sa1 = Vector{} + c.shelfNegA1, sa2 = Vector{} + c.shelfNegA2;
    const Vector ha1 = Vector{} + c.highPassNegA1, ha2 = Vector{} + c.highPassNegA2;
    Vector s1[numVectors], s2[numVectors], h1[numVectors], h2[numVectors];

    for (int v = 0; v < numVectors; ++v)
    {
        for (int k = 0; k < width; ++k)
        {
            const int ch = std::min (v * width + k, g.count - 1);
            s1[v][k] = g.state[0][ch];
            s2[v][k] = g.state[1][ch];
            h1[v][k] = g.state[2][ch];
            h2[v][k] = g.state[3][ch];
        }
    }

    for (int i = 0; i < numFrames; ++i)
    {
        const double dither = withDither ? g.dither[(g.ditherPhase + static_cast<unsigned> (i)) & g.ditherMask] : 0.0;

        for (int v = 0; v < numVectors; ++v)
        {
            Vector x;

            for (int k = 0; k < width; ++k)
                x[k] = g.src[v * width + k][i];

            if constexpr (withDither)
                x += dither;

            // w = x - a1 w1 - a2 w2, summed so that the w1 term comes last: the recursion
            // then waits on one multiply and one add per sample.
            const Vector sw = (x + sa2 * s2[v]) + sa1 * s1[v];
            const Vector y = sb0 * sw + sb1 * s1[v] + sb2 * s2[v];
            s2[v] = s1[v];
            s1[v] = sw;

            // The high-pass numerator is 1, -2, 1: its products are exact, so they are sums.
            const Vector hw = (y + ha2 * h2[v]) + ha1 * h1[v];
            const Vector z = (hw - (h1[v] + h1[v])) + h2[v];
            h2[v] = h1[v];
            h1[v] = hw;

            for (int k = 0; k < width; ++k)
                g.dst[v * width + k][i] = static_cast<float> (z[k]);
        }
    }

    for (int ch = 0; ch < g.count; ++ch)
    {
        g.state[0][ch] = s1[ch / width][ch % width];
        g.state[1][ch] = s2[ch / width][ch % width];
        g.state[2][ch] = h1[ch / width][ch % width];
        g.state[3][ch] = h2[ch / width][ch % width];
    }
}

/** filterLoop with the dither test made once per call, not per sample. */
template <typename Vector, int numVectors>
void filterGroup (const qrxf::kweighting::Coefficients& c, const qrxf::kweighting::ChannelGroup& g, int numFrames) noexcept
{
    if (g.dither != nullptr)
        filterLoop<Vector, numVectors, true> (c, g, numFrames);
    else
        filterLoop<Vector, numVectors, false> (c, g, numFrames);
}
} // namespace
