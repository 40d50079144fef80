// The job table model over a Core of 10,000 jobs made in memory: rebuilding the rows after
// a job-list change, sorting by every key, and re-sorting by status while a worker-like
// thread changes job states.

#include "app/table/TableModel.h"
#include "core/Core.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace
{
constexpr int numJobs = 10000;

std::unique_ptr<ProcessingJob> makeJob (const FileGroupingRuleList& rules, int index, std::mt19937& random)
{
    // Names in shuffled order, so that sorting by name has work to do.
    const auto name = "Take_" + juce::String (random() % 100000).paddedLeft ('0', 5) + "_" + juce::String (index) + ".wav";
    auto job = std::make_unique<ProcessingJob> (rules, AudioFileLocationSet ("/media/sessions/" + name));

    StreamInfo info;
    info.sampleRate = 48000.0;
    info.maxBlockSize = 4096;
    info.lengthInSamples = (juce::int64) (48000 * (1 + random() % 600));
    info.bitsPerSample = 24;
    info.wavMultiChannelMask = 3;
    info.formatName = "WAV";
    job->setStreamInfo (info);
    return job;
}

/** A headless Core with 10,000 jobs and a model that has seen them once. */
struct TableFixture
{
    TableFixture()
    {
        std::mt19937 random (25);

        for (int i = 0; i < numJobs; ++i)
            core.addJob (makeJob (core.getFileGroupingRules(), i, random), false);

        for (auto* job : core.getJobs())
            job->setOriginalOrder ((int)(random() % numJobs));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    Core core{nullptr, nullptr};
};

TableFixture& fixture()
{
    static TableFixture shared;
    return shared;
}

void TableModelRebuild (benchmark::State& state)
{
    auto& f = fixture();
    const bool newJobs = state.range (0) != 0;
    auto model = std::make_unique<TableModel> (f.core);
    model->coreChanged (Core::jobListChanged);

    for (auto _ : state)
    {
        if (newJobs)
        {
            state.PauseTiming();
            model = std::make_unique<TableModel> (f.core);
            state.ResumeTiming();
        }

        model->coreChanged (Core::jobListChanged);
        benchmark::DoNotOptimize (model->getNumRows());
    }

    state.SetLabel (newJobs ? "10000 new jobs" : "nothing changed");
}
BENCHMARK (TableModelRebuild)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

void TableModelSort (benchmark::State& state)
{
    auto& f = fixture();
    TableModel model (f.core);
    model.coreChanged (Core::jobListChanged);
    const int key = (int)state.range (0);
    bool ascending = true;

    for (auto _ : state)
    {
        // Alternating the direction makes every sort reorder the rows.
        ascending = !ascending;
        model.sortRows (key, ascending, true, false);
        benchmark::DoNotOptimize (model.getJobIdOfRow (0));
    }
}
BENCHMARK (TableModelSort)->DenseRange (1, 5)->Unit (benchmark::kMillisecond);

void TableModelJobStates (benchmark::State& state)
{
    auto& f = fixture();
    TableModel model (f.core);
    model.coreChanged (Core::jobListChanged);
    model.sortRows (JobSorter::processingStatus, true, true, false);

    std::atomic<bool> running{true};
    std::thread worker ([&f, &running]
                        {
                            std::mt19937 random (4);
                            const auto jobs = f.core.getJobList().getSharedJobs();
                            static const int states[] = {0, JobState::scanning, JobState::analyzed,
                                                         JobState::analyzed | JobState::normalizing, JobState::analyzed | JobState::normalized};

                            while (running.load())
                            {
                                auto& job = *jobs[random() % jobs.size()];
                                job.setState (states[random() % 5]);
                                job.setScanProgress ((float) (random() % 100) / 100.0f);
                            } });

    for (auto _ : state)
    {
        model.coreChanged (Core::jobStatesChanged);
        benchmark::DoNotOptimize (model.getJobIdOfRow (0));
    }

    running = false;
    worker.join();

    for (auto* job : f.core.getJobs())
        job->setState (0);
}
BENCHMARK (TableModelJobStates)->Unit (benchmark::kMillisecond);
} // namespace
