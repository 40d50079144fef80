#pragma once

#include "dsp/CMetering.h"

namespace qMetering
{
/** Equivalent-level meter with a weighting of its own: a band-pass centred on 2.7 kHz
    (Q 1/2, peak gain 1.1614486, about +1.3 dB) followed by a 120 Hz high-pass (Q 1/sqrt 2),
    then the mean square over 300 ms (parameter 0).

    Output: with decibel output 10 log10 of the weighted mean square, otherwise its square
    root. The base gain is not applied.
    Thread: one object belongs to one thread. Process operations never allocate. */
class CLEQA : public CMetering
{
public:
    /** Throws std::bad_alloc. */
    CLEQA (int sampleRate, int numChannels);
    ~CLEQA() override;

    /** The weighting filter from in into out (no dither); out may equal in. */
    void preFilterPlanar (const float* const* in, float** out, int numFrames) noexcept override;
    void preFilterInterleaved (const float* in, float* out, int numFrames) noexcept override;
    /** The weighting filter in place, then v = (|v| + 1e-17)^2. */
    void rectifyPlanar (float** buffer, int numFrames) noexcept override;
    void rectifyInterleaved (float* buffer, int numFrames) noexcept override;
    /** As CRMS: dB of the power or its square root. */
    void scalePlanar (float** buffer, int numFrames) noexcept override;
    void scaleInterleaved (float* buffer, int numFrames) noexcept override;
    int reset (bool keepState) noexcept override;

    /** Stage 1 b0, b1, b2; stage 2 b0, b1, b2; stage 1 -a1, -a2; stage 2 -a1, -a2. */
    struct Coefficients
    {
        float b10, b11, b12;
        float b20, b21, b22;
        float negA11, negA12;
        float negA21, negA22;
    };

    /** Coefficients for a sample rate in Hz (> 0). */
    static Coefficients designFor (int sampleRate) noexcept;
    /** Recomputes the coefficients for the meter's sample rate. */
    void updateCoefficients() noexcept { coefficients = designFor (sampleRate); }

private:
    // Four floats (and their bit patterns) as one SIMD register; GCC and Clang extension.
    typedef float FloatLanes __attribute__ ((vector_size (16)));
    typedef int IntLanes __attribute__ ((vector_size (16)));

    template <int lanes, bool square>
    void filterLanes (const float* const* in, float* const* out, int numFrames, int stride, int firstChannel) noexcept;
    template <bool square>
    void filterAll (const float* const* in, float* const* out, int numFrames, int stride) noexcept;
    void freeStates() noexcept;

    Coefficients coefficients{};
    float* s1w1 = nullptr;
    float* s1w2 = nullptr;
    float* s2w1 = nullptr;
    float* s2w2 = nullptr;
};
} // namespace qMetering
