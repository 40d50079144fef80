#pragma once

#include "dsp/CAbstractLoudnessMeter.h"

#include <cstdint>

namespace qMetering
{
/** Ungated programme loudness: the channel-weighted mean square of the K-weighted signal
    over everything measured while running (BS.1770-4 eq. 1 and 2 over the whole programme,
    as ATSC A/85 uses it without gating).

    Samples count only while the meter runs, so a meter started late or read after samples
    that came while stopped still gives the mean of what it measured.
    Thread: one object belongs to one thread. process never allocates. */
class CSimpleLoudnessMeter : public CAbstractLoudnessMeter
{
public:
    CSimpleLoudnessMeter() = default;
    ~CSimpleLoudnessMeter() override;

    /** As CAbstractLoudnessMeter::init, then the energies are made and zeroed.
        @returns those codes. Throws std::bad_alloc for the energies. */
    int init (int sampleRate, int numChannels, int blockSize);

    /** K-weights numSamples frames (any count; taken in pieces of blockSize) and, while
        running, adds their squares to the energies. */
    void process (const float* const* channels, int numSamples) noexcept;

    /** As process for samples already K-weighted by a filter of the same set-up. */
    void accumulate (const float* const* weighted, int numSamples) noexcept;

    /** K-weights numFrames (<= blockSize) frames into getKWeightedChannels. */
    void filter (const float* const* channels, int numFrames) noexcept { kWeight (channels, numFrames); }

    /** Sum over channels of weight x energy / samples counted; 0 without samples or below
        FLT_MIN. */
    float getPower() const noexcept override;

    /** Zeroes the energies and the count; the filter keeps its state. */
    void reset() noexcept;

    void setRunning (bool shouldRun) noexcept { running = shouldRun; }
    bool isRunning() const noexcept { return running; }
    std::int64_t getSampleCount() const noexcept { return sampleCount; }

private:
    bool running = false;
    Vector<double> channelEnergy;
    std::int64_t sampleCount = 0;
};
} // namespace qMetering
