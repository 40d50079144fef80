#pragma once

#include "dsp/CIntegratedLoudnessMeterAndNormalizer.h"
#include "dsp/CLoudnessIf.h"
#include "dsp/CLoudnessRangeMeter.h"

#include <cstddef>
#include <cstdint>

namespace qMetering
{
/** EBU R128 meter and normaliser: integrated loudness, momentary and short-term loudness
    with their maxima, loudness range, and the gain for a target loudness.

    Two block meters run on the same K-weighted input: the momentary meter (400 ms
    blocks, 100 ms hop: integrated, momentary, gain) and the range meter (3 s blocks,
    100 ms hop: range, short-term). The input is K-weighted once and shared.
    Use: create, setChannelTypes, start, process block by block (reading the results at
    any time; reserveFor before each block when the block stores grow), stop, read,
    gainForTarget, destroy.
    Thread: one object is used by one thread at a time; nothing locks. process never
    allocates; the readings do not either, except gainForTarget. */
class CLoudnessEBUR128Normalize : public CLoudnessNormalizeIf
{
public:
    /** Makes a meter. sampleRate in Hz; numChannels 1 ... 64; absoluteGate in LUFS and
        relativeGate in LU for the integrated loudness (-70, -10 in EBU R128);
        rangeRelativeGate in LU for the loudness range (-20); maxLength the longest
        programme in samples per channel (blocks beyond it are not stored); blockSize the
        most frames one process call carries (longer calls are split); expectedLength the
        programme's length as far as known (frames per channel): the block stores start
        with room for it (at most maxLength) and grow through reserveFor.
        Thread: any; the meter then belongs to the caller. Allocates.
        @returns 0 with *out set, else *out is null and: 5000003 for out == null or a
                 sampleRate, numChannels, maxLength or blockSize of 0 or below; 5000005
                 for more than 64 channels; 1000001 when memory runs out. */
    static int create (CLoudnessNormalizeIf** out, int sampleRate, int numChannels, float absoluteGate, float relativeGate,
                       float rangeRelativeGate, std::uint64_t maxLength, int blockSize,
                       std::uint64_t expectedLength = UINT64_MAX) noexcept;

    /** Grows both block stores where they are short, so that process calls of numFrames
        frames in all, from now on, store every block (up to maxLength): call it before
        each process call when the meter was made for a shorter expectedLength. The stores
        at least double when they grow. Allocates; never called by process.
        Thread: the meter's, between process calls.
        @returns 0; 1000001 when memory runs out (each store keeps its blocks; one still
                 short would not store the blocks beyond its room). */
    int reserveFor (int numFrames) noexcept;

    /** Deletes a meter made by create and nulls *p. Leaves anything else alone.
        @returns 0. */
    static int destroy (CLoudnessNormalizeIf** p) noexcept;

    ~CLoudnessEBUR128Normalize() override = default;

    void setChannelTypes (const unsigned* types) noexcept override;
    void process (const float* const* channels, int numSamples) noexcept override;
    /** Returns 0: this meter computes the integrated loudness when it is read. */
    float calculateIntegratedLoudness() noexcept override { return 0.0f; }
    float getMomentaryLoudness() noexcept override { return momentaryMeter.getLoudness(); }
    float getShortTermLoudness() noexcept override { return rangeMeter.getLoudness(); }
    float getMaxMomentaryLoudness() noexcept override { return momentaryMeter.getMaxLoudness(); }
    float getMaxShortTermLoudness() noexcept override { return rangeMeter.getMaxLoudness(); }
    float getIntegratedLoudness() noexcept override { return momentaryMeter.getIntegratedLoudness(); }
    float getLoudnessRangeLimits (float* low, float* high) noexcept override;
    float getLoudnessRange() noexcept override { return rangeMeter.getLoudnessRangeLimits (nullptr, nullptr); }
    bool isRunning() noexcept override { return momentaryMeter.isRunning(); }
    void reset() noexcept override;
    void stop() noexcept override;
    void start() noexcept override;
    void restart() noexcept override;
    float gainForTarget (float targetLufs) noexcept override { return momentaryMeter.gainForTarget (targetLufs); }

    /** The momentary meter's La (CIntegratedLoudnessMeterAndNormalizer::getAbsoluteGatedLoudness):
        +infinity when the sum behind the gated loudness overflowed. */
    float getAbsoluteGatedLoudness() noexcept { return momentaryMeter.getAbsoluteGatedLoudness(); }

    /** Blocks stored so far: momentary (400 ms) and short-term (3 s). */
    int getMomentaryBlockCount() const noexcept { return momentaryMeter.getBlockCount(); }
    int getShortTermBlockCount() const noexcept { return rangeMeter.getBlockCount(); }

    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

private:
    CLoudnessEBUR128Normalize() = default;

    CIntegratedLoudnessMeterAndNormalizer momentaryMeter;
    CLoudnessRangeMeter rangeMeter;
};
} // namespace qMetering
