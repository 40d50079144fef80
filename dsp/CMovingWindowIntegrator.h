#pragma once

#include <cstddef>

namespace qMetering
{
/** Per-channel running sums over a sliding window of the last windowLength samples.

    Every channel keeps a ring of its last values and a running double sum, so the
    cost per sample is one subtraction and one addition, whatever the window length.
    Modes: 0 mean of the values, 1 mean of the squared values, anything else the sum.
    Each sample drops the oldest value once the window is full, so the state never
    depends on how the input is split into calls.
    Thread: one object belongs to one thread. process and reset never allocate. */
class CMovingWindowIntegrator
{
public:
    static constexpr int modeMean = 0;
    static constexpr int modeMeanSquare = 1;
    static constexpr int modeSum = 2;

    /** windowLength in samples (>= 1; smaller counts as 1), numChannels >= 1.
        Throws std::bad_alloc after freeing what it allocated. */
    CMovingWindowIntegrator (int mode, int windowLength, int numChannels);
    virtual ~CMovingWindowIntegrator();

    CMovingWindowIntegrator (const CMovingWindowIntegrator&) = delete;
    CMovingWindowIntegrator& operator= (const CMovingWindowIntegrator&) = delete;

    /** Adds numSamples samples of every channel (any count >= 0).
        @returns the number of samples now in the window (at most windowLength). */
    int process (const float* const* channels, int numSamples) noexcept;

    /** As process in mean-square mode, and also raises maxWeightedSum to the largest
        sum over channels of weights[c] * (running sum of channel c) seen at any sample
        position where the window is full. Pass trackMax false to skip the maximum. */
    int processWithMaximum (const float* const* channels, int numSamples, const float* weights,
                            bool trackMax, double& maxWeightedSum) noexcept;

    /** Mean (or sum) of one channel's window: 0 when empty or below FLT_MIN. */
    float getMean (int channel) const noexcept;
    /** Running sum of one channel (squared values in mode 1). */
    double getSum (int channel) const noexcept { return sums[channel]; }

    int getLength() const noexcept { return windowLength; }
    int getFill() const noexcept { return fill; }
    int getNumChannels() const noexcept { return numChannels; }

    /** Empties the window: fill 0, sums 0 (old ring values are never read again). */
    void reset() noexcept;

    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

private:
    template <int fixedChannels>
    int processMaxFrames (const float* const* channels, int numSamples, const float* weights, bool trackMax,
                          double& maxWeightedSum) noexcept;
    int processMaxStereo (const float* const* channels, int numSamples, const float* weights, bool trackMax,
                          double& maxWeightedSum) noexcept;
    void freeAll() noexcept;

    int mode;
    int windowLength;
    int numChannels;
    // One ring for all channels, frame-interleaved (ring[slot * numChannels + channel]):
    // every channel advances together, and a frame's values share a cache line.
    int readIndex = 0;
    int writeIndex = 0;
    int capacity = 0; // power of two >= windowLength, so indices wrap with mask
    int mask = 0;
    double* ring = nullptr;
    int fill = 0;
    double* sums = nullptr;
};
} // namespace qMetering
