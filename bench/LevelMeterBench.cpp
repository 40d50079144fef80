// Speed of the factory's meters on 10 minutes of 48 kHz stereo noise in 4096-frame blocks,
// processPlanar with decibel output; argument: the factory type (0 ... 8, 6 being the
// K-weighting meter for comparison). Counter "realtime": seconds of audio per second of the
// CPU time of the one thread that runs it.
#include "bench/BenchSignals.h"
#include "dsp/MeteringFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

namespace
{
constexpr int numChannels = 2;
constexpr int blockSize = 4096;
constexpr int programmeSeconds = 600;

void runMeter (benchmark::State& state)
{
    static const auto minute = benchsignals::makeMinute (numChannels);
    const auto minuteFrames = static_cast<int> (minute[0].size());
    const auto totalFrames = static_cast<std::int64_t> (benchsignals::sampleRate) * programmeSeconds;
    std::vector<float> outL (blockSize), outR (blockSize);
    float levels[numChannels];
    float sink = 0.0f;

    for (auto _ : state)
    {
        CMeteringIf* meter = nullptr;
        if (qMetering::create (&meter, benchsignals::sampleRate, numChannels, static_cast<unsigned> (state.range (0))) != 0)
        {
            state.SkipWithError ("create failed");
            break;
        }
        meter->setDecibelOutput (true);

        for (std::int64_t done = 0; done < totalFrames;)
        {
            const auto offset = static_cast<int> (done % minuteFrames);
            const int count = static_cast<int> (std::min<std::int64_t> (blockSize, minuteFrames - offset));
            const float* in[] = {minute[0].data() + offset, minute[1].data() + offset};
            float* out[] = {outL.data(), outR.data()};
            meter->processPlanar (in, out, count);
            meter->getLevels (0, levels);
            sink += levels[0];
            done += count;
        }

        qMetering::destroy (&meter);
    }

    benchmark::DoNotOptimize (sink);
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (programmeSeconds) * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (runMeter)->DenseRange (0, 8)->Unit (benchmark::kMillisecond);
