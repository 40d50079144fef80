#pragma once

#include "dsp/AbsoluteGatedBlocks.h"
#include "dsp/CIntegratedLoudnessMeter.h"

#include <cfloat>

namespace qMetering
{
/** Momentary block meter (400 ms blocks every 100 ms) with the two-pass gated integrated
    loudness of BS.1770-4 clause 2.8 and the gain that brings a programme to a target.

    Gates: absoluteGate in LUFS (-70 in BS.1770-4), relativeGate in LU below the
    absolute-gated loudness (-10). Both are -FLT_MAX (no gate) until init sets them.
    The gated blocks are kept sorted as they arrive, so reading the integrated loudness
    after every block costs little however long the programme is.
    Thread: one object belongs to one thread. process never allocates; the readings
    never allocate either, except gainForTarget (one temporary array). */
class CIntegratedLoudnessMeterAndNormalizer : public CIntegratedLoudnessMeter
{
public:
    CIntegratedLoudnessMeterAndNormalizer() = default;

    /** Stores the gates and sets up 400 ms blocks with a hop of 100 ms (overlap 0.75);
        maxLength and expectedLength as CIntegratedLoudnessMeter::init.
        @returns the codes of CIntegratedLoudnessMeter::init. Throws std::bad_alloc. */
    int init (int sampleRate, int numChannelsToUse, float absoluteGateLufs, float relativeGateLu, std::uint64_t maxLength,
              int blockSize, std::uint64_t expectedLength = UINT64_MAX);

    /** Two-pass gated loudness (LUFS): the mean of the blocks above the absolute gate gives
        La; the result is the loudness of the mean of the blocks above both La + relativeGate
        and the absolute gate. loudnessFloor without blocks, -120 when none passes. */
    float getIntegratedLoudness() noexcept;

    /** La (LUFS): the loudness of the mean of the blocks above the absolute gate, from which
        the relative gate is set; the absolute gate when no block lies above it,
        loudnessFloor without blocks. +infinity when the float sum of those blocks overflowed
        (blocks near the largest float): getIntegratedLoudness then reads -120 as if no block
        had passed, so whoever must tell such audio from silence reads this too. */
    float getAbsoluteGatedLoudness() noexcept;

    /** Linear amplitude gain that brings the gated loudness to targetLufs, searching the
        gain at which the set of gated blocks is stable (the gates move with the gain).
        1.0 while running, without blocks, when no block can pass the gates (a relative
        gate at or above 0 LU counts as such), and for a target that is not finite. */
    float gainForTarget (float targetLufs) noexcept;

    float getAbsoluteGate() const noexcept { return absoluteGate; }
    float getRelativeGate() const noexcept { return relativeGate; }

protected:
    void onReset() noexcept override;
    void onBlockCapacityGrowing (int capacity) override { gatedBlocks.reserve (capacity); }

private:
    void catchUp() noexcept;
    float meanOfGatedBlocks() const noexcept;

    float absoluteGate = -FLT_MAX;
    float relativeGate = -FLT_MAX;
    AbsoluteGatedBlocks gatedBlocks;
    int cachedBlockCount = -1;
    float cachedLoudness = 0.0f;
};
} // namespace qMetering
