// The worker's normalise chain as NormalizeChain assembles it (gain, split into main channels
// and LFE, a true-peak limiter per branch, mixer, latency compensation, loudness meter,
// true-peak meter) pulled in 4096-frame blocks into a null consumer. Counter "realTimeFactor"
// = seconds of audio per second of processing.
#include "engine/chain/NormalizeChain.h"
#include "engine/chain/ProducerChainDeviceWrapper.h"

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
    NormalizeChain chain;
    AbstractBlockConsumer nullSink;

    StreamInfo info;
    info.sampleRate = sampleRate;
    info.maxBlockSize = blockSize;
    info.lengthInSamples = streamFrames;
    info.bitsPerSample = 24;
    info.wavMultiChannelMask = 3;

    NormalizeChain::Settings settings; // -1 dBTP, attack 1 ms, release 150 ms
    auto& compensator = chain.assemble (wrapper, info, settings);
    chain.amplifier.setGain (2.0f); // noise peaks at -6 dBFS: limited to -1 dBTP
    auto& loudness = chain.loudness;
    auto& meter = chain.meterSink;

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
