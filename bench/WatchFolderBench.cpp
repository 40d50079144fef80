// The watch folder with a backlog: N one-second WAVs (hard links of one file) lie in its input
// when it starts, with the program's own listing interval (3 s).
//
// Counters (seconds): "first_taken_s" until the Core took the first file, "all_taken_s" until
// it took every one (the whole folder imported as jobs; the jobs run meanwhile), and for
// FolderListing alone "listing_ms", one reading and sort of the folder.
#include "core/Core.h"
#include "core/watch/FolderListing.h"
#include "core/watch/WatchFolder.h"
#include "tests/engine/support/AudioFixtures.h"
#include "tests/engine/support/TemporaryHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>

#include <unistd.h>

namespace
{
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** A folder of n hard links to one one-second stereo WAV. */
void fillInput (const fixtures::TempFolder& folder, const juce::File& input, int numFiles)
{
    const auto take = folder.file ("take.wav");
    const auto signal = fixtures::testSignal (2, 48000, 48000);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (take.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    writer.reset();
    input.createDirectory();

    for (int i = 0; i < numFiles; ++i)
    {
        const auto link = input.getChildFile ("take" + juce::String (i).paddedLeft ('0', 6) + ".wav");
        ::link (take.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
    }
}

void watchFolderBacklog (benchmark::State& state)
{
    const auto numFiles = (int)state.range (0);

    for (auto _ : state)
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        TemporaryHome home;
        fixtures::TempFolder folder;
        const auto input = folder.file ("in");
        const auto output = folder.file ("out");
        fillInput (folder, input, numFiles);
        output.createDirectory();

        IOProvider io;
        io.setWatchfolderInputDir (input);
        io.setWatchfolderOutputDir (output);
        Core core{&io, nullptr};
        core.setDocumentOpener (nullptr);
        core.initialise();

        auto owned = std::make_unique<WatchFolder> (core);
        auto& watch = *owned;
        core.setWatchFolder (std::move (owned));

        const auto start = std::chrono::steady_clock::now();
        core.setWatchfolderEnabled (true);
        double firstTaken = -1.0;
        const auto deadline = juce::Time::getMillisecondCounter() + 600000u;

        while (watch.getNumTaken() < numFiles && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            if (firstTaken < 0.0 && watch.getNumTaken() > 0)
                firstTaken = secondsSince (start);
        }

        state.counters["first_taken_s"] = firstTaken;
        state.counters["all_taken_s"] = secondsSince (start);
        state.counters["taken"] = watch.getNumTaken();
        core.setWatchfolderEnabled (false);
        core.stopProcessing (false);
    }
}

void folderListing (benchmark::State& state)
{
    fixtures::TempFolder folder;
    const auto input = folder.file ("in");
    fillInput (folder, input, (int)state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (FolderListing::read (input).entries.size());
}
} // namespace

BENCHMARK (watchFolderBacklog)->Arg (2000)->Arg (20000)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (folderListing)->Arg (20000)->Unit (benchmark::kMillisecond);
