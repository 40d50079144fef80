#pragma once

#include "dsp/CAbstractLoudnessMeter.h"
#include "dsp/CMovingWindowIntegrator.h"

namespace qMetering
{
/** Loudness of a sliding window: K-weighting, then the mean square of the last
    window of every channel (BS.1770-4 eq. 1), weighted over channels.
    Thread: one object belongs to one thread. process never allocates. */
class CWindowedLoudnessMeter : public CAbstractLoudnessMeter
{
public:
    CWindowedLoudnessMeter() = default;
    ~CWindowedLoudnessMeter() override;

    /** As CAbstractLoudnessMeter::init, plus a window of windowMs milliseconds, rounded to
        whole samples. @returns those codes, or 5000003 for a window under one sample.
        Throws std::bad_alloc when the window's rings cannot be made. */
    int init (int sampleRate, int numChannels, float windowMs, int blockSize);

    /** K-weights the samples and adds them to the window (any numSamples >= 0; longer
        inputs are taken in pieces of blockSize). */
    void process (const float* const* channels, int numSamples) noexcept;

    /** K-weights numFrames (<= blockSize) frames into the buffer of getKWeightedChannels
        without adding them to the window. */
    void filter (const float* const* channels, int numFrames) noexcept { kWeight (channels, numFrames); }

    /** Adds already K-weighted samples to the window. */
    void processKWeighted (const float* const* weighted, int numSamples) noexcept;

    /** Sum over channels of weight * window mean square; 0 without data or below FLT_MIN. */
    float getPower() const noexcept override;

    /** Window in samples (0 before init). */
    int getWindowLength() const noexcept;
    /** The window integrator (null before init). */
    CMovingWindowIntegrator* getIntegrator() const noexcept { return windowIntegrator; }

    /** Empties the window; the filter keeps its state. */
    void reset() noexcept;
    /** Destroys the filter and the window. */
    void release() noexcept;

private:
    CMovingWindowIntegrator* windowIntegrator = nullptr;
};
} // namespace qMetering
