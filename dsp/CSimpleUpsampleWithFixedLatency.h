#pragma once

#include "dsp/CTBuffer.h"
#include "dsp/SimpleUpsamplePolyphase.h"

#include <cstdint>

/** Polyphase FIR interpolator by 4 or 6 whose output lags its input by a fixed delay:
    latency 12 input samples (48 output samples) at 4x, 8 (48) at 6x, from the first call on.
    The true-peak detector embeds it.

    A unit impulse as the first input sample comes out as the 96-tap filter itself: output
    sample n is coefficient n, with the filter's centre between output samples 47 and 48.
    Consecutive process() calls form one continuous stream; how the stream is cut into blocks
    does not change the output.

    Thread: one owner thread (a worker's chain). setup() and setFactor() allocate; process(),
    flush() and reset() never do. */
class CSimpleUpsampleWithFixedLatency
{
public:
    /** Not usable before setup(): process() and flush() then write nothing and return 0. */
    CSimpleUpsampleWithFixedLatency();
    virtual ~CSimpleUpsampleWithFixedLatency();

    CSimpleUpsampleWithFixedLatency (const CSimpleUpsampleWithFixedLatency&) = delete;
    CSimpleUpsampleWithFixedLatency& operator= (const CSimpleUpsampleWithFixedLatency&) = delete;

    /** Allocates the zeroed history (maxBlockSize + 48 floats per channel), loads the filter of
        the factor and starts a new stream. May be called again; it starts over.
        @returns 0, or -1 when factor is neither 4 nor 6, numChannels < 1, or maxBlockSize is
        < 1 or too large for factor x maxBlockSize output samples to fit an int; after -1 the
        upsampler is not usable until a successful setup().
        Throws std::bad_alloc when memory runs out (the upsampler is then not usable). */
    int setup (int numChannels, int maxBlockSize, int factor);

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

    /** Loads the filter of another factor and its latencies, leaving the history as it is: the
        next taps-per-phase output frames mix the old stream layout with the new filter, so
        call reset() as well when a clean start matters.
        @returns 0, or -1 for a factor other than 4 or 6 (then nothing changes).
        Throws std::bad_alloc when the coefficient store cannot be allocated (first load only). */
    int setFactor (int factor);

    /** Starts a new stream: zeroes the history and the fill count. The filter stays loaded. */
    void reset() noexcept;

    /** outputSamples / factor, rounded down. */
    int toInputSamples (int outputSamples) const noexcept { return outputSamples / filter.getFactor(); }

    /** 4 or 6 once set up; 1 before. */
    int getFactor() const noexcept { return filter.getFactor(); }

    /** 24 at factor 4, 16 at factor 6. */
    int getTapsPerPhase() const noexcept { return filter.getTapsPerPhase(); }

    /** Delay in input samples: 12 at 4x, 8 at 6x (0 before setup). */
    int getLatencyInput() const noexcept { return filter.getLatencyInput(); }

    /** Delay in output samples: 48 for both factors (0 before setup). */
    int getLatencyOutput() const noexcept { return filter.getLatencyOutput(); }

    /** The last taps - 1 input samples of a channel, oldest first (silence before the stream
        began): the part of the next block's window that came before it. channel must be below
        getNumChannels(). */
    const float* getRecentInput (int channel) const noexcept { return history.getChannel (channel); }

    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    /** No output sample exceeds this times the largest input magnitude among the current block
        and the taps - 1 samples before it (up to float rounding); 0 before setup. */
    double getLargestPhaseGain() const noexcept { return filter.getLargestPhaseGain(); }

private:
    void clear() noexcept;

    SimpleUpsamplePolyphase filter;
    CTBuffer<float> history; // per channel: the last taps - 1 input samples, then the block
    std::int64_t fill = 0;   // input samples taken in and not yet consumed
    int numChannels = 0;
    int maxBlockSize = 0;
};
