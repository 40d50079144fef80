#include "core/workers/WorkerManager.h"
#include "core/support/WorkerFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace WorkerFixtures;

TEST (WorkerManager, BusyWorkersStayWithinTheCpuCountAndTheLimit)
{
    struct Case
    {
        int cpus;
        bool limitOn;
        int setting;
        int expectedBusy;
    };

    const Case cases[] = {
        {8, false, 2, 8},
        {8, true, 2, 2},
        {4, true, 64, 4},
        {1, false, 1, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("cpus " + std::to_string (c.cpus) + " limit " + std::to_string (c.limitOn));
        WorkerManager manager (c.cpus);
        manager.setMaxWorkers (c.setting);
        manager.setLimitEnabled (c.limitOn);

        int acquired = 0;

        while (manager.acquireWorker() != nullptr && acquired <= 64)
            ++acquired;

        EXPECT_EQ (acquired, c.expectedBusy);
        EXPECT_EQ (manager.getNumBusyWorkers(), c.expectedBusy);
    }
}

TEST (WorkerManager, SetMaxWorkersClampsToOneAndTheCpuCount)
{
    WorkerManager manager (8);
    EXPECT_EQ (manager.getMaxWorkers(), 8) << "the CPU count at construction";

    const std::pair<int, int> cases[] = {{0, 1}, {-3, 1}, {3, 3}, {64, 8}};

    for (const auto& [requested, stored] : cases)
    {
        EXPECT_EQ (manager.setMaxWorkers (requested), stored);
        EXPECT_EQ (manager.getMaxWorkers(), stored);
    }
}

TEST (WorkerManager, ReleasedWorkersAreReused)
{
    WorkerManager manager (4);
    auto* first = manager.acquireWorker();
    auto* second = manager.acquireWorker();

    manager.releaseWorker (first);
    manager.releaseWorker (first); // not busy any more: nothing happens
    EXPECT_EQ (manager.getNumBusyWorkers(), 1);
    EXPECT_EQ (manager.getNumIdleWorkers(), 1);

    EXPECT_EQ (manager.acquireWorker(), first);
    EXPECT_EQ (manager.getBusyWorkers(), (juce::Array<Worker*>{second, first}));
}

namespace
{
/** Plays the Core's part: workers report on their own thread, which releases them. */
class ReleasingListener : public WorkerListener
{
public:
    explicit ReleasingListener (WorkerManager& m)
        : manager (m)
    {
    }

    void passFinished (Worker*) override {}

    void workerFinished (Worker* worker) override
    {
        worker->releaseJob();
        worker->reset();
        manager.releaseWorker (worker);

        const std::lock_guard<std::mutex> guard (mutex);
        ++finished;
        condition.notify_all();
    }

    bool waitFor (int count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return condition.wait_for (lock, std::chrono::seconds (300), [&]
                                   { return finished >= count; });
    }

private:
    WorkerManager& manager;
    std::mutex mutex;
    std::condition_variable condition;
    int finished = 0;
};
} // namespace

TEST (WorkerManagerThreads, WorkersReleasedFromTheirThreadsAreHandedOutAgain)
{
    TempFolder temp;
    const auto input = temp.file ("short.wav");
    ASSERT_TRUE (writeWav (input, 0x3, 48000.0, 24, 24000, sine (48000.0, 997.0, -20.0f)));

    WorkerManager manager (2);
    ReleasingListener listener (manager);
    std::vector<std::unique_ptr<ProcessingJob>> jobs;
    constexpr int numJobs = 8;

    for (int i = 0; i < numJobs; ++i)
    {
        JobSetup setup;
        setup.input = input;
        setup.normalize = false;
        jobs.push_back (makeWorkerJob (setup));
        ASSERT_NE (jobs.back(), nullptr);
    }

    // Dispatch as the Core's tick does: take a worker while the limits allow one.
    for (int next = 0; next < numJobs;)
    {
        if (auto* worker = manager.acquireWorker())
        {
            worker->setListener (&listener);
            ASSERT_TRUE (worker->startJob (jobs[(size_t)next++].get()));
        }
        else
        {
            ASSERT_TRUE (listener.waitFor (next - 1));
        }
    }

    ASSERT_TRUE (listener.waitFor (numJobs));

    for (auto& job : jobs)
        EXPECT_EQ (job->getState(), JobState::analyzed);

    // A released worker's thread waits for its next job, so the two workers took every
    // job: no thread was made for one job only.
    EXPECT_EQ (manager.getNumIdleWorkers(), 2);
    EXPECT_EQ (manager.getNumBusyWorkers(), 0);
}

TEST (WorkerManagerThreads, StopAllWorkersCancelsTheJobsUnderWay)
{
    TempFolder temp;
    const auto input = temp.file ("long.wav");
    ASSERT_TRUE (writeWav (input, 0x3, 48000.0, 24, 48000 * 20, sine (48000.0, 997.0, -20.0f)));

    std::vector<std::unique_ptr<ProcessingJob>> jobs;
    std::mutex mutex;
    std::condition_variable condition;
    int started = 0;
    bool stopIssued = false;

    {
        WorkerManager manager (2);
        ReleasingListener listener (manager);

        for (int i = 0; i < 2; ++i)
        {
            JobSetup setup;
            setup.input = input;
            jobs.push_back (makeWorkerJob (setup));
            ASSERT_NE (jobs.back(), nullptr);

            // Signals once the scan is under way and holds it there until the stop is issued,
            // so the stop lands mid-scan however long the host stalls the test's thread.
            setup.scripted->triggerTotalFrame = 4096;
            setup.scripted->action = [&]
            {
                std::unique_lock<std::mutex> lock (mutex);
                ++started;
                condition.notify_all();
                condition.wait_for (lock, std::chrono::seconds (300), [&]
                                    { return stopIssued; });
            };

            auto* worker = manager.acquireWorker();
            worker->setListener (&listener);
            ASSERT_TRUE (worker->startJob (jobs.back().get()));
        }

        {
            std::unique_lock<std::mutex> lock (mutex);
            ASSERT_TRUE (condition.wait_for (lock, std::chrono::seconds (300), [&]
                                             { return started == 2; }));
        }

        manager.stopAllWorkers();
        {
            const std::lock_guard<std::mutex> guard (mutex);
            stopIssued = true;
            condition.notify_all();
        }
        ASSERT_TRUE (listener.waitFor (2));
        EXPECT_EQ (manager.getNumBusyWorkers(), 0);
        // The manager's destructor waits for every thread before deleting the workers.
    }

    for (auto& job : jobs)
    {
        EXPECT_TRUE (job->hasStateBit (JobState::incomplete));
        EXPECT_FALSE (job->hasStateBit (JobState::analyzed));
        EXPECT_FALSE (job->isRunning());
    }
}

TEST (WorkerManagerThreads, DestroyingTheManagerWaitsForRunningWorkers)
{
    TempFolder temp;
    const auto input = temp.file ("long.wav");
    ASSERT_TRUE (writeWav (input, 0x3, 48000.0, 24, 48000 * 20, sine (48000.0, 997.0, -20.0f)));

    JobSetup setup;
    setup.input = input;
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);

    RecordingListener listener;
    {
        WorkerManager manager (1);
        auto* worker = manager.acquireWorker();
        worker->setListener (&listener);
        ASSERT_TRUE (worker->startJob (job.get()));
    }

    // The worker ended before it was deleted, and reported the job as cancelled.
    EXPECT_EQ (listener.getNumFinished(), 1);
    EXPECT_TRUE (job->hasStateBit (JobState::incomplete) || job->getState() == (JobState::analyzed | JobState::normalized));
}
