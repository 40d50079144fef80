#pragma once

#include "dsp/CFastTruePeakMeteringCore.h"
#include "dsp/CPPM.h"

namespace qMetering
{
/** True-peak level meter for the meter family: the rectify stage replaces every sample by
    its true-peak envelope from the cubic resampling core (4.13x; cheaper, within about 1 dB; the envelope lags by 2 frames); a peak follower with an instant attack
    (parameter 0 = 0 ms) and a 300 ms one-pole release (parameter 1) then holds it, so
    getLevels gives the block's true peak (dBTP with decibel output).
    Meter type 7 (the factory makes it for its type 7).
    Thread: one object belongs to one thread. Process operations never allocate. */
class CFastTruePeakMeteringAdapter : public CPPM
{
public:
    /** blockCapacity: frames the core measures in one piece (longer blocks are split).
        Throws std::bad_alloc; getSetupResult tells whether the core could be set up. */
    CFastTruePeakMeteringAdapter (int sampleRate, int numChannels, int blockCapacity);
    ~CFastTruePeakMeteringAdapter() override;

    /** 0, or the core's set-up code (then processing leaves the samples untouched). */
    int getSetupResult() const noexcept { return setupResult; }

    /** Each sample replaced by its true-peak envelope value, in place. */
    void rectifyPlanar (float** buffer, int numFrames) noexcept override;
    void rectifyInterleaved (float* buffer, int numFrames) noexcept override;

    const CFastTruePeakMeteringCore& getCore() const noexcept { return core; }

private:
    void freeScratch() noexcept;

    CFastTruePeakMeteringCore core;
    int setupResult = 0;
    int capacity;
    float** scratch = nullptr;       // per channel, capacity floats (interleaved path)
    float** chunkPointers = nullptr; // per channel, pointers into the current piece
};
} // namespace qMetering
