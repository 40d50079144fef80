#pragma once

#include "dsp/CTBuffer.h"
#include "dsp/SimpleUpsamplePolyphase.h"

#include <cstdint>

/** Polyphase FIR interpolator by 4 or 6 that removes the filter delay at the start of a stream:
    it holds back output until latencyInput samples (12 at 4x, 8 at 6x) have come in, so that
    its first output sample is centred on the first input sample. From then on every block of
    n samples gives n x factor output samples; flush() releases the held-back tail.

    Same filters and kernels as CSimpleUpsampleWithFixedLatency. Thread: one owner thread.
    setup() and setFactor() allocate; process(), flush() and reset() never do. */
class CSimpleUpsample
{
public:
    /** Not usable before setup(): process() and flush() then write nothing and return 0. */
    CSimpleUpsample();
    virtual ~CSimpleUpsample();

    CSimpleUpsample (const CSimpleUpsample&) = delete;
    CSimpleUpsample& operator= (const CSimpleUpsample&) = delete;

    /** Allocates the zeroed history (maxBlockSize + 48 floats per channel), loads the filter of
        the factor and starts a new stream.
        @returns 0, or -1 when factor is neither 4 nor 6, numChannels < 1, or maxBlockSize is
        < 1 or too large for factor x maxBlockSize output samples to fit an int.
        Throws std::bad_alloc when memory runs out (the upsampler is then not usable). */
    int setup (int numChannels, int maxBlockSize, int factor);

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

    /** Loads another factor's filter and latencies without touching the history; see
        CSimpleUpsampleWithFixedLatency::setFactor. @returns 0 or -1 (nothing changes). */
    int setFactor (int factor);

    /** Starts a new stream: zeroes the history and the fill count. */
    void reset() noexcept;

    /** outputSamples / factor, rounded down. */
    int toInputSamples (int outputSamples) const noexcept { return outputSamples / filter.getFactor(); }

    int getFactor() const noexcept { return filter.getFactor(); }
    int getTapsPerPhase() const noexcept { return filter.getTapsPerPhase(); }
    int getLatencyInput() const noexcept { return filter.getLatencyInput(); }
    int getLatencyOutput() const noexcept { return filter.getLatencyOutput(); }
    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

private:
    void clear() noexcept;

    SimpleUpsamplePolyphase filter;
    CTBuffer<float> history;
    std::int64_t fill = 0; // input samples taken in and not yet turned into output frames
    int numChannels = 0;
    int maxBlockSize = 0;
};
