// EBU R128 measurement of 10 minutes of 48 kHz stereo noise in 4096-frame blocks, read
// after every block as the measuring device of the chain does. Reports the real-time
// factor (seconds of audio measured per second of one core).

#include "bench/BenchSignals.h"
#include "dsp/CLoudnessATSCA85.h"
#include "dsp/CLoudnessEBUR128.h"
#include "dsp/CLoudnessEBUR128Normalize.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int numChannels = 2;
constexpr int blockSize = 4096;
constexpr int programmeSeconds = 600;

// One minute of noise, fed ten times over: the meters see a continuous 10-minute stream.
const std::vector<std::vector<float>>& noiseMinute()
{
    static const auto noise = []
    {
        std::mt19937 random (20261212u);
        std::uniform_real_distribution<float> distribution (-0.25f, 0.25f);
        std::vector<std::vector<float>> channels (numChannels, std::vector<float> (static_cast<std::size_t> (sampleRate) * 60));

        for (auto& channel : channels)
            for (auto& sample : channel)
                sample = distribution (random);

        return channels;
    }();
    return noise;
}

void measureProgramme (benchmark::State& state)
{
    const auto& noise = noiseMinute();
    const auto minuteFrames = static_cast<int> (noise[0].size());
    const auto totalFrames = static_cast<std::int64_t> (sampleRate) * programmeSeconds;
    float sink = 0.0f;

    for (auto _ : state)
    {
        CLoudnessNormalizeIf* meter = nullptr;
        qMetering::CLoudnessEBUR128Normalize::create (&meter, sampleRate, numChannels, -70.0f, -10.0f, -20.0f,
                                                      static_cast<std::uint64_t> (sampleRate) * 86400, blockSize);
        const unsigned types[numChannels] = {0, 0};
        meter->setChannelTypes (types);
        meter->start();

        for (std::int64_t done = 0; done < totalFrames; done += blockSize)
        {
            const auto offset = static_cast<int> (done % minuteFrames);
            const int count = static_cast<int> (std::min<std::int64_t> ({blockSize, totalFrames - done,
                                                                         static_cast<std::int64_t> (minuteFrames - offset)}));
            const float* channels[numChannels] = {noise[0].data() + offset, noise[1].data() + offset};
            meter->process (channels, count);

            sink += meter->getIntegratedLoudness() + meter->getLoudnessRange() + meter->getMaxMomentaryLoudness() + meter->getMaxShortTermLoudness();

            if (count < blockSize)
                done += count - blockSize;
        }

        meter->stop();
        sink += meter->gainForTarget (-23.0f);
        qMetering::CLoudnessEBUR128Normalize::destroy (&meter);
    }

    benchmark::DoNotOptimize (sink);
    state.counters["realTimeFactor"] = benchmark::Counter (static_cast<double> (programmeSeconds) * static_cast<double> (state.iterations()),
                                                           benchmark::Counter::kIsRate);
}

// The EBU R128 meter (argument 0: 10 minutes; 1: 60 minutes) and the ATSC A/85 meter on noise
// whose level rises over 20 dB every minute, with every reading taken after every block:
// momentary, short-term, both maxima, the range and calculateIntegratedLoudness. The counter
// "realtime" is audio seconds per second of CPU time.
template <bool atsc>
void measureWithReadings (benchmark::State& state)
{
    static const auto minute = benchsignals::makeMinute (numChannels, 20.0);
    const auto minuteFrames = static_cast<int> (minute[0].size());
    const int seconds = state.range (0) == 0 ? programmeSeconds : 3600;
    const auto totalFrames = static_cast<std::int64_t> (sampleRate) * seconds;
    float sink = 0.0f;

    for (auto _ : state)
    {
        CLoudnessIf* meter = nullptr;
        if constexpr (atsc)
        {
            qMetering::CLoudnessATSCA85* made = nullptr;
            qMetering::CLoudnessATSCA85::create (&made, sampleRate, numChannels, blockSize);
            meter = made;
        }
        else
        {
            qMetering::CLoudnessEBUR128* made = nullptr;
            qMetering::CLoudnessEBUR128::createWithStandardGates (&made, sampleRate, numChannels,
                                                                  static_cast<std::uint64_t> (sampleRate) * 86400, blockSize);
            meter = made;
        }
        meter->start();

        for (std::int64_t done = 0; done < totalFrames;)
        {
            const auto offset = static_cast<int> (done % minuteFrames);
            const int count = static_cast<int> (std::min<std::int64_t> (blockSize, minuteFrames - offset));
            const float* channels[numChannels] = {minute[0].data() + offset, minute[1].data() + offset};
            meter->process (channels, count);
            float low = 0.0f, high = 0.0f;
            sink += meter->getMomentaryLoudness() + meter->getShortTermLoudness() + meter->getMaxMomentaryLoudness() + meter->getMaxShortTermLoudness() + meter->getLoudnessRangeLimits (&low, &high) + meter->calculateIntegratedLoudness();
            done += count;
        }

        if constexpr (atsc)
        {
            auto* made = static_cast<qMetering::CLoudnessATSCA85*> (meter);
            qMetering::CLoudnessATSCA85::destroy (&made);
        }
        else
        {
            qMetering::CLoudnessEBUR128::destroy (&meter);
        }
    }

    benchmark::DoNotOptimize (sink);
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (seconds) * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void measureEbuR128Meter (benchmark::State& state) { measureWithReadings<false> (state); }
void measureAtscA85Meter (benchmark::State& state) { measureWithReadings<true> (state); }
} // namespace

BENCHMARK (measureProgramme)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (measureEbuR128Meter)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (measureAtscA85Meter)->Arg (0)->Unit (benchmark::kMillisecond);
