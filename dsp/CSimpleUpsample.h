#pragma once

#include "dsp/SimpleUpsampleBase.h"

/** Polyphase FIR interpolator by 4 or 6 that removes the filter delay at the start of a stream:
    it holds back output until latencyInput samples (12 at 4x, 8 at 6x) have come in, so that
    its first output sample is centred on the first input sample. From then on every block of
    n samples gives n x factor output samples; flush() releases the held-back tail.

    Same filters and kernels as CSimpleUpsampleWithFixedLatency. Thread: one owner thread.
    setup() and setFactor() allocate; process(), flush() and reset() never do. */
class CSimpleUpsample : public SimpleUpsampleBase
{
public:
    /** Not usable before setup(): process() and flush() then write nothing and return 0. */
    CSimpleUpsample() = default;

    /** Takes numSamples frames (1 .. maxBlockSize) per channel. While the stream is still
        priming (fewer than latencyInput samples in so far) nothing is written.
        output[c] must hold numSamples x factor floats and must not overlap input[c].
        @returns the samples written per channel: 0 while priming, then (numSamples - samples
        still needed to prime) x factor; 0 and nothing done when not set up or when numSamples
        is outside 1 .. maxBlockSize. Never allocates. */
    int process (const float* const* input, int numSamples, float* const* output) noexcept;

    /** Ends the stream: writes the output of every input sample still held back (followed by
        silence), then starts a new stream as reset() does. output[c] must hold
        getLatencyOutput() floats.
        @returns the samples written per channel: getLatencyOutput() once primed, fewer when the
        stream was shorter than the latency, 0 when nothing is held back. Never allocates. */
    int flush (float* const* output) noexcept;
};
