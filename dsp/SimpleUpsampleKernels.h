#pragma once

#include "dsp/SimpleUpsampleTables.h"

/** The inner loops of the polyphase upsamplers, one generic and one for AVX2/FMA.

    Both compute, for every frame k of a block and every output phase i,
        output[k * factor + i] = sum over j of rows[i][j] * history[k + j]   (j = 0 .. taps - 1),
    which is zero-stuffing interpolation with the 96-tap filter written as factor short filters.
    Thread: any; re-entrant. Never allocate. */
namespace qrxf::upsampling
{
/** The phase rows of one filter in output order, plus the same taps laid out for the vector kernel. */
struct PolyphaseCoefficients
{
    int factor = 0;       ///< 4 or 6
    int tapsPerPhase = 0; ///< 24 or 16
    /** rows[i] produces output phase i: tapsPerPhase floats, oldest input sample first. */
    const float* rows[maxFactor] = {};
    /** For polyphaseAvx2: tap j of phase i repeated 8 times at [(j * factor + i) * 8],
        32-byte aligned; null when the vector kernel is not used. */
    const float* broadcast = nullptr;
};

/** Floats that fillBroadcastCoefficients writes for a factor's filter. */
constexpr int broadcastSize (int factor, int tapsPerPhase) noexcept { return factor * tapsPerPhase * 8; }

/** Lays the rows of c out for polyphaseAvx2 into dst (broadcastSize floats, 32-byte aligned). */
void fillBroadcastCoefficients (const PolyphaseCoefficients& c, float* dst) noexcept;

/** Reference path: one qrxfDot of tapsPerPhase floats per output sample.
    history holds numFrames + tapsPerPhase - 1 floats; output numFrames * factor floats. */
void polyphaseGeneric (const PolyphaseCoefficients& c, const float* history, int numFrames,
                       float* output) noexcept;

/** Vector path with the same contract; c.broadcast must be filled. Every output sample is one
    chain of fused multiply-adds in tap order, whatever its place in the block, so the result
    does not depend on how a stream is cut into blocks. It differs from polyphaseGeneric only by
    float rounding. Only call it when avx2FmaUsable() is true. */
void polyphaseAvx2 (const PolyphaseCoefficients& c, const float* history, int numFrames,
                    float* output) noexcept;

/** True when the processor has AVX2 and FMA and the library's level (qrxfGetLevel) is the AVX
    level, so that a lowered level also turns the hand-written kernels off. */
bool avx2FmaUsable() noexcept;
} // namespace qrxf::upsampling
