#pragma once

#include "engine/chain/BlockConsumer.h"
#include "engine/chain/WavSampleQuantiser.h"

#include "dsp/CTBuffer.h"
#include "dsp/CTruePeakDetector.h"

#include <vector>

/** Consumer that measures the true peak of every block it receives and keeps, per channel,
    the input samples of the last block whose true peak reached a threshold, so that the
    caller can collect over-shoots block by block.

    On release it pushes the detector's latency of silence through, so that the true peaks
    of the last input samples are measured too (their over-shoots appear in the lists).

    Thread: the worker running the chain. onPrepare allocates; consumeBlock never does. */
class TruePeakMeterSink : public AbstractBlockConsumer
{
public:
    /** Over-shoot threshold in dBTP (default 0 dBTP, i.e. linear 1.0). */
    void setThresholdDb (float dB);

    /** Measures the samples as a WAV file of this format stores them, from the next prepare
        on. Default: as they come. */
    void setWrittenFormat (const WavSampleQuantiser& format) noexcept { writtenFormat = format; }

    void consumeBlock (const juce::AudioSourceChannelInfo& block) override;

    /** Largest true peak of the channel since prepare (linear); 0 for an unknown channel. */
    float getMaxPeak (int channel) const noexcept;

    /** Largest getMaxPeak over the stream's channels; -1 without channels. */
    float getMaxPeakOfAllChannels() const noexcept;

    /** Copies the channel's over-shoots of the last block: values (linear true peaks) and
        positions (input samples from the block's start, fractional; the caller adds the
        block's 64-bit start). Both arrays must hold the prepared maxBlockSize floats.
        @returns the number of entries copied (0 for an unknown channel). */
    int copyPeaks (int channel, float* values, float* positions) const noexcept;

    /** The detector latency rounded up to whole samples (12 from 44100 Hz up, 8 below). */
    int getLatencyInSamples() const noexcept;

    /** Result of the last prepare: fails (with the detector's code in the message) when the
        stream could not be measured (rate not positive, no channels, block size 0); the
        caller must then fail the job, since nothing is measured. */
    juce::Result getSetupResult() const { return setupResult; }

    /** The code of the last set-up (0 when it succeeded; 1000001 when memory ran out). */
    int getSetupCode() const noexcept { return setupCode; }

protected:
    void onPrepare() override;
    void onRelease() override;

private:
    const float* const* channelPointers (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    CTruePeakDetector detector;
    float threshold = 1.0f;
    juce::AudioBuffer<float> flushBuffer;
    std::vector<std::unique_ptr<CTBuffer<float>>> peakLists;
    CTBuffer<int> peakCounts;
    juce::AudioBuffer<float> spareChannels;
    WavSampleQuantiser writtenFormat;         // as set
    WavSampleQuantiser written;               // as prepared
    juce::AudioBuffer<float> writtenChannels; // the block as written, when that differs
    std::vector<const float*> pointers;
    int numChannels = 0;
    int maxBlockSize = 0;
    juce::Result setupResult = juce::Result::ok();
    int setupCode = 0;
};
