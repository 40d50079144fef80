#pragma once

#include "dsp/CMetering.h"

namespace qMetering
{
/** The K-weighting filter of ITU-R BS.1770-4 (clause 2.1, annex 1): a high shelf of
    about +4 dB above 1.5 kHz followed by the RLB high-pass at 38 Hz, two direct-form-II
    biquads per channel whose state and arithmetic are double (the coefficients are the float
    ones below; samples come and go as float).

    Double because the high-pass has its poles next to z = 1: its state holds the input's
    DC offset times 1 / (1 + a1 + a2), about 4e4 at 48 kHz and 6e5 at 192 kHz. Rounded to
    float (6e-8 relative), a -30 dBFS offset would leave a noise floor of about -60 LUFS in
    the output, which passes the gates of quiet material.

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
        high-pass -a1, -a2 (feedback terms negated). The high-pass numerator is always
        1, -2, 1 (BS.1770-4, table 2), and the filter relies on it. */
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

    Coefficients coefficients{};
    // Per channel: shelf w1, shelf w2, high-pass w1, high-pass w2, each an array of
    // numChannels values, one after the other.
    double* state = nullptr;
    double* shelfW1 = nullptr;
    double* shelfW2 = nullptr;
    double* highPassW1 = nullptr;
    double* highPassW2 = nullptr;
};
} // namespace qMetering
