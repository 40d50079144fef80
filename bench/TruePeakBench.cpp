// Speed of the true-peak detector: 10 minutes of 48 kHz stereo through CTruePeakDetector in
// blocks of 4096 frames, as the worker's scan does, with the list of peaks above -1 dBTP asked
// for after every block. The counter "realtime" is audio seconds per second of CPU time of the
// one thread that runs it (the real-time factor on one core, even on a busy machine).
#include "dsp/CTruePeakDetector.h"
#include "dsp/Qrxf.h"
#include "dsp/SimpleUpsampleKernels.h"
#include "dsp/TruePeakKernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int seconds = 600;
constexpr int numFrames = sampleRate * seconds;
constexpr int blockSize = 4096;
constexpr float peakListThreshold = 0.8912509f; // -1 dBTP, a usual ceiling

// kind 0: full-scale noise. kind 1: one full-scale click, then noise at -30 dBFS: every block
// after the first stays below the threshold and the running maximum (the skip case).
const std::vector<std::vector<float>>& signal (int kind)
{
    static std::vector<std::vector<float>> signals[2];
    auto& s = signals[kind];

    if (s.empty())
    {
        std::mt19937 random (1234);
        const float amplitude = kind == 0 ? 1.0f : 0.0316f;
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        s.assign (2, std::vector<float> (numFrames));
        for (auto& channel : s)
            std::generate (channel.begin(), channel.end(), [&]
                           { return dist (random); });
        if (kind == 1)
            s[0][100] = s[1][200] = 1.0f;
    }

    return s;
}

void runDetector (benchmark::State& state)
{
    const int kind = static_cast<int> (state.range (0));
    const bool skipping = state.range (1) != 0;
    const auto& input = signal (kind);
    std::vector<float> values (blockSize), positions (blockSize);
    CTruePeakDetector detector;

    for (auto _ : state)
    {
        if (detector.setup (static_cast<float> (sampleRate), 192000.0f, 2, blockSize) != 0)
        {
            state.SkipWithError ("setup failed");
            break;
        }
        detector.setQuietBlockSkipping (skipping, peakListThreshold);
        int peaks = 0;

        for (int pos = 0; pos < numFrames; pos += blockSize)
        {
            const int n = std::min (blockSize, numFrames - pos);
            const float* channels[] = {input[0].data() + pos, input[1].data() + pos};
            detector.process (channels, n, nullptr);
            for (int c = 0; c < 2; ++c)
                peaks += detector.getPeaksAboveThreshold (c, values.data(), positions.data(), blockSize, peakListThreshold);
        }

        benchmark::DoNotOptimize (peaks);
        benchmark::DoNotOptimize (detector.getMaxPeak (0));
    }

    state.counters["realtime"] = benchmark::Counter (static_cast<double> (seconds) * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// The polyphase kernels alone, 4x, one channel of 4096 frames: the reference path (one
// qrxfDot per output sample) against the AVX2/FMA kernel.
void runKernel (benchmark::State& state)
{
    namespace up = qrxf::upsampling;
    const bool vector = state.range (0) != 0;
    if (vector && !up::avx2FmaUsable())
    {
        state.SkipWithError ("no AVX2/FMA");
        return;
    }

    std::vector<float> rows[4];
    up::PolyphaseCoefficients c;
    c.factor = 4;
    c.tapsPerPhase = 24;
    for (int i = 0; i < 4; ++i)
    {
        rows[i].resize (24);
        for (int j = 0; j < 24; ++j)
            rows[i][static_cast<size_t> (j)] = static_cast<float> (up::filterCoefficient (4, j * 4 + 3 - i));
        c.rows[i] = rows[i].data();
    }
    auto* broadcast = static_cast<float*> (qrxfAlloc (sizeof (float) * up::broadcastSize (4, 24), 32));
    up::fillBroadcastCoefficients (c, broadcast);
    if (vector)
        c.broadcast = broadcast;

    const std::vector<float> history (blockSize + 23, 0.25f);
    std::vector<float> out (blockSize * 4);

    for (auto _ : state)
    {
        if (vector)
            up::polyphaseAvx2 (c, history.data(), blockSize, out.data());
        else
            up::polyphaseGeneric (c, history.data(), blockSize, out.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    qrxfFree (broadcast);
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (blockSize) / sampleRate * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// The magnitude search of one channel's 4x block of 4096 frames, AVX2: alone, and with the input
// samples folded in (what the detector runs), so the fold's own cost shows apart from the noise
// of the whole-detector runs.
void runSearch (benchmark::State& state)
{
    namespace tp = qrxf::truepeak;
    if (!qrxf::upsampling::avx2FmaUsable())
    {
        state.SkipWithError ("no AVX2/FMA");
        return;
    }

    const bool fold = state.range (0) != 0;
    const auto& input = signal (0)[0];
    std::vector<float> data (blockSize * 4);
    float max = 0.0f;
    int index = 0;

    for (auto _ : state)
    {
        std::copy (input.begin(), input.begin() + blockSize * 4, data.begin());
        if (fold)
            tp::foldAbsMaxIndexAvx2 (data.data(), blockSize, 4, input.data(), input.data() + 12, 12, &max, &index);
        else
            tp::absMaxIndexAvx2 (data.data(), blockSize * 4, &max, &index);
        benchmark::DoNotOptimize (max);
        benchmark::DoNotOptimize (index);
    }

    state.counters["realtime"] = benchmark::Counter (static_cast<double> (blockSize) / sampleRate * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

// Args: signal kind (0 noise, 1 quiet after a click), skipping (0 off, 1 on).
BENCHMARK (runDetector)->Name ("TruePeakDetector/stereo48k10min")->ArgNames ({"quiet", "skip"})->Args ({0, 0})->Args ({0, 1})->Args ({1, 0})->Args ({1, 1})->Unit (benchmark::kMillisecond);

BENCHMARK (runKernel)->Name ("PolyphaseKernel/x4mono4096")->ArgNames ({"avx2"})->Arg (0)->Arg (1);

BENCHMARK (runSearch)->Name ("TruePeakSearch/x4mono4096")->ArgNames ({"fold"})->Arg (0)->Arg (1);
