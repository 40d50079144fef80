#pragma once

#include "dsp/CPPM.h"

namespace qMetering
{
/** The part the true-peak level meters share: the rectify stage replaces every sample by
    its true-peak envelope from a peak source (Core: setup (sampleRate, numChannels,
    blockCapacity) returning 0 or a set-up code, and a noexcept planar process (input,
    numFrames, envelope) that may run in place); a peak follower with an instant attack
    (parameter 0 = 0 ms) and a 300 ms one-pole release (parameter 1) then holds it, so
    getLevels gives the block's true peak (dBTP with decibel output).
    Both meters run CPPM as its type 7. Instantiated for CFastTruePeakMeteringCore and
    CTruePeakMeteringCore only (in the .cpp).
    Thread: one object belongs to one thread. Process operations never allocate. */
template <typename Core>
class CTruePeakMeteringAdapterBase : public CPPM
{
public:
    /** blockCapacity: frames the core measures in one piece (longer blocks are split).
        Throws std::bad_alloc; getSetupResult tells whether the core could be set up. */
    CTruePeakMeteringAdapterBase (int sampleRate, int numChannels, int blockCapacity);
    ~CTruePeakMeteringAdapterBase() override;

    /** 0, or the core's set-up code (then processing leaves the samples untouched). */
    int getSetupResult() const noexcept { return setupResult; }

    /** Each sample replaced by its true-peak envelope value, in place. */
    void rectifyPlanar (float** buffer, int numFrames) noexcept override;
    void rectifyInterleaved (float* buffer, int numFrames) noexcept override;

    const Core& getCore() const noexcept { return core; }

private:
    void freeScratch() noexcept;

    Core core;
    int setupResult = 0;
    int capacity;
    float** scratch = nullptr;       // per channel, capacity floats (interleaved path)
    float** chunkPointers = nullptr; // per channel, pointers into the current piece
};
} // namespace qMetering
