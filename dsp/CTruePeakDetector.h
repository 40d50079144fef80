#pragma once

#include "dsp/CSimpleUpsampleWithFixedLatency.h"
#include "dsp/CTBuffer.h"

/** True-peak meter (ITU-R BS.1770-4, Annex 2): the largest absolute value of the signal between
    its samples, estimated on a 4x grid (sample rates from 44100 Hz up) or a 6x grid (below) by
    polyphase interpolation. All values are linear magnitudes (1.0 = full scale); converting to
    dBTP is the caller's job.

    A true peak never reads below the sample peak: the interpolation filter does not pass the
    input samples through unchanged (alone it reads an isolated sample 0.23 dB low), so the
    first oversampled value of every input sample's group is raised to that sample's magnitude
    where it lies below it. Every envelope value, block maximum, running maximum and peak-list
    entry is therefore at least the magnitude of the input sample it stands for, latency
    included: the block maximum is at least the largest magnitude of the input samples
    latency samples before the block's own.

    Per channel it keeps the running maximum since setup(), the maximum of the last block with
    its position, and on request a per-input-sample envelope and the list of input samples of
    the last block whose oversampled values reach a threshold.

    Everything measured lags the input by getLatencyInSamples() (12 samples at 4x, 8 at 6x):
    consecutive process() calls form one stream, and pushing that many zero samples after the
    last block flushes the rest out.

    Thread: one owner thread (a worker's chain); no locking. setup() allocates; process() and
    the getters never do. */
class CTruePeakDetector
{
public:
    /** Empty: process() does nothing and the getters read 0 until setup() succeeds. */
    CTruePeakDetector();
    ~CTruePeakDetector();

    CTruePeakDetector (const CTruePeakDetector&) = delete;
    CTruePeakDetector& operator= (const CTruePeakDetector&) = delete;

    /** Prepares for a stream: factor 6 when sampleRate < 44100 Hz, else 4; all maxima 0, block
        positions unset. May be called again; it starts over. secondRate must be positive and has
        no other effect.
        @param sampleRate    input rate in Hz
        @param numChannels   1 or more
        @param maxBlockSize  largest block process() will get, in frames
        @returns 0; 5000004 if sampleRate or secondRate is not a positive finite number;
        5000005 if numChannels < 1; 5000003 if maxBlockSize < 1 or so large that the oversampled
        block (factor x maxBlockSize samples) would not fit an int; 1000001 if the oversampler
        could not be set up. On failure the detector is left empty.
        Throws std::bad_alloc when memory runs out (the detector is then left empty). */
    int setup (float sampleRate, float secondRate, int numChannels, int maxBlockSize);

    /** Measures one block of numSamples frames per channel (input[c], c < numChannels).
        When envelope is not null, envelope[c][k] receives for every input sample k the largest
        oversampled magnitude of output frame k (factor samples), which lags the input by the
        latency and is never below the magnitude of the input sample it stands for; envelope may
        be the input arrays themselves.
        A block of 0 frames, or of more than maxBlockSize frames (a caller error), measures
        nothing and leaves an empty last block: block maximum 0, no peaks. Never allocates. */
    void process (const float* const* input, int numSamples, float* const* envelope) noexcept;

    /** Largest oversampled magnitude of the channel since setup(); 0 for an invalid channel. */
    float getMaxPeak (int channel) const noexcept;

    /** Largest oversampled magnitude of the channel in the last block; 0 for an invalid channel,
        an empty block or a skipped block (see setQuietBlockSkipping). */
    float getBlockMax (int channel) const noexcept;

    /** Where getBlockMax() lies in the last block, in input samples: (oversampled index + 1) /
        factor, so one oversampled step later than the positions of getPeaksAboveThreshold(),
        which are index / factor. 0 before the first block and for an invalid channel. */
    float getBlockMaxPosition (int channel) const noexcept;

    /** 4 or 6 once set up; 0 before. */
    float getOversamplingFactor() const noexcept;

    /** Delay of everything measured, in input samples: 12 at 4x, 8 at 6x; 0 before setup. */
    float getLatencyInSamples() const noexcept;

    /** getLatencyInSamples() / sample rate, in seconds; 0 before setup. */
    float getLatencyInSeconds() const noexcept;

    /** Lists the input samples of the last block whose oversampled magnitudes reach threshold
        (a value equal to it counts; NaN never does), in order, at most maxCount of them.
        Entry e gets the largest such magnitude of its input sample in values[e] and, in
        positions[e], index / factor of the last of them (input samples from the block's start,
        fractional; the caller adds the block's own start position, kept in 64 bits).
        @returns the number of entries written. With maxCount < 1 or an invalid channel: 0 and
        the rows are untouched; otherwise values[0] = -120 and positions[0] = 0 are written
        first, and they stay so when nothing reaches the threshold. Never allocates. */
    int getPeaksAboveThreshold (int channel, float* values, float* positions, int maxCount,
                                float threshold) const noexcept;

    /** Lets process() leave out the oversampling of a channel's block when it is given no
        envelope and the block provably can neither raise getMaxPeak() nor reach
        peakListThreshold: its sample peak, together with that of the taps - 1 samples before
        it, times the largest phase gain of the filter stays below both. The filter history is
        still kept, so later blocks measure exactly as without skipping.
        For a skipped block getBlockMax() and getBlockMaxPosition() read 0, and
        getPeaksAboveThreshold() returns 0; this is the exact answer for every threshold at or
        above peakListThreshold, so only ask with such thresholds while skipping is on.
        Off after construction; setup() keeps the setting. Never allocates. */
    void setQuietBlockSkipping (bool enabled, float peakListThreshold) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

private:
    void releaseArrays() noexcept;
    void allocateArrays();
    void markEmptyBlock() noexcept;
    void chooseChannelsToSkip (const float* const* input, int numSamples) noexcept;
    void keepSamplesBefore() noexcept;
    void writeEnvelope (int channel, int numSamples, float* envelope) const noexcept;
    bool isValidChannel (int channel) const noexcept { return channel >= 0 && channel < numChannels; }
    float absPeak (const float* data, int n) const noexcept;

    CSimpleUpsampleWithFixedLatency upsampler;
    int numChannels = 0;
    int maxBlockSize = 0;
    int lastInputCount = 0;
    int lastUpsampledCount = 0;
    int factor = 0;
    float sampleRate = 0.0f;
    float upsampledRate = 0.0f;

    CTBuffer<float> upsampled;     // per channel: magnitudes of the last block's oversampled values
    CTBuffer<float> samplesBefore; // per channel: the latency's worth of input before the last block
    float* runningMax = nullptr;
    float* blockMax = nullptr;
    int* blockMaxIndex = nullptr; // oversampled index of blockMax; -1 when unset

    // Skipping quiet blocks.
    float** outputs = nullptr; // per channel: where the upsampler writes, null to skip
    bool skipQuietBlocks = false;
    float skipThreshold = 0.0f;
    bool useVectorKernels = false;
};
