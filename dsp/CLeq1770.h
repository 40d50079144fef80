#pragma once

#include "dsp/CMetering.h"

namespace qMetering
{
/** The K-weighting filter of ITU-R BS.1770-4 (clause 2.1, annex 1): a high shelf of
    about +4 dB above 1.5 kHz followed by the RLB high-pass at 38 Hz, two direct-form-II
    biquads in float per channel.

    As a meter (factory type 6) the chain is: copy with dither, K-weighting, square,
    300 ms smoothing, scale. The loudness meters use only preFilterPlanar, which gives
    the K-weighted signal.
    Thread: one object belongs to one thread. Process operations never allocate. */
class CLeq1770 : public CMetering
{
public:
    /** Throws std::bad_alloc. sampleRate in Hz (> 0), numChannels >= 1. */
    CLeq1770 (int sampleRate, int numChannels);
    ~CLeq1770() override;

    /** Copy with dither, then K-weighting, in place on out (out may equal in). */
    void preFilterPlanar (const float* const* in, float** out, int numFrames) noexcept override;
    void preFilterInterleaved (const float* in, float* out, int numFrames) noexcept override;
    /** K-weighting in place, then every value squared. */
    void rectifyPlanar (float** buffer, int numFrames) noexcept override;
    void rectifyInterleaved (float* buffer, int numFrames) noexcept override;
    /** keepState keeps the filter state (the loudness meters reset this way). */
    int reset (bool keepState) noexcept override;

    /** The ten stored coefficients: shelf b0, b1, b2; high-pass b0, b1, b2; shelf -a1, -a2;
        high-pass -a1, -a2 (feedback terms negated). */
    struct Coefficients
    {
        float shelfB0, shelfB1, shelfB2;
        float highPassB0, highPassB1, highPassB2;
        float shelfNegA1, shelfNegA2;
        float highPassNegA1, highPassNegA2;
    };

    /** Coefficients for a sample rate in Hz (> 0). */
    static Coefficients designFor (int sampleRate) noexcept;

    const Coefficients& getCoefficients() const noexcept { return coefficients; }

private:
    void filterPlanar (const float* const* in, float** out, int numFrames, bool addDither) noexcept;
    void filterInterleaved (float* buffer, int numFrames) noexcept;
    void freeStates() noexcept;

    Coefficients coefficients{};
    float* shelfW1 = nullptr;
    float* shelfW2 = nullptr;
    float* highPassW1 = nullptr;
    float* highPassW2 = nullptr;
};
} // namespace qMetering
