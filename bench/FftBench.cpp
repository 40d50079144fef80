// Speed of the real FFT: 10 minutes of 48 kHz mono noise, N = 4096 with the Hann-type
// window (type 2), one forward transform every 1024 samples. Counter "realtime": seconds of
// audio per second of CPU time.
#include "bench/BenchSignals.h"
#include "dsp/CqrxfFFT_If.h"
#include "dsp/Qrxf.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int fftSize = 4096;
constexpr int hop = 1024;
constexpr int programmeSeconds = 600;

void forwardTransforms (benchmark::State& state)
{
    static const auto minute = benchsignals::makeMinute (1);
    const auto& samples = minute[0];
    const auto usable = static_cast<std::int64_t> (samples.size()) - fftSize;
    const auto transforms = static_cast<std::int64_t> (benchsignals::sampleRate) * programmeSeconds / hop;
    std::vector<float> spectrum (fftSize);
    CqrxfFFT_If* fft = nullptr;

    if (qrxfDispatch.qrxfFFTCreate (&fft, fftSize, 1, 2) != 0)
    {
        state.SkipWithError ("create failed");
        return;
    }

    for (auto _ : state)
    {
        for (std::int64_t t = 0; t < transforms; ++t)
        {
            fft->forward (spectrum.data(), samples.data() + (t * hop) % usable);
            benchmark::DoNotOptimize (spectrum.data());
        }
    }

    qrxfDispatch.qrxfFFTDestroy (&fft);
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (programmeSeconds) * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["usPerTransform"] = benchmark::Counter (static_cast<double> (transforms) * static_cast<double> (state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (forwardTransforms)->Unit (benchmark::kMillisecond);
