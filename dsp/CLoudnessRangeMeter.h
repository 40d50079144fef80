#pragma once

#include "dsp/AbsoluteGatedBlocks.h"
#include "dsp/CIntegratedLoudnessMeter.h"

namespace qMetering
{
/** Short-term block meter (3 s blocks every 100 ms) with the loudness range of
    EBU Tech 3342: the spread between the 10th and the 95th percentile of the short-term
    blocks that pass both the absolute gate and the relative gate (relativeGate LU below
    the absolute-gated loudness).

    The gated blocks are kept sorted as they arrive and the range is recomputed only when
    blocks were added, so reading it after every block stays cheap on long programmes.
    Thread: one object belongs to one thread. process and the readings never allocate. */
class CLoudnessRangeMeter : public CIntegratedLoudnessMeter
{
public:
    CLoudnessRangeMeter() = default;

    /** Stores the gates (absoluteGateLufs in LUFS, -70; relativeGateLu in LU, -20) and
        sets up windowMs blocks every hopMs (3000 and 100 for EBU R128); maxLength and
        expectedLength as CIntegratedLoudnessMeter::init.
        @returns the codes of CIntegratedLoudnessMeter::init. Throws std::bad_alloc. */
    int init (int sampleRate, int numChannelsToUse, float absoluteGateLufs, float relativeGateLu, std::uint64_t maxLength,
              int blockSize, float windowMs = 3000.0f, float hopMs = 100.0f, std::uint64_t expectedLength = UINT64_MAX);

    /** Loudness range in LU; low and high (each may be null) receive the 10th and 95th
        percentile in LUFS. Without gated blocks all three are loudnessFloor. */
    float getLoudnessRangeLimits (float* low, float* high) noexcept;

    float getAbsoluteGate() const noexcept { return absoluteGate; }
    float getRelativeGate() const noexcept { return relativeGate; }

protected:
    void onReset() noexcept override;
    void onBlockCapacityGrowing (int capacity) override { gatedBlocks.reserve (capacity); }

private:
    void catchUp() noexcept;

    float absoluteGate = -70.0f;
    float relativeGate = -20.0f;
    AbsoluteGatedBlocks gatedBlocks;
    int cachedBlockCount = -1;
    float cachedLow = 0.0f;
    float cachedHigh = 0.0f;
    float cachedRange = 0.0f;
};
} // namespace qMetering
