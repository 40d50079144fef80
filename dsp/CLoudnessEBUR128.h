#pragma once

#include "dsp/CHistogramBasedLoudnessRangeMeter.h"
#include "dsp/CLoudnessIf.h"
#include "dsp/CProgrammeLoudnessMeter.h"

#include <cstddef>
#include <cstdint>

namespace qMetering
{
/** EBU R128 meter (Tech 3341, 3342) without gain: momentary, short-term and integrated
    loudness, their maxima and the loudness range, the range from a histogram of short-term
    loudness (bins of 0.001 LU) so that reading it costs the same however long the
    programme is. The integrated loudness is computed by calculateIntegratedLoudness and
    stored; getIntegratedLoudness reports the stored value.

    Use: create (or createWithStandardGates), setChannelTypes, start, process ... with any
    readings in between, stop, readings, destroy.
    Thread: one object is used by one thread at a time; nothing locks. process and the
    readings never allocate. */
class CLoudnessEBUR128 : public CLoudnessIf
{
public:
    /** Makes a meter. sampleRate in Hz; numChannels 1 ... 64; absoluteGate (LUFS) and
        relativeGate (LU) for the integrated loudness; rangeRelativeGate (LU) for the range;
        maxLength the longest programme in frames; blockSize the most frames per process
        call (longer calls are split).
        @returns 0 with *out set; else *out is null and 5000003 for out == null, a zero or
                 negative sampleRate, numChannels, maxLength or blockSize, or a histogram
                 that cannot be made from the gates; 5000005 for more than 64 channels;
                 1000001 when memory runs out. */
    static int create (CLoudnessEBUR128** out, int sampleRate, int numChannels, float absoluteGate, float relativeGate,
                       float rangeRelativeGate, std::uint64_t maxLength, int blockSize) noexcept;
    /** create with the gates of EBU R128: -70 LUFS, -10 LU and -20 LU. */
    static int createWithStandardGates (CLoudnessEBUR128** out, int sampleRate, int numChannels, std::uint64_t maxLength,
                                        int blockSize) noexcept;
    /** Deletes the meter (when not null) and nulls *p. @returns 0. */
    static int destroy (CLoudnessEBUR128** p) noexcept;
    /** Deletes and nulls *p when it is a CLoudnessEBUR128.
        @returns 0, or 5000003 (pointer left alone) for anything else. */
    static int destroy (CLoudnessIf** p) noexcept;
    static int destroy (CLoudnessNormalizeIf** p) noexcept;

    ~CLoudnessEBUR128() override;

    void setChannelTypes (const unsigned* types) noexcept override;
    void process (const float* const* channels, int numSamples) noexcept override;
    float calculateIntegratedLoudness() noexcept override { return momentaryMeter.calculateIntegratedLoudness(); }
    float getMomentaryLoudness() noexcept override { return momentaryMeter.getLoudness(); }
    float getShortTermLoudness() noexcept override { return rangeMeter.getLoudness(); }
    float getMaxMomentaryLoudness() noexcept override { return momentaryMeter.getMaxLoudness(); }
    float getMaxShortTermLoudness() noexcept override { return rangeMeter.getMaxLoudness(); }
    float getIntegratedLoudness() noexcept override { return momentaryMeter.getIntegratedLoudness(); }
    float getLoudnessRangeLimits (float* low, float* high) noexcept override { return rangeMeter.getLoudnessRangeLimits (low, high); }
    float getLoudnessRange() noexcept override { return rangeMeter.getLoudnessRangeLimits (nullptr, nullptr); }
    bool isRunning() noexcept override { return momentaryMeter.isRunning(); }
    void reset() noexcept override;
    void stop() noexcept override;
    void start() noexcept override;
    void restart() noexcept override;

    /** Momentary (400 ms) blocks stored. */
    int getBlockCount() const noexcept { return momentaryMeter.getBlockCount(); }
    /** Whether momentary block i lies below the relative gate of the last
        calculateIntegratedLoudness; false outside the stored blocks. */
    bool isBelowRelativeGate (int blockIndex) const noexcept { return momentaryMeter.isBelowRelativeGate (blockIndex); }
    /** Short-term (3 s) blocks stored. */
    int getRangeBlockCount() const noexcept { return rangeMeter.getBlockCount(); }
    /** Whether a short-term block lay at or above the histogram's top (+90 LUFS). */
    bool hasRangeOverflow() const noexcept { return rangeMeter.hasOverflow(); }

    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

private:
    CLoudnessEBUR128() = default;

    CProgrammeLoudnessMeter momentaryMeter;
    CHistogramBasedLoudnessRangeMeter rangeMeter;
};
} // namespace qMetering
