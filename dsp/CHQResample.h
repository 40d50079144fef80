#pragma once

#include "dsp/CResampleBase.h"

/** High-quality converter for planar float channels: each channel through its own mono
    windowed-sinc engine (CResampleFloat, no stereo path).

    Lifecycle: construct, init, process ... (reset starts a new stream), destroy.
    Thread: one object belongs to one thread. init allocates; process never does. */
class CHQResample
{
public:
    CHQResample (int numChannels, int maxBlockFrames, int zeroCrossings) noexcept;
    virtual ~CHQResample();

    CHQResample (const CHQResample&) = delete;
    CHQResample& operator= (const CHQResample&) = delete;

    /** Makes one engine per channel for blocks of maxBlockFrames.
        @returns 0, or the first failing create code (5000003 for an invalid zero-crossing
                 count, channel count or block size); the object is then left without
                 engines. Throws std::bad_alloc. */
    int init (int maxBlockFrames);

    /** Converts numInFrames frames of every channel by ratio = input rate / output rate
        (2.0 halves the rate). out[c] must hold the engine's output count.
        @returns the frames written per channel; 0 and nothing written without engines or
                 for a ratio that is not positive and finite (or a refused block). */
    int process (const float* const* in, int numInFrames, float* const* out, double ratio) noexcept;

    /** Starts a new stream in every channel. */
    void reset() noexcept;

    bool hasEngines() const noexcept { return engines != nullptr; }

private:
    void destroyEngines() noexcept;

    int channels;
    int maxBlockFrames;
    int zeroCrossings;
    CResampleBase** engines = nullptr;
};
