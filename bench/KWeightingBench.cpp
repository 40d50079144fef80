// The K-weighting filter alone (the loudness meters' first stage), dithered as they use it, on
// 60 s of 48 kHz noise in 4096-frame blocks, for 1, 2, 6 and 8 channels. The counter
// "realtime" is audio seconds per second of CPU time.

#include "dsp/MeteringFactory.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 4096;
constexpr int seconds = 60;

void filterNoise (benchmark::State& state)
{
    const auto numChannels = static_cast<int> (state.range (0));
    const auto numFrames = static_cast<std::size_t> (sampleRate) * seconds;
    std::mt19937 random (1770u);
    std::uniform_real_distribution<float> distribution (-0.25f, 0.25f);
    std::vector<std::vector<float>> in (static_cast<std::size_t> (numChannels), std::vector<float> (numFrames));
    std::vector<std::vector<float>> out (static_cast<std::size_t> (numChannels), std::vector<float> (blockSize));

    for (auto& channel : in)
        for (auto& sample : channel)
            sample = distribution (random);

    CMeteringIf* filter = nullptr;
    qMetering::create (&filter, sampleRate, numChannels, qMetering::meterTypeLeq1770);
    filter->setDither (true);
    std::vector<const float*> inPointers (static_cast<std::size_t> (numChannels));
    std::vector<float*> outPointers (static_cast<std::size_t> (numChannels));

    for (int ch = 0; ch < numChannels; ++ch)
        outPointers[static_cast<std::size_t> (ch)] = out[static_cast<std::size_t> (ch)].data();

    for (auto _ : state)
    {
        for (std::size_t done = 0; done < numFrames; done += blockSize)
        {
            const auto count = static_cast<int> (std::min<std::size_t> (blockSize, numFrames - done));

            for (int ch = 0; ch < numChannels; ++ch)
                inPointers[static_cast<std::size_t> (ch)] = in[static_cast<std::size_t> (ch)].data() + done;

            filter->preFilterPlanar (inPointers.data(), outPointers.data(), count);
            benchmark::DoNotOptimize (out[0][0]);
        }
    }

    qMetering::destroy (&filter);
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (seconds) * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (filterNoise)->Arg (1)->Arg (2)->Arg (6)->Arg (8)->Unit (benchmark::kMillisecond);
