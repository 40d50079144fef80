#pragma once

#include "dsp/CTBuffer.h"
#include "dsp/SimpleUpsampleKernels.h"

/** The filter half of both polyphase upsamplers: the phase rows of the 4x or 6x filter and the
    kernel that turns a window of input history into interleaved output samples.

    Coefficient k of the 96-tap table goes to phase row (k mod factor), column (k div factor).
    Output phase i of frame k is the dot product of row (factor - 1 - i) with
    history[k .. k + taps - 1], the newest sample last; since the tables are symmetric this is
    plain zero-stuffing interpolation with the whole filter.

    Thread: one owner thread. load() allocates (once); run() never does. */
class SimpleUpsamplePolyphase
{
public:
    /** Flushes denormal inputs and results to zero while it lives (one block's processing), so
        that very quiet passages do not take the processor's slow path. Restores the previous
        mode on destruction. */
    class ScopedFlushDenormals
    {
    public:
        ScopedFlushDenormals() noexcept;
        ~ScopedFlushDenormals();
        ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
        ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

    private:
        unsigned savedMode;
    };

    SimpleUpsamplePolyphase();
    ~SimpleUpsamplePolyphase();

    SimpleUpsamplePolyphase (const SimpleUpsamplePolyphase&) = delete;
    SimpleUpsamplePolyphase& operator= (const SimpleUpsamplePolyphase&) = delete;

    /** Loads the filter of a factor and picks the kernel for this processor.
        @returns 0, or -1 when factor is neither 4 nor 6 (then nothing changes).
        Throws std::bad_alloc when the coefficient store cannot be allocated (first call only). */
    int load (int newFactor);

    /** True once a filter is loaded. */
    bool isLoaded() const noexcept { return factor > 1; }

    /** Writes numFrames * factor interpolated samples to output from history, which holds
        numFrames + taps - 1 samples. Does nothing before load(). Never allocates. */
    void run (const float* history, int numFrames, float* output) const noexcept;

    /** 4 or 6 once loaded; 1 before. */
    int getFactor() const noexcept { return factor; }

    /** 24 at factor 4, 16 at factor 6; 0 before load(). */
    int getTapsPerPhase() const noexcept { return tapsPerPhase; }

    /** Delay of the output in output samples: taps per phase x factor / 2 (48 for both filters). */
    int getLatencyOutput() const noexcept { return tapsPerPhase * factor / 2; }

    /** Delay in input samples: getLatencyOutput() / factor, rounded down (12 at 4x, 8 at 6x). */
    int getLatencyInput() const noexcept { return factor > 1 ? getLatencyOutput() / factor : 0; }

    /** The largest sum of absolute coefficients over the phase rows, as loaded (float taps
        summed in double): no output sample exceeds this times the largest input magnitude
        in its window, up to float rounding. */
    double getLargestPhaseGain() const noexcept { return largestPhaseGain; }

    /** True when run() uses the AVX2/FMA kernel. */
    bool usesVectorKernel() const noexcept { return coefficients.broadcast != nullptr; }

private:
    void allocateStore();

    CTBuffer<float> rows; // maxFactor rows of maxTapsPerPhase taps, as the table is laid out
    float* broadcast = nullptr;
    qrxf::upsampling::PolyphaseCoefficients coefficients;
    int factor = 1;
    int tapsPerPhase = 0;
    double largestPhaseGain = 0.0;
};
