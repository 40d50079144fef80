#pragma once

#include "dsp/CMetering.h"

namespace qMetering
{
/** Peak programme meter: a fast attack and a slow, logarithmic release on the rectified
    signal.

    Types (the factory's numbers): 0 a quasi-peak follower (attack 10 ms, release 1500 ms,
    both one-pole); 1 and 2 peak meters in the manner of IEC 60268-10 type I and II
    (type 1: 5 ms attack, 24 dB fall in 2400 ms once the factory has set it; type 2: 10 ms,
    24 dB in 2800 ms). Types 1 and 2 calibrate themselves after every parameter change so
    that a steady full-scale 1 kHz sine reads 1.0 (0 dB); they keep that calibration
    through reset. The true-peak adapters derive from this class with type 7.

    Levels are linear amplitudes (1.0 = full scale) or dB with decibel output.
    Thread: one object belongs to one thread. Nothing here allocates after construction. */
class CPPM : public CMetering
{
public:
    /** sampleRate in Hz (> 0), numChannels >= 1, type 0, 1, 2 (7 for the adapters).
        Throws std::bad_alloc. */
    CPPM (int sampleRate, int numChannels, int type);
    ~CPPM() override;

    /** As CMetering::setParameter; when it succeeds, types 1 and 2 calibrate again (no
        allocation), which clears their smoothing state and held peaks as reset does. */
    int setParameter (int index, float valueMs) noexcept override;
    /** As CMetering::reset, except that types 1 and 2 keep their calibration gain. */
    int reset (bool keepState) noexcept override;

    void smoothPlanar (float** buffer, int numFrames) noexcept override;
    void smoothInterleaved (float* buffer, int numFrames) noexcept override;

    /** Seconds of the 1 kHz tone the calibration runs: long enough for the meter to settle
        (it settles within tens of milliseconds) and to cover every phase pattern of the
        sampled tone, which repeats within one second at any integer rate. */
    static constexpr int calibrationSeconds = 2;

private:
    bool isCalibrated() const noexcept { return meterType == 1 || meterType == 2; }
    void calibrate() noexcept;
};
} // namespace qMetering
