// What the window feels of the Core: the message-thread time of preparing a thousand jobs,
// and, with eight workers normalising ten-minute files, the longest stall of the message
// loop while the batch runs and the time stopProcessing takes.
//
// Counters (milliseconds): "prepare_total_ms" for prepareJob of every job (the argument
// says how many); "start_ms",
// "stop_ms" for the calls themselves; "longest_stall_ms" for the longest time the message
// loop was kept from running (the loop is entered every millisecond, so anything above
// 1 ms is a message that ran that long, or the thread waiting for a processor);
// "longest_core_call_ms" for the longest single call of the Core on the message thread
// while the batch ran (the tick, change deliveries, posted removals, stop), named in the
// label.
#include "core/Core.h"
#include "tests/engine/support/AudioFixtures.h"
#include "tests/engine/support/TemporaryHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>

namespace
{
constexpr int sampleRate = 48000;
constexpr int tenMinutes = 600 * sampleRate;

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** A Core in a temporary home with its outputs in a temporary folder, and n links to one
    ten-minute file so that every job reads the same audio under its own name. */
struct CoreWithLinkedFiles
{
    CoreWithLinkedFiles (const juce::File& audio, int numJobs)
    {
        ioProvider.setOutputDir (folder.file ("out"));
        ioProvider.setOutputPathGenerationType (IOProvider::customNormalizedFolderWithModifiedFileName);
        core.setDocumentOpener (nullptr);
        core.initialise();
        core.getReportManager().setCreateReportPerFile (false);
        core.getReportManager().setCreateSummaryReport (false);

        for (int i = 0; i < numJobs; ++i)
        {
            const auto link = folder.file ("job" + juce::String (i) + audio.getFileExtension());
            audio.createSymbolicLink (link, true);
            core.importFiles (link, false);
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;
    fixtures::TempFolder folder;
    IOProvider ioProvider;
    Core core{&ioProvider, nullptr};
};

const juce::File& tenMinuteFile (const juce::String& name)
{
    static fixtures::TempFolder folder;
    static juce::File file;

    if (file == juce::File())
    {
        file = folder.file (name);

        // A quiet tone, so that normalising needs gain and writes a whole output.
        auto signal = fixtures::testSignal (2, sampleRate, sampleRate);
        signal.applyGain (0.05f);
        std::unique_ptr<juce::AudioFormat> format;
        if (name.endsWith (".flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (file.createOutputStream().release(), sampleRate, 2, 24, {}, 0));
        for (int second = 0; second < tenMinutes / sampleRate; ++second)
            writer->writeFromAudioSampleBuffer (signal, 0, sampleRate);
    }

    return file;
}

void prepareThousandJobs (benchmark::State& state)
{
    CoreWithLinkedFiles fixture (tenMinuteFile ("ten.flac"), (int)state.range (0));
    auto& core = fixture.core;
    core.setProcessingWithNormalizing (true);
    double totalMs = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (auto* job : core.getJobs())
            benchmark::DoNotOptimize (core.prepareJob (*job));
        totalMs = msSince (start);
    }

    state.counters["prepare_total_ms"] = totalMs;
}

/** The processor time the calling thread has used, in milliseconds. */
double threadCpuMs()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

/** The processor time of the message thread in the longest stall: near 0 when the thread
    only waited (for a processor or a lock), near the stall when the Core worked that long. */
double longestStallCpuMs = 0.0;

/** Runs the message loop in 1 ms slices until the condition holds or the time is up.
    @returns the longest slice beyond its millisecond. */
double pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    double longest = 0.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (!condition() && std::chrono::steady_clock::now() < end)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuMs();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const auto stall = msSince (start) - 1.0;

        if (stall > longest)
        {
            longest = stall;
            longestStallCpuMs = threadCpuMs() - cpuStart;
        }
    }

    return longest;
}

void stopEightNormalisingWorkers (benchmark::State& state)
{
    constexpr int numJobs = 8;
    double startMs = 0.0, stopMs = 0.0, stall = 0.0, busyAtStop = 0.0;
    Core::CallTiming longestCall;

    for (auto _ : state)
    {
        CoreWithLinkedFiles fixture (tenMinuteFile ("ten.wav"), numJobs);
        auto& core = fixture.core;
        core.setNumOfWorkersAreRestricted (false);
        core.setProcessingWithNormalizing (true);

        const auto normalising = [&core]
        {
            // The first job to reach its normalise pass: the others are a moment behind.
            for (auto* job : core.getJobs())
                if (job->hasStateBit (JobState::normalizing))
                    return true;
            return false;
        };

        auto start = std::chrono::steady_clock::now();
        core.startProcessing (true);
        startMs = msSince (start);
        core.resetMessageThreadCallTiming();

        stall = pumpUntil (normalising, 120000);
        stall = juce::jmax (stall, pumpUntil ([]
                                              { return false; },
                                              500)); // every worker mid-file

        busyAtStop = core.getNumBusyWorkers();
        start = std::chrono::steady_clock::now();
        core.stopProcessing (true);
        stopMs = msSince (start);

        stall = juce::jmax (stall, pumpUntil ([&core]
                                              { return core.getNumBusyWorkers() == 0; },
                                              30000));
        longestCall = core.getLongestMessageThreadCall();
    }

    state.counters["start_ms"] = startMs;
    state.counters["stop_ms"] = stopMs;
    state.counters["busy_at_stop"] = busyAtStop;
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_stall_cpu_ms"] = longestStallCpuMs;
    state.counters["longest_core_call_ms"] = longestCall.longestMs;
    state.SetLabel (longestCall.longestCall.toStdString());
}
} // namespace

BENCHMARK (prepareThousandJobs)->Arg (10)->Arg (1000)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (stopEightNormalisingWorkers)->Iterations (1)->Unit (benchmark::kMillisecond);
