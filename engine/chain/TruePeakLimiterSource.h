#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"

#include "dsp/CTBuffer.h"
#include "dsp/CTruePeakDetector.h"

#include <vector>

/** Keeps the true peak of the signal at or below a threshold.

    The audio is delayed by a look-ahead L (the attack time, rounded up to whole samples)
    plus the true-peak detector's latency D (12 samples from 44100 Hz up, 8 below). The
    detector's per-sample envelope of all channels is reduced to its largest value within
    the look-ahead window, smoothed by an attack/release follower, and turned into one gain
    per sample that is applied to all channels alike. The stream comes out L + D samples late
    and L + D samples longer (the held-back samples are flushed when the upstream runs dry);
    a LatencyCompensatorSource further down removes the leading part.

    Honours bypass: blocks pass untouched and the device reports no latency. A stream
    without channels (the LFE branch of a stream that has no LFE) carries nothing: its
    blocks come out silent, with the same delay, and no limiting work is done for them.

    Thread: the worker running the chain. onPrepare allocates; produceBlock never does. */
class TruePeakLimiterSource : public AbstractProducerChainDevice
{
public:
    /** The DSP core. Thread: one owner thread; setup and setAttack allocate, process never. */
    class Limiter
    {
    public:
        /** Sets the limiter up for a stream: follower at 0, attack 10 ms, release 150 ms,
            threshold -1 dBTP, buffers cleared.
            @returns 0, or the true-peak detector's set-up code (5000004 invalid rate,
            5000005 invalid channel count (below 1 or above 64), 5000003 invalid block size, 1000001); after a
            failure process() leaves the samples untouched. */
        int setup (float sampleRate, int numChannels, int maxBlockSize);

        /** New attack time (and look-ahead) in ms. Times above 1000 ms (and NaN) are ignored
            and keep the previous setting; negative times count as 0. 0 means an instant
            attack without look-ahead. Re-allocates and clears the buffers. */
        void setAttack (float ms);

        /** New release time in ms; negative times count as 0 (instant release). */
        void setRelease (float ms);

        /** Threshold in dB true peak. */
        void setThresholdDb (float dB);

        /** Limits numSamples frames of numChannels channels in place; they come out delayed
            by getLatencyInSamples(). Blocks longer than the prepared block size are processed
            in pieces. Never allocates. */
        void process (float* const* channels, int numSamples) noexcept;

        /** Detector latency + look-ahead, in samples. */
        float getLatencyInSamples() const noexcept { return (float)totalDelay; }

        /** Look-ahead / rate + detector latency in seconds; -1 when the rate is 0. */
        double getLatencyInSeconds() const noexcept;

        float getAttackMs() const noexcept { return attackMs; }
        float getReleaseMs() const noexcept { return releaseMs; }
        double getAttackCoefficient() const noexcept { return attackCoeff; }
        double getReleaseCoefficient() const noexcept { return releaseCoeff; }
        int getLookAhead() const noexcept { return lookAhead; }
        double getThresholdLinear() const noexcept { return thresholdLinear; }

        /** Largest follower value of the last block (linear). */
        double getBlockEnvelopeMax() const noexcept { return blockEnvelopeMax; }

        /** Zeroes sizes, positions, rate, threshold and follower state; setup must follow. */
        void reset() noexcept;

        /** Step 1 of the gain law: for k in [0, numOut), window[k] = max (window[k .. k + lookAheadSamples]).
            Exact; runs in linear time using the two scratch rows (each numOut + lookAheadSamples long). */
        static void slidingMax (float* window, int numOut, int lookAheadSamples, float* prefix, float* suffix) noexcept;

    private:
        double coefficientFor (float ms) const noexcept;
        void processPiece (float* const* channels, int numSamples) noexcept;
        void computeWindowMax (int numSamples) noexcept;
        void computeGain (int numSamples) noexcept;

        CTruePeakDetector detector;
        float sampleRateF = 0.0f;
        float attackMs = 10.0f;
        float releaseMs = 150.0f;
        float startPercent = 0.0f;
        float endPercent = 95.0f;
        double attackCoeff = 0.0, releaseCoeff = 0.0;
        double oneMinusAttack = 1.0, oneMinusRelease = 1.0;
        double envelope = 0.0;
        double blockEnvelopeMax = 0.0;
        CTBuffer<float> delayed, peakEnvelope, windowMax, follower, gain, prefixMax, suffixMax;
        int maxBlockSize = 0;
        int numChannels = 0;
        int lookAhead = 0;
        int detectorDelay = 0;
        int totalDelay = 0;
        int writePosition = 0;
        int envelopeFill = 0;
        double sampleRate = 0.0;
        double thresholdLog = 0.0;
        double thresholdLinear = 0.0;
        bool ready = false;
    };

    /** Settings for the next prepare: threshold in dBTP, attack (= look-ahead) and release in
        ms. Attacks above 1000 ms keep the limiter's previous attack (10 ms after set-up). */
    void setParameters (float newThresholdDb, float newAttackMs, float newReleaseMs) noexcept;

    void produceBlock (juce::AudioSourceChannelInfo& block) override;

    /** True while held-back samples remain (not bypassed), else the upstream's answer. */
    bool hasMoreData() override;

    /** 0 when bypassed, else detector latency + look-ahead in samples. */
    int getOwnLatency() override;

    /** Result of the last set-up; fails when the detector rejected the stream (the device
        then passes blocks through unchanged). */
    juce::Result getSetupResult() const { return setupResult; }

    /** The code of the last set-up (0 when it succeeded; 1000001 when memory ran out). */
    int getSetupCode() const noexcept { return setupCode; }

    const Limiter& getLimiter() const noexcept { return limiter; }

protected:
    void onPrepare() override;

private:
    float* const* channelPointers (juce::AudioBuffer<float>& buffer, int startSample) noexcept;

    Limiter limiter;
    bool carriesNothing = false;
    int pending = 0;
    float thresholdDb = 0.0f;
    float attackMs = 1.0f;
    float releaseMs = 150.0f;
    juce::Result setupResult = juce::Result::ok();
    int setupCode = 0;
    juce::AudioBuffer<float> spareChannels;
    std::vector<float*> pointers;
};
