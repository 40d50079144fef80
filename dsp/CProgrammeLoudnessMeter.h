#pragma once

#include "dsp/AbsoluteGatedBlocks.h"
#include "dsp/CIntegratedLoudnessMeter.h"

namespace qMetering
{
/** Gated block meter whose integrated loudness (BS.1770-4 clause 2.8: absolute gate, then
    a gate relative to the absolute-gated loudness) is computed on request and stored.
    The blocks above the absolute gate are kept sorted as they arrive, so that computing
    after every block costs the same however long the programme is.
    Gates after construction: -70 LUFS and -10 LU.
    Thread: one object belongs to one thread. process and the computation never allocate. */
class CProgrammeLoudnessMeter : public CIntegratedLoudnessMeter
{
public:
    CProgrammeLoudnessMeter() = default;

    /** Stores the gates and sets up windowMs blocks every hopMs.
        @returns the codes of CIntegratedLoudnessMeter::init (5000003 also for a window
                 that is not positive). Throws std::bad_alloc. */
    int init (int sampleRate, int numChannels, float absoluteGateLufs, float relativeGateLu, std::uint64_t maxLength,
              int blockSize, float windowMs, float hopMs);

    /** Computes, stores and returns the gated loudness (LUFS): loudnessFloor without
        blocks, -120 when no block passes both gates. Also stores the absolute-gated
        loudness (the absolute gate itself when no block passes it). */
    float calculateIntegratedLoudness() noexcept;

    /** The value stored by the last calculateIntegratedLoudness (loudnessFloor before). */
    float getIntegratedLoudness() const noexcept { return integratedLoudness; }
    float getAbsoluteGatedLoudness() const noexcept { return absoluteGatedLoudness; }

    /** Whether block i lies below the stored relative gate (absolute-gated loudness +
        relative gate); false for an index outside the stored blocks. */
    bool isBelowRelativeGate (int blockIndex) const noexcept;

protected:
    void onReset() noexcept override;
    void onBlockCapacityGrowing (int capacity) override { gatedBlocks.reserve (capacity); }

private:
    float absoluteGate = -70.0f;
    float relativeGate = -10.0f;
    float absoluteGatedLoudness = loudnessFloor;
    float integratedLoudness = loudnessFloor;
    AbsoluteGatedBlocks gatedBlocks;
};
} // namespace qMetering
