#pragma once

#include "dsp/CTruePeakDetector.h"

/** Measuring core of CTruePeakMeteringAdapter: the library's true-peak detector (4x
    oversampling from 44.1 kHz up, 6x below), giving per block the largest oversampled
    magnitude with its position and a per-input-sample envelope that lags the input by the
    detector's latency (12 samples at 4x, 8 at 6x).
    Thread: one object belongs to one thread. setup allocates; process never does. */
class CTruePeakMeteringCore
{
public:
    /** Prepares for blocks of at most blockCapacity frames.
        @returns 0; 5000004 for a sample rate that is not positive and finite; 5000005 for
                 numChannels < 1; 5000003 for blockCapacity < 1; 1000001 when the
                 oversampler cannot be set up. Throws std::bad_alloc. */
    int setup (float sampleRate, int numChannels, int blockCapacity);

    /** Measures numFrames (<= blockCapacity) frames; envelope[c][k] receives the true-peak
        envelope (may be the input arrays). Never allocates. */
    void process (const float* const* input, int numFrames, float* const* envelope) noexcept;

    float getMaxPeak (int channel) const noexcept { return detector.getMaxPeak (channel); }
    float getBlockMax (int channel) const noexcept { return detector.getBlockMax (channel); }
    /** Position of the block maximum in input samples: (oversampled index + 1) / factor. */
    float getBlockMaxPosition (int channel) const noexcept { return detector.getBlockMaxPosition (channel); }
    float getOversamplingFactor() const noexcept { return detector.getOversamplingFactor(); }

    /** Second rate of the detector's set-up: the oversampled rate the adapters stand for. */
    static constexpr float rateFactor = 4.13f;

private:
    CTruePeakDetector detector;
};
