#pragma once

#include "dsp/CMeteringIf.h"
#include "dsp/CTBuffer.h"
#include "dsp/LoudnessVector.h"

namespace qMetering
{
/** What every loudness meter shares: the K-weighting filter (BS.1770-4 clause 2.1),
    one weight per channel (clause 2.4: 1.0 for front channels, 1.41 (+1.5 dB) for
    surround channels, 0 for the low-frequency channel) and a buffer for the K-weighted
    samples of one block.

    Lifecycle: construct, init (may be repeated), process through a subclass, destroy.
    Thread: one object belongs to one thread; nothing locks, process never allocates. */
class CAbstractLoudnessMeter
{
public:
    CAbstractLoudnessMeter() = default;
    virtual ~CAbstractLoudnessMeter();

    CAbstractLoudnessMeter (const CAbstractLoudnessMeter&) = delete;
    CAbstractLoudnessMeter& operator= (const CAbstractLoudnessMeter&) = delete;

    /** Channel-weighted mean square (BS.1770-4 eq. 2, the sum of G_i z_i); 0 without data. */
    virtual float getPower() const noexcept = 0;

    /** Sets up for sampleRate Hz, numChannels channels and blocks of at most blockSize
        frames. Default weights: 1, 1, 1 for the first three channels, 1.4125376 for the
        others, and 0 for the fourth when there are more than five (5.1 order L R C LFE Ls Rs).
        @returns 0; 5000004 for sampleRate <= 0; 5000005 for numChannels outside 1 ... 64;
                 5000003 for blockSize <= 0; 1000001 when memory runs out. */
    int init (int sampleRate, int numChannels, int blockSize);

    /** Weights from channel-type codes, numChannels entries: 1 surround (1.4125376),
        2 excluded (0), anything else front (1.0). Null is ignored. */
    void setChannelTypes (const unsigned* types) noexcept;
    /** Copies numChannels weights (linear power factors). Null is ignored. */
    void setChannelWeights (const float* weights) noexcept;
    const float* getChannelWeights() const noexcept { return channelWeights.getData(); }

    /** L(getPower()) in LUFS. */
    float getLoudness() const noexcept;

    /** Resets the filter's peaks but keeps its state (no click after a restart). */
    void resetFilter() noexcept;
    /** Destroys the K-weighting filter. */
    void releaseFilter() noexcept;

    int getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getBlockSize() const noexcept { return blockSize; }

    /** The K-weighted samples of the last kWeight call. */
    const float* const* getKWeightedChannels() const noexcept { return filteredBuffer.getChannels(); }

    /** The weight of surround channels: +1.5 dB as a power factor, exp (1.5 / 10 * ln 10). */
    static float surroundWeight() noexcept;

protected:
    /** K-weights numFrames (<= blockSize) frames into the filtered buffer. */
    void kWeight (const float* const* channels, int numFrames) noexcept;

    CMeteringIf* kWeightingFilter = nullptr;
    Vector<float> channelWeights;
    CTBuffer<float> filteredBuffer;
    int sampleRate = 0;
    int numChannels = 0;
    int blockSize = 0;
};
} // namespace qMetering
