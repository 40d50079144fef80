#pragma once

#include "dsp/CTBuffer.h"
#include "dsp/SimpleUpsamplePolyphase.h"

#include <cstdint>

/** What both polyphase interpolators (by 4 or 6) share: the loaded filter, the per-channel
    input history and its set-up. The subclasses differ only in how a stream starts and ends
    (fixed delay, or the delay removed).
    Thread: one owner thread (a worker's chain). setup() and setFactor() allocate; reset()
    never does. */
class SimpleUpsampleBase
{
public:
    virtual ~SimpleUpsampleBase() = default;

    SimpleUpsampleBase (const SimpleUpsampleBase&) = delete;
    SimpleUpsampleBase& operator= (const SimpleUpsampleBase&) = delete;

    /** Allocates the zeroed history (maxBlockSize + 48 floats per channel), loads the filter of
        the factor and starts a new stream. May be called again; it starts over.
        @returns 0, or -1 when factor is neither 4 nor 6, numChannels < 1, or maxBlockSize is
        < 1 or too large for factor x maxBlockSize output samples to fit an int; after -1 the
        upsampler is not usable until a successful setup().
        Throws std::bad_alloc when memory runs out (the upsampler is then not usable). */
    int setup (int numChannels, int maxBlockSize, int factor);

    /** Loads the filter of another factor and its latencies, leaving the history as it is: the
        next taps-per-phase output frames mix the old stream layout with the new filter, so
        call reset() as well when a clean start matters.
        @returns 0, or -1 for a factor other than 4 or 6, or one whose output would not fit an
        int for the set-up block size (then nothing changes).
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

    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

protected:
    /** Not usable before setup(). */
    SimpleUpsampleBase();

    /** True when a block of numSamples frames can be taken: set up, and 1 .. maxBlockSize. */
    bool acceptsBlock (int numSamples) const noexcept
    {
        return numChannels > 0 && numSamples >= 1 && numSamples <= maxBlockSize;
    }

    SimpleUpsamplePolyphase filter;
    CTBuffer<float> history; // per channel: the last taps - 1 input samples, then the block
    std::int64_t fill = 0;   // input samples taken in and not yet turned into output frames
    int numChannels = 0;
    int maxBlockSize = 0;

private:
    void clear() noexcept;
};
