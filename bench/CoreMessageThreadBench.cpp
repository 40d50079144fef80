// What the window feels of the Core: the message-thread time of preparing a thousand jobs,
// and, with eight workers normalising ten-minute files, the longest stall of the message
// loop while the batch runs and the time stopProcessing takes.
//
// Counters (milliseconds): "prepare_total_ms" for prepareJob of every job (the argument
// says how many); "start_ms",
// "stop_ms" for the calls themselves; "longest_stall_ms" for the longest time the message
// loop was kept from running (the loop is entered every millisecond, so anything above
// 1 ms is a message of the Core that ran that long).
#include "core/Core.h"
#include "tests/engine/support/AudioFixtures.h"
#include "tests/engine/support/TemporaryHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>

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

/** Runs the message loop in 1 ms slices until the condition holds or the time is up.
    @returns the longest slice beyond its millisecond. */
double pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    double longest = 0.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (!condition() && std::chrono::steady_clock::now() < end)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longest = juce::jmax (longest, msSince (start) - 1.0);
    }

    return longest;
}

void stopEightNormalisingWorkers (benchmark::State& state)
{
    constexpr int numJobs = 8;
    double startMs = 0.0, stopMs = 0.0, stall = 0.0, busyAtStop = 0.0;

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
    }

    state.counters["start_ms"] = startMs;
    state.counters["stop_ms"] = stopMs;
    state.counters["busy_at_stop"] = busyAtStop;
    state.counters["longest_stall_ms"] = stall;
}
} // namespace

BENCHMARK (prepareThousandJobs)->Arg (10)->Arg (1000)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (stopEightNormalisingWorkers)->Iterations (1)->Unit (benchmark::kMillisecond);
