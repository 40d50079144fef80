#pragma once

#include "dsp/CMetering.h"

namespace qMetering
{
/** RMS level meter: the mean square over an exponential window of 300 ms (one-pole
    smoothing of the squared signal, parameter 0).

    Output: with decibel output 10 log10 of the mean square (a full-scale sine reads about
    -3.01 dB), otherwise the RMS amplitude, the square root of the mean square. The gain
    of the base is not applied.
    Thread: one object belongs to one thread. Process operations never allocate. */
class CRMS : public CMetering
{
public:
    /** Throws std::bad_alloc. */
    CRMS (int sampleRate, int numChannels);
    ~CRMS() override;

    /** Squares every value. */
    void rectifyPlanar (float** buffer, int numFrames) noexcept override;
    void rectifyInterleaved (float* buffer, int numFrames) noexcept override;
    /** 10 log10 (v + 1e-34) with decibel output, sqrt (v) otherwise. */
    void scalePlanar (float** buffer, int numFrames) noexcept override;
    void scaleInterleaved (float* buffer, int numFrames) noexcept override;

    /** The same conversion on count values (shared with CLEQA). */
    static void powerToLevel (float* values, int count, bool decibels) noexcept;
};
} // namespace qMetering
