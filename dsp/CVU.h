#pragma once

#include "dsp/CMetering.h"

namespace qMetering
{
/** VU meter: the rectified signal through a second-order low-pass at 2.1 Hz with Q 0.62,
    which gives the 300 ms rise of the standard volume indicator (IEC 60268-17) with its
    slight overshoot. Parameter 0 other than exactly 300 ms switches to a plain one-pole
    integrator of that time.

    Output: linear amplitude (scaled by the base gain) or dB with decibel output.
    Thread: one object belongs to one thread. Process operations never allocate. */
class CVU : public CMetering
{
public:
    /** Throws std::bad_alloc. */
    CVU (int sampleRate, int numChannels);
    ~CVU() override;

    int reset (bool keepState) noexcept override;
    /** Absolute value. */
    void rectifyPlanar (float** buffer, int numFrames) noexcept override;
    void rectifyInterleaved (float* buffer, int numFrames) noexcept override;
    /** The 2.1 Hz low-pass (clamped at 0) while parameter 0 is 300 ms, else the one-pole. */
    void smoothPlanar (float** buffer, int numFrames) noexcept override;
    void smoothInterleaved (float* buffer, int numFrames) noexcept override;

    /** Recomputes the low-pass for the sample rate. */
    void updateCoefficients() noexcept;

private:
    bool usesLowPass() const noexcept { return parameters[0] == 300.0f; }
    void freeStates() noexcept;

    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    double negA1 = 0.0, negA2 = 0.0;
    double* w1 = nullptr;
    double* w2 = nullptr;
};
} // namespace qMetering
