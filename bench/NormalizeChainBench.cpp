// The worker's normalise chain (gain, split into main channels and LFE, a true-peak limiter
// per branch, loudness meter, mixer, true-peak meter, latency compensation) pulled in
// 4096-frame blocks into a null consumer. Counter "realTimeFactor" = seconds of audio per
// second of processing.
#include "engine/chain/AmplifierSource.h"
#include "engine/chain/LatencyCompensatorSource.h"
#include "engine/chain/LoudnessMeterAndNormalizerSource.h"
#include "engine/chain/MixerChannelSource.h"
#include "engine/chain/ProducerChainDeviceWrapper.h"
#include "engine/chain/PushToConsumerSource.h"
#include "engine/chain/SplitChannelSource.h"
#include "engine/chain/TruePeakLimiterSource.h"
#include "engine/chain/TruePeakMeterSink.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 4096;
constexpr juce::int64 streamFrames = (juce::int64) (sampleRate * 600.0); // ten minutes

/** Hands out streamFrames of stereo noise, cycling through ten seconds made once. */
class NoiseProducer : public AbstractBlockProducer
{
public:
    NoiseProducer()
        : noise (2, (int)sampleRate * 10)
    {
        std::mt19937 random (2024);
        std::uniform_real_distribution<float> distribution (-0.25f, 0.25f);

        for (int ch = 0; ch < noise.getNumChannels(); ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, distribution (random));
    }

    void produceBlock (juce::AudioSourceChannelInfo& block) override
    {
        const auto count = (int)juce::jmin ((juce::int64)block.numSamples, streamFrames - position);
        block.startSample = 0;
        block.numSamples = count;
        const auto from = (int)(position % noise.getNumSamples());
        const auto first = juce::jmin (count, noise.getNumSamples() - from);

        for (int ch = 0; ch < 2; ++ch)
        {
            block.buffer->copyFrom (ch, 0, noise, ch, from, first);

            if (count > first)
                block.buffer->copyFrom (ch, first, noise, ch, 0, count - first);
        }

        position += count;
    }

    bool hasMoreData() override { return position < streamFrames; }

protected:
    void onPrepare() override { position = 0; }

private:
    juce::AudioBuffer<float> noise;
    juce::int64 position = 0;
};

void normalizeChain (benchmark::State& state)
{
    NoiseProducer source;
    ProducerChainDeviceWrapper wrapper (&source, 0, false);
    AmplifierSource amplifier;
    SplitChannelSource split;
    TruePeakLimiterSource limiter, lfeLimiter;
    LoudnessMeterAndNormalizerSource loudness;
    MixerChannelSource mixer;
    PushToConsumerSource push;
    TruePeakMeterSink meter;
    LatencyCompensatorSource compensator;
    AbstractBlockConsumer nullSink;

    StreamInfo info;
    info.sampleRate = sampleRate;
    info.maxBlockSize = blockSize;
    info.lengthInSamples = streamFrames;
    info.bitsPerSample = 24;
    info.wavMultiChannelMask = 3;

    amplifier.setUpstream (&wrapper);
    amplifier.setGain (2.0f); // noise peaks at -6 dBFS: limited to -1 dBTP
    split.setUpstream (&amplifier);
    split.addClient (&limiter, info.getChannelIndicesWithoutLfe());
    split.addClient (&lfeLimiter, info.getLfeChannelIndex());
    loudness.setUpstream (&limiter);
    loudness.setGates (-70.0f, -10.0f, -20.0f);
    mixer.addInput (&loudness, info.getChannelIndicesWithoutLfe(), info.wavMultiChannelMask & ~8);
    mixer.addInput (&lfeLimiter, info.getLfeChannelIndex(), info.wavMultiChannelMask & 8);
    push.setUpstream (&mixer);
    push.addConsumer (&meter);
    compensator.setUpstream (&push);
    limiter.setParameters (-1.0f, 1.0f, 150.0f);
    lfeLimiter.setParameters (-1.0f, 1.0f, 150.0f);
    meter.setThresholdDb (-1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        compensator.prepare (info);
        nullSink.prepare (info);

        while (compensator.hasMoreData())
        {
            buffer.clear();
            juce::AudioSourceChannelInfo block (&buffer, 0, blockSize);
            compensator.produceBlock (block);
            nullSink.consumeBlock (block);
            benchmark::DoNotOptimize (loudness.getIntegratedLoudness());
            benchmark::DoNotOptimize (loudness.getLoudnessRange());
            benchmark::DoNotOptimize (meter.getMaxPeak (0));
        }

        compensator.release();
        nullSink.release();
        benchmark::DoNotOptimize (loudness.gainForTarget (-23.0f));
    }

    state.counters["realTimeFactor"] = benchmark::Counter ((double)streamFrames / sampleRate * (double)state.iterations(),
                                                           benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (normalizeChain)->Unit (benchmark::kMillisecond)->UseRealTime();
