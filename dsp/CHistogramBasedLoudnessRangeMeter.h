#pragma once

#include "dsp/CIntegratedLoudnessMeter.h"

#include <cstdint>

namespace qMetering
{
/** Short-term block meter with the loudness range of EBU Tech 3342 taken from a histogram
    of block loudness (bins of binWidth LU from absoluteGate + relativeGate up to +90 LUFS)
    instead of a sorted list, so that reading the range costs the same however long the
    programme is: each block adds one count, and a reading finds the percentiles in the
    cumulative counts (a Fenwick tree) in a few dozen steps.

    The range: blocks above the absolute gate (-70 LUFS) give the absolute-gated loudness
    La (from the bins' loudness); the 10th and 95th percentiles are taken over the blocks
    that pass both La + relativeGate (-20 LU) and the absolute gate, to the bin.
    Blocks below the histogram's base are left out; blocks at or above its top (+90 LUFS)
    set the overflow flag and are left out.
    Thread: one object belongs to one thread. process and the readings never allocate. */
class CHistogramBasedLoudnessRangeMeter : public CIntegratedLoudnessMeter
{
public:
    CHistogramBasedLoudnessRangeMeter() = default;
    ~CHistogramBasedLoudnessRangeMeter() override;

    /** Stores the gates, makes the histogram with bins of 10^-precision LU and sets up
        windowMs blocks every hopMs.
        @returns the codes of CIntegratedLoudnessMeter::init; 5000003 also for a window that
                 is not positive or a bin count that is not positive or above 10^7.
        Throws std::bad_alloc. */
    int init (int sampleRate, int numChannels, float absoluteGateLufs, float relativeGateLu, std::uint64_t maxLength,
              int blockSize, int precision, float windowMs, float hopMs);

    /** The block meter's process, then the new blocks into the histogram. */
    void process (const float* const* channels, int numSamples) noexcept;

    /** Enters the blocks stored since the last call into the histogram. */
    void updateHistogram() noexcept;

    /** Loudness range in LU with its low and high percentiles (LUFS) through low and high
        (either may be null); loudnessFloor for all three when no block passes the gates. */
    float getLoudnessRangeLimits (float* low, float* high) const noexcept;

    bool hasOverflow() const noexcept { return overflow; }
    float getHistogramBase() const noexcept { return histogramBase; }
    float getHistogramTop() const noexcept { return histogramTop; }
    int getNumBins() const noexcept { return bins.getSize(); }
    /** Blocks counted in bin j (0 outside the bins). */
    std::uint32_t getBinCount (int j) const noexcept { return j >= 0 && j < bins.getSize() ? bins[j] : 0u; }

    /** Bin of a loudness (nearest), clamped to 0 below the base; and the loudness of a bin. */
    int binOf (float loudness) const noexcept;
    float loudnessOf (int bin) const noexcept { return static_cast<float> (bin) * binWidth + histogramBase; }

protected:
    void onReset() noexcept override;

private:
    std::uint32_t prefixCount (int bin) const noexcept;
    int firstBinReaching (std::uint32_t target) const noexcept;
    int lastBinWithin (std::uint32_t limit) const noexcept;

    float absoluteGate = -70.0f;
    float relativeGate = -20.0f;
    float binWidth = 0.001f;
    float histogramBase = -90.0f;
    float histogramTop = 90.0f;
    int histogramCursor = 0;
    int minBin = 0;
    int maxBin = 0;
    bool overflow = false;
    Vector<std::uint32_t> bins;
    Vector<std::uint32_t> tree; // Fenwick tree over bins (1-based)
    int absoluteGateBin = 0;
    std::uint32_t enteredCount = 0;
    std::uint32_t gatedCount = 0; // blocks in bins >= absoluteGateBin
    double gatedEnergy = 0.0;     // their bin powers, summed
};
} // namespace qMetering
