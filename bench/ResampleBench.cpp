// Speed of the sample-rate converters on 10 minutes of 48 kHz stereo noise:
//  - the windowed-sinc engine (Nz 8), 48 to 44.1 kHz, interleaved stereo with the stereo path,
//    4800-frame calls;
//  - the planar high-quality converter, the same conversion on two planar channels;
//  - the cubic converter (Catmull-Rom), planar stereo, step 1 and step 1 / 4.13 (4.13x up).
// Counter "realtime": seconds of audio per second of CPU time.
#include "bench/BenchSignals.h"
#include "dsp/CFastResample.h"
#include "dsp/CHQResample.h"
#include "dsp/CResampleBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr int programmeSeconds = 600;
constexpr int callFrames = 4800;

const std::vector<std::vector<float>>& minute()
{
    static const auto m = benchsignals::makeMinute (2);
    return m;
}

void setRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (programmeSeconds) * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void sincStereo (benchmark::State& state)
{
    const auto& m = minute();
    const auto frames = static_cast<int> (m[0].size());
    std::vector<float> interleaved (2 * static_cast<std::size_t> (frames)), out (2 * 6000);
    for (int i = 0; i < frames; ++i)
    {
        interleaved[static_cast<std::size_t> (2 * i)] = m[0][static_cast<std::size_t> (i)];
        interleaved[static_cast<std::size_t> (2 * i + 1)] = m[1][static_cast<std::size_t> (i)];
    }
    const auto total = static_cast<std::int64_t> (benchsignals::sampleRate) * programmeSeconds;

    for (auto _ : state)
    {
        CResampleBase* engine = nullptr;
        CResampleBase::create (&engine, 8, callFrames, 2, 0, true);
        for (std::int64_t done = 0; done < total; done += callFrames)
        {
            const auto offset = static_cast<int> (done % (frames - callFrames));
            benchmark::DoNotOptimize (CResampleBase::processFrames (engine, interleaved.data() + 2 * offset, out.data(), 48000.0,
                                                                    44100.0, 2, callFrames));
        }
        CResampleBase::destroy (&engine);
    }
    setRealtime (state);
}

void hqPlanar (benchmark::State& state)
{
    const auto& m = minute();
    const auto frames = static_cast<int> (m[0].size());
    std::vector<float> outL (6000), outR (6000);
    const auto total = static_cast<std::int64_t> (benchsignals::sampleRate) * programmeSeconds;

    for (auto _ : state)
    {
        CHQResample resampler (2, callFrames, 8);
        resampler.init (callFrames);
        for (std::int64_t done = 0; done < total; done += callFrames)
        {
            const auto offset = static_cast<int> (done % (frames - callFrames));
            const float* in[] = {m[0].data() + offset, m[1].data() + offset};
            float* out[] = {outL.data(), outR.data()};
            benchmark::DoNotOptimize (resampler.process (in, callFrames, out, 48000.0 / 44100.0));
        }
    }
    setRealtime (state);
}

void cubicPlanar (benchmark::State& state)
{
    const auto& m = minute();
    const auto frames = static_cast<int> (m[0].size());
    const double step = state.range (0) == 0 ? 1.0 : 1.0 / 4.13;
    constexpr int block = 4096;
    std::vector<float> outL (20000), outR (20000);
    const auto total = static_cast<std::int64_t> (benchsignals::sampleRate) * programmeSeconds;

    for (auto _ : state)
    {
        CFastResample resampler (2, block, 1);
        resampler.init();
        for (std::int64_t done = 0; done < total; done += block)
        {
            const auto offset = static_cast<int> (done % (frames - block));
            const float* in[] = {m[0].data() + offset, m[1].data() + offset};
            float* out[] = {outL.data(), outR.data()};
            benchmark::DoNotOptimize (resampler.process (in, block, out, step));
        }
    }
    setRealtime (state);
}
} // namespace

BENCHMARK (sincStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (hqPlanar)->Unit (benchmark::kMillisecond);
BENCHMARK (cubicPlanar)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
