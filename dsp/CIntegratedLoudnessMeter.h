#pragma once

#include "dsp/CWindowedLoudnessMeter.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/LoudnessVector.h"

#include <cstdint>

namespace qMetering
{
/** Gated block meter (BS.1770-4 clause 2.8, EBU Tech 3342): a sliding window whose
    channel-weighted mean square is stored as one block power every hop, so that gated
    statistics can be taken over a whole programme afterwards. It also keeps the largest
    window loudness, taken at every sample position where the window is full.

    Timing: after init the first block is stored once a full window has been fed, then
    one block every hop. A requested reset is carried out by the next process call:
    blocks and maximum are cleared, the window starts empty (the K-weighting filter keeps
    its state) and the next block is due one hop later.
    While not running, samples are filtered and integrated but no block is stored and
    the maximum does not change; the same holds for blocks beyond the capacity.

    Thread: one object belongs to one thread. process never allocates or locks. */
class CIntegratedLoudnessMeter
{
public:
    CIntegratedLoudnessMeter() = default;
    virtual ~CIntegratedLoudnessMeter();

    CIntegratedLoudnessMeter (const CIntegratedLoudnessMeter&) = delete;
    CIntegratedLoudnessMeter& operator= (const CIntegratedLoudnessMeter&) = delete;

    /** Sets up a window of windowMs ms and a hop of (1 - overlap) windows. The blocks of
        at most maxLength samples (frames per channel) are ever stored; room is made for
        those of expectedLength frames (at most maxLength), and reserveFor makes more.
        @returns 0; 5000004, 5000005 or 1000001 as CAbstractLoudnessMeter::init;
                 5000003 for a window under one sample or a hop under one sample.
        Throws std::bad_alloc when the window or the block store cannot be made. */
    int init (int sampleRate, int numChannels, float windowMs, float overlap, std::uint64_t maxLength, int blockSize,
              std::uint64_t expectedLength = UINT64_MAX);

    /** Grows the block store where it is short, so that process calls of numFrames frames
        in all, from now on, store every block they complete (up to the blocks of
        maxLength). The store at least doubles when it grows, so a programme's growth costs
        time linear in its length. Allocates: call it between process calls, on the
        meter's thread. Throws std::bad_alloc; the meter then stays as it was. */
    void reserveFor (int numFrames);

    /** Feeds numSamples frames of every channel (any count >= 0). */
    void process (const float* const* channels, int numSamples) noexcept;

    /** As process, for samples that are already K-weighted (e.g. those of a meter with
        the same sample rate and channel count, see getKWeightedChannels). */
    void processKWeighted (const float* const* weighted, int numSamples) noexcept;

    /** The K-weighted samples of the last process call (at most blockSize frames). */
    const float* const* getKWeightedChannels() const noexcept { return windowedMeter.getKWeightedChannels(); }

    /** L(mean of the first *blockCount block powers that are strictly above both P(gate1)
        and P(gate2)), the mean summed in float in storage order. Returns gate1 when no
        block passes. *passed receives the number of blocks that passed. */
    float getGatedLoudness (float gate1, float gate2, const int* blockCount, int* passed) const noexcept;

    /** Copies the stored blocks strictly above P(gate), in storage order, to the front of
        scratch (its first getSize() blocks are looked at) and makes out a view over them. */
    void selectBlocksAbove (Vector<float>::Section& out, Vector<float>& scratch, float gate) const noexcept;

    void setRunning (bool shouldRun) noexcept { running = shouldRun; }
    bool isRunning() const noexcept { return running; }
    /** The next process call clears the blocks and restarts the window. */
    void requestReset() noexcept { resetPending = true; }
    bool isResetPending() const noexcept { return resetPending; }
    /** Running, reset requested, and the window emptied at once (the filter keeps its state). */
    void restart() noexcept;

    int getBlockCount() const noexcept { return blockCount; }
    /** Blocks the store has room for now. */
    int getBlockCapacity() const noexcept { return blockCapacity; }
    /** Blocks of maxLength: the store never grows beyond them. */
    int getBlockLimit() const noexcept { return blockLimit; }
    int getNumChannels() const noexcept { return numChannels; }
    int getWindowLength() const noexcept { return windowLength; }
    int getHopSize() const noexcept { return hopSize; }
    /** Most frames K-weighted in one piece (process splits longer calls). */
    int getBlockSize() const noexcept { return windowedMeter.getBlockSize(); }
    /** The block store: *data the powers (oldest first), *capacity its size; only the first
        getBlockCount() values are stored blocks. */
    void getBlocks (float** data, int* capacity) const noexcept;

    void setChannelWeights (const float* weights) noexcept { windowedMeter.setChannelWeights (weights); }
    void setChannelTypes (const unsigned* types) noexcept { windowedMeter.setChannelTypes (types); }

    /** Window power now (channel-weighted mean square) and its loudness in LUFS. */
    float getPower() const noexcept { return windowedMeter.getPower(); }
    float getLoudness() const noexcept { return windowedMeter.getLoudness(); }
    /** Largest loudness of a full window since the last reset (LUFS); loudnessFloor when none. */
    float getMaxLoudness() const noexcept { return maxLoudness; }

    /** Frees the per-chunk input pointers. */
    void releaseChannelPointers() noexcept;

protected:
    /** Called when a requested reset is carried out, after the blocks were cleared. */
    virtual void onReset() noexcept = 0;

    /** Called before the block store grows to capacity blocks, for a subclass to grow what
        it keeps per block. May throw std::bad_alloc, and the store then stays as it was. */
    virtual void onBlockCapacityGrowing (int capacity) { (void)capacity; }

private:
    void carryOutReset() noexcept;
    void integrate (const float* const* weighted, int numSamples) noexcept;
    void storeBlock() noexcept;
    /** Blocks stored over length frames from the start (at most INT_MAX). */
    int blocksOf (std::uint64_t length) const noexcept;

    Vector<float> blockPowers;
    int blockCapacity = 0;
    int blockLimit = 0;
    CWindowedLoudnessMeter windowedMeter;
    int numChannels = 0;
    int blockCount = 0;
    int samplesToNextBlock = 0;
    float maxLoudness = loudnessFloor;
    int windowLength = 0;
    int hopSize = 0;
    const float** channelPointers = nullptr;
    bool running = true;
    bool resetPending = false;
    // Largest sum over channels of weight * window sum of squares; below 0 when no full
    // window was seen.
    double maxWeightedSum = -1.0;
};
} // namespace qMetering
