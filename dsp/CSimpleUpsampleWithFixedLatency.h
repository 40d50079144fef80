#pragma once

#include "dsp/SimpleUpsampleBase.h"

/** Polyphase FIR interpolator by 4 or 6 whose output lags its input by a fixed delay:
    latency 12 input samples (48 output samples) at 4x, 8 (48) at 6x, from the first call on.
    The true-peak detector embeds it.

    A unit impulse as the first input sample comes out as the 96-tap filter itself: output
    sample n is coefficient n, with the filter's centre between output samples 47 and 48.
    Consecutive process() calls form one continuous stream; how the stream is cut into blocks
    does not change the output.

    Thread: one owner thread (a worker's chain). setup() and setFactor() allocate; process(),
    flush() and reset() never do. */
class CSimpleUpsampleWithFixedLatency : public SimpleUpsampleBase
{
public:
    /** Not usable before setup(): process() and flush() then write nothing and return 0. */
    CSimpleUpsampleWithFixedLatency() = default;

    /** Interpolates one block of numSamples frames (1 .. maxBlockSize) per channel.
        output[c] must hold numSamples x factor floats and must not overlap input[c]. A null
        output (or a null output[c]) takes the samples into the history without computing that
        channel's output, so that later blocks still follow on.
        @returns numSamples x factor, the samples written per channel; 0 (and nothing done) when
        not set up or when numSamples is outside 1 .. maxBlockSize. Never allocates. */
    int process (const float* const* input, int numSamples, float* const* output) noexcept;

    /** Feeds latencyInput samples of silence and writes the remaining tail: getLatencyOutput()
        floats per channel into output (null entries are skipped). The stream then continues as
        if that silence had been part of it.
        @returns getLatencyOutput(), or 0 when not set up. Never allocates. */
    int flush (float* const* output) noexcept;

    /** The last taps - 1 input samples of a channel, oldest first (silence before the stream
        began): the part of the next block's window that came before it. channel must be below
        getNumChannels(). */
    const float* getRecentInput (int channel) const noexcept { return history.getChannel (channel); }

    /** No output sample exceeds this times the largest input magnitude among the current block
        and the taps - 1 samples before it (up to float rounding); 0 before setup. */
    double getLargestPhaseGain() const noexcept { return filter.getLargestPhaseGain(); }
};
