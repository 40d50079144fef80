// Batches of real files through the Core: dispatch limits, failed preparation, the end of
// a batch, both modes end to end, a mode switch and shutdown while workers run.

#include "core/support/CoreFixtures.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace CoreFixtures;

class CoreDispatchTest : public CoreTestBase
{
protected:
    /** Writes and imports n stereo tones of the given length; returns their files. */
    juce::Array<juce::File> importTones (int n, double seconds, float peakDb = -20.0f)
    {
        juce::Array<juce::File> result;

        for (int i = 0; i < n; ++i)
        {
            const auto f = file ("tone" + juce::String (i) + ".wav");
            EXPECT_TRUE (writeTone (f, seconds, peakDb));
            import (f);
            result.add (f);
        }

        return result;
    }

    /** Runs the batch while sampling how many jobs run at once. A thread of its own samples
        every 100 microseconds: a short job can start and end between two turns of the
        message loop on a busy machine. */
    int runBatchCountingParallelJobs (bool normalize)
    {
        const auto jobs = core->getJobs(); // none is removed during the batch
        std::atomic<int> maxRunning{0};
        std::atomic<bool> sampling{true};

        const auto sample = [&]
        {
            int running = 0;

            for (auto* job : jobs)
                running += job->isRunning() ? 1 : 0;

            for (int seen = maxRunning.load(); running > seen && !maxRunning.compare_exchange_weak (seen, running);)
            {
            }
        };

        std::thread sampler ([&]
                             {
            while (sampling)
            {
                sample();
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            } });

        core->setProcessingWithNormalizing (normalize);
        core->startProcessing (true);

        const bool ended = pumpUntil ([&]
                                      {
            sample();
            return ! core->isUserBatchRunning(); },
                                      120000);

        sampling = false;
        sampler.join();
        EXPECT_TRUE (ended);
        return maxRunning;
    }

    void expectAllReleased()
    {
        EXPECT_EQ (core->getJobList().getNumInWork(), 0);
        EXPECT_TRUE (pumpUntil ([this]
                                { return core->getNumBusyWorkers() == 0; },
                                5000));

        for (auto* job : core->getJobs())
            EXPECT_FALSE (job->isRunning()) << job->getJobName();
    }
};

//==============================================================================
TEST_F (CoreDispatchTest, WithTheLimitAtOneJobsRunOneAfterTheOther)
{
    auto& c = makeCore();
    importTones (4, 1.0);
    c.setNumOfWorkersAreRestricted (true);
    c.setNumParallelWorkers (1);

    EXPECT_EQ (runBatchCountingParallelJobs (false), 1);

    for (auto* job : c.getJobs())
        EXPECT_TRUE (job->hasStateBit (JobState::analyzed)) << job->getJobName();

    expectAllReleased();
}

TEST_F (CoreDispatchTest, WithoutTheLimitAtMostOneWorkerPerCpuRuns)
{
    auto& c = makeCore();
    importTones (c.getNumCpus() + 2, 1.0);
    c.setNumParallelWorkers (1); // ignored while the limit is off

    const int maxRunning = runBatchCountingParallelJobs (false);
    EXPECT_LE (maxRunning, c.getNumCpus());
    EXPECT_GE (maxRunning, 1);

    for (auto* job : c.getJobs())
        EXPECT_TRUE (job->hasStateBit (JobState::analyzed)) << job->getJobName();

    expectAllReleased();
}

TEST_F (CoreDispatchTest, AJobThatCannotBePreparedFailsAloneAndTheBatchEnds)
{
    auto& c = makeCore();
    const auto tones = importTones (3, 1.0);

    // The middle file turns unreadable after its import.
    ASSERT_TRUE (tones[1].replaceWithText ("not audio any more"));

    ASSERT_TRUE (runBatch (false));
    const auto jobs = c.getJobs();
    ASSERT_EQ (jobs.size(), 3);

    for (auto* job : jobs)
    {
        const bool broken = job->getInputFileName (true) == tones[1].getFullPathName();
        EXPECT_EQ (job->hasErrorsOccured(), broken) << job->getJobName();
        EXPECT_EQ (job->getState(), broken ? (int)JobState::incomplete : (int)JobState::analyzed) << job->getJobName();

        if (broken)
        {
            EXPECT_EQ (job->getSource(), nullptr);
            EXPECT_EQ (job->getOutputSink(), nullptr);
        }
    }

    expectAllReleased();
}

TEST_F (CoreDispatchTest, AJobWithErrorsIsPassedOverWithoutHangingTheDispatcher)
{
    auto& c = makeCore();
    importTones (3, 1.0);

    // Still eligible for the next-job query (state 0), but marked as failed.
    auto* failed = c.getJobs()[0];
    failed->setErrorsOccured();

    ASSERT_TRUE (runBatch (false, 20000));
    EXPECT_EQ (failed->getState(), 0);

    for (auto* job : c.getJobs())
    {
        if (job != failed)
        {
            EXPECT_TRUE (job->hasStateBit (JobState::analyzed)) << job->getJobName();
        }
    }

    expectAllReleased();
}

TEST_F (CoreDispatchTest, ABatchWithoutEligibleJobsEndsAndWritesTheSummary)
{
    auto& c = makeCore();
    const auto reports = file ("reports");
    reports.createDirectory();
    c.getReportManager().setCreateSummaryReport (true);
    c.getReportManager().setSummaryReportPath (reports);

    importTones (2, 0.5);

    for (auto* job : c.getJobs())
        job->setState (JobState::analyzed);

    ASSERT_TRUE (runBatch (false, 3000));
    const auto summaries = reports.findChildFiles (juce::File::findFiles, false, "Sonorell_Scan_Summary_*.txt");
    EXPECT_EQ (summaries.size(), 1);
}

TEST_F (CoreDispatchTest, ScanMeasuresAndJudgesEveryFile)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    struct Case
    {
        const char* name;
        float peakDb;
        float expectedLufs;
        bool compliant;
    };
    // A full-scale stereo sine at 997 Hz reads 0 LUFS (K-weighting is ~0 dB there, the
    // two channels add 3 dB, the sine's mean square is -3 dB), so the peak level is the loudness.
    const Case cases[] = {{"loud.wav", -20.0f, -20.0f, false},
                          {"fine.wav", -23.0f, -23.0f, true},
                          {"quiet.wav", -30.0f, -30.0f, false}};

    for (const auto& testCase : cases)
    {
        ASSERT_TRUE (writeTone (file (testCase.name), 2.0, testCase.peakDb));
        import (file (testCase.name));
    }

    ASSERT_TRUE (runBatch (false));

    for (const auto& testCase : cases)
    {
        auto* job = c.getJobList().getJobByInputFile (file (testCase.name));
        ASSERT_NE (job, nullptr) << testCase.name;
        EXPECT_EQ (job->getState(), (int)JobState::analyzed) << testCase.name;
        // 0.1 LU: the K-filter's gain at 997 Hz and the gating of the first block.
        EXPECT_NEAR ((double)job->getColumnValue (JobColumn::inputIntegrated), testCase.expectedLufs, 0.1) << testCase.name;
        EXPECT_EQ (job->isCompliant(), testCase.compliant) << testCase.name;
        EXPECT_FALSE (job->isNormalizeMode());
        EXPECT_EQ (job->getOutputSink(), nullptr);
    }

    expectAllReleased();
}

TEST_F (CoreDispatchTest, ScanCopiesFailingFilesUnderTheirOwnNameIntoNonCompliant)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    c.setDisableSavingCompliantsOnScan (false); // every scanned input is copied

    struct Case
    {
        const char* input; // relative to the test folder
        float peakDb;      // equals the loudness in LUFS (see ScanMeasuresAndJudgesEveryFile)
        const char* copy;  // where its copy is expected
    };

    const Case cases[] = {
        {"loud.wav", -20.0f, "out/non_compliant/loud.wav"},
        {"quiet.wav", -30.0f, "out/non_compliant/quiet.wav"},
        {"fine.wav", -23.0f, "out/fine_Compliant.wav"},
        // Scanned where its copy belongs: it is its own copy, and no error.
        {"out/non_compliant/again.wav", -20.0f, "out/non_compliant/again.wav"},
    };

    for (const auto& testCase : cases)
    {
        ASSERT_TRUE (file (testCase.input).getParentDirectory().createDirectory());
        ASSERT_TRUE (writeTone (file (testCase.input), 1.0, testCase.peakDb));
        import (file (testCase.input));
    }

    // Copies of the originals, to compare with after the batch.
    const auto originals = file ("originals");
    ASSERT_TRUE (originals.createDirectory());

    for (const auto& testCase : cases)
        ASSERT_TRUE (file (testCase.input).copyFileTo (originals.getChildFile (file (testCase.input).getFileName())));

    ASSERT_TRUE (runBatch (false));

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.input);
        auto* job = c.getJobList().getJobByInputFile (file (testCase.input));
        ASSERT_NE (job, nullptr);
        EXPECT_FALSE (job->hasErrorsOccured());
        EXPECT_EQ (juce::File (job->getOutputFile()), file (testCase.copy));
        EXPECT_TRUE (file (testCase.copy).hasIdenticalContentTo (originals.getChildFile (file (testCase.input).getFileName())));
    }

    // No failing file carries the compliant label.
    const auto labelled = file ("out").findChildFiles (juce::File::findFiles, true, "*_Compliant*");
    ASSERT_EQ (labelled.size(), 1);
    EXPECT_EQ (labelled[0], file ("out/fine_Compliant.wav"));

    expectAllReleased();
}

TEST_F (CoreDispatchTest, NormalizeBringsEveryFileIntoCompliance)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    for (auto name : {"loud.wav", "quiet.wav"})
    {
        ASSERT_TRUE (writeTone (file (name), 2.0, juce::String (name) == "loud.wav" ? -16.0f : -30.0f));
        import (file (name));
    }

    // A split-mono pair becomes one job with two outputs.
    ASSERT_TRUE (writeTone (file ("Mix_L.wav"), 2.0, -18.0f, 1));
    ASSERT_TRUE (writeTone (file ("Mix_R.wav"), 2.0, -18.0f, 1, 48000.0, 500.0));
    import (file ("Mix_L.wav"));
    import (file ("Mix_R.wav"));
    ASSERT_EQ (c.getNumJobs(), 3);

    ASSERT_TRUE (runBatch (true));

    for (auto* job : c.getJobs())
    {
        EXPECT_TRUE (job->hasStateBit (JobState::normalized)) << job->getJobName();
        EXPECT_FALSE (job->hasErrorsOccured()) << job->getJobName();
        EXPECT_TRUE (job->isOutputCompliant()) << job->getJobName();
        // The profile's own tolerance around -23 LUFS.
        EXPECT_NEAR ((double)job->getColumnValue (JobColumn::outputIntegrated), -23.0, 1.0) << job->getJobName();

        const auto outputs = job->getOutputFiles();
        EXPECT_EQ (outputs.size(), job->getLocations().getNumFiles());

        for (const auto& output : outputs)
            EXPECT_TRUE (juce::File (output).existsAsFile()) << output;
    }

    expectAllReleased();
}

TEST_F (CoreDispatchTest, SwitchingToScanDuringANormalizeBatchEndsWithEveryJobMeasured)
{
    auto& c = makeCore();
    importTones (4, 20.0, -16.0f);
    c.setNumOfWorkersAreRestricted (true);
    c.setNumParallelWorkers (1);

    c.setProcessingWithNormalizing (true);
    c.startProcessing (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return c.getNumBusyWorkers() > 0; },
                            10000));

    c.setProcessingWithNormalizing (false);
    EXPECT_TRUE (c.isUserBatchRunning());
    ASSERT_TRUE (pumpUntil ([&]
                            { return !c.isUserBatchRunning(); },
                            120000));

    for (auto* job : c.getJobs())
    {
        EXPECT_TRUE (job->hasStateBit (JobState::analyzed)) << job->getJobName();
        EXPECT_FALSE (job->hasStateBit (JobState::incomplete | JobState::scanning | JobState::normalizing))
            << job->getJobName() << " state " << job->getState();
    }

    expectAllReleased();
}

TEST_F (CoreDispatchTest, DestroyingTheCoreDuringABatchJoinsTheWorkers)
{
    // The threads of this process: the Core's workers and integrity check are among them.
    const auto numThreads = []
    { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };

    auto& c = makeCore();
    importTones (2, 60.0, -16.0f);
    const int threadsBeforeTheBatch = numThreads();
    c.setProcessingWithNormalizing (true);
    c.startProcessing (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return c.getNumBusyWorkers() > 0; },
                            10000));
    ASSERT_GT (numThreads(), threadsBeforeTheBatch); // the workers run

    core.reset(); // must not crash, hang or leave a thread using the destroyed Core
    pumpFor (50); // posted calls of the finished workers find no Core

    // Every worker has ended (and the integrity check with them), and the one-minute
    // files were stopped mid-way: no output, no temporary file is left.
    EXPECT_LE (numThreads(), threadsBeforeTheBatch);
    EXPECT_EQ (file ("out").findChildFiles (juce::File::findFiles, true, "*").size(), 0);
}

TEST_F (CoreDispatchTest, AFinishedWatchFolderJobLeavesTheList)
{
    auto& c = makeCore();
    const auto tone = file ("watched.wav");
    ASSERT_TRUE (writeTone (tone, 1.0));
    ASSERT_FALSE (c.importFiles (tone, true, -1, true).isError());
    ASSERT_EQ (c.getNumJobs(), 1);

    c.startProcessing (false);
    EXPECT_TRUE (c.isWatchfolderRunActive());
    EXPECT_TRUE (pumpUntil ([&]
                            { return c.getNumJobs() == 0 && !c.isWatchfolderRunActive(); },
                            20000));
    EXPECT_EQ (c.getNumBusyWorkers(), 0);
}

TEST_F (CoreDispatchTest, PerFileReportsAreWrittenWhileTheWorkerStillHoldsTheJob)
{
    auto& c = makeCore();
    const auto reports = file ("reports");
    reports.createDirectory();
    auto& manager = c.getReportManager();
    manager.setCreateReportPerFile (true);
    manager.setUseReportPerFileCollectionPath (true);
    manager.setReportPerFileCollectionPath (reports);
    importTones (3, 1.0);

    // The clock that dates a report is read on the worker thread while it writes.
    std::atomic<int> reportsDated{0};
    std::atomic<bool> reportOutsideTheRun{false};
    manager.setClock ([&]
                      {
        for (const auto& job : c.getJobList().getSharedJobs())
            if (job->hasStateBit (JobState::writingReport) && ! job->isRunning())
                reportOutsideTheRun = true;

        ++reportsDated;
        return juce::Time::getCurrentTime(); });

    ASSERT_TRUE (runBatch (false));
    EXPECT_GE (reportsDated.load(), 3);
    EXPECT_FALSE (reportOutsideTheRun);
    EXPECT_EQ (reports.findChildFiles (juce::File::findFiles, true, "*.txt").size(), 3);

    for (auto* job : c.getJobs())
        EXPECT_EQ (job->getState(), (int)JobState::analyzed) << "the report marker leaves the state as it was";

    expectAllReleased();
}

// An input rewritten with another rate, channel layout or bit depth after it was normalised
// is described and measured afresh by its worker and normalised again as it is now.
TEST_F (CoreDispatchTest, AnInputChangedSinceItsRunIsDescribedAgainAndNormalised)
{
    struct Change
    {
        const char* name;
        double sampleRate;
        int channelMask;
        int bitsPerSample;
    };

    const Change changes[] = {
        {"rate", 44100.0, 3, 24},
        {"channels", 48000.0, 0x3f, 24}, // 5.1
        {"mono", 48000.0, 1, 24},
        {"bits", 48000.0, 3, 16},
        {"all", 96000.0, 1, 16},
    };

    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    for (const auto& change : changes)
    {
        ASSERT_TRUE (writeTone (file (juce::String (change.name) + ".wav"), 2.0, -30.0f));
        import (file (juce::String (change.name) + ".wav"));
    }

    ASSERT_TRUE (runBatch (true));

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        const auto input = file (juce::String (change.name) + ".wav");
        auto* job = c.getJobList().getJobByInputFile (input);
        ASSERT_NE (job, nullptr);
        ASSERT_TRUE (job->hasStateBit (JobState::normalized));

        // Replaced in one rename: the integrity check must never see the input missing.
        const auto newTake = file (juce::String (change.name) + "-new.wav");
        ASSERT_TRUE (WorkerFixtures::writeWav (newTake, change.channelMask, change.sampleRate, change.bitsPerSample,
                                               (juce::int64) (3.0 * change.sampleRate),
                                               WorkerFixtures::sine (change.sampleRate, 997.0, -32.0f)));
        ASSERT_TRUE (newTake.replaceFileIn (input));
        job->setInputModified (true); // as the integrity check marks it
    }

    ASSERT_TRUE (runBatch (true));

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        auto* job = c.getJobList().getJobByInputFile (file (juce::String (change.name) + ".wav"));
        ASSERT_NE (job, nullptr);
        EXPECT_FALSE (job->hasErrorsOccured());
        EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalized);

        const auto info = job->getStreamInfo();
        EXPECT_EQ (info.sampleRate, change.sampleRate);
        EXPECT_EQ (info.wavMultiChannelMask & 0x3ffff, change.channelMask);
        EXPECT_EQ (info.lengthInSamples, (juce::int64) (3.0 * change.sampleRate));

        const auto output = WorkerFixtures::readBack (juce::File (job->getOutputFile()));
        EXPECT_EQ (output.sampleRate, change.sampleRate);
        EXPECT_EQ (output.channelMask & 0x3ffff, change.channelMask);
        EXPECT_EQ (output.bitsPerSample, change.bitsPerSample);
        EXPECT_EQ (output.lengthInSamples, info.lengthInSamples);
        EXPECT_TRUE (job->isOutputCompliant());
    }
}

// One worker and jobs that fail at once: the worker hands its job back while the dispatcher
// runs. A dispatch that found the worker still busy must not end the run when the worker
// comes free just after, with jobs of the run still waiting. The test drives the tick
// itself, back to back, so that nearly every job's end falls inside one of its dispatches.
TEST_F (CoreDispatchTest, OneWorkerNeverEndsARunWhileAJobWaits)
{
    auto& c = makeCore();
    c.setNumOfWorkersAreRestricted (true);
    c.setNumParallelWorkers (1);

    // Audio at import, text by the time a worker opens them: each job fails in its worker.
    const auto inputs = importTones (8, 0.1);

    for (const auto& input : inputs)
        ASSERT_TRUE (input.replaceWithText ("not audio any more"));

    constexpr int numBatches = 100;

    for (int batch = 0; batch < numBatches; ++batch)
    {
        SCOPED_TRACE (batch);
        ASSERT_TRUE (c.resetJobStates());
        c.startProcessing (true);
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (c.isUserBatchRunning() && juce::Time::getMillisecondCounter() < deadline)
            c.timerCallback();

        ASSERT_FALSE (c.isUserBatchRunning());

        for (auto* job : c.getJobs())
            ASSERT_TRUE (job->hasErrorsOccured()) << job->getJobName() << " was not processed, state " << job->getState();

        // The workers' notices and early ticks of this batch.
        ASSERT_TRUE (test_support::deliverPosted (5000));
    }

    expectAllReleased();
}
