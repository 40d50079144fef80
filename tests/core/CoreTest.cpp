// The Core's settings, change codes, processing control, time estimate and job list
// operations. Runs of real files are in CoreDispatchTest.

#include "core/support/CoreFixtures.h"

using namespace CoreFixtures;

namespace
{
/** A root module that counts the saves a change would cause. */
class CountingRoot : public InternalStateModul
{
public:
    CountingRoot()
        : InternalStateModul ("Root")
    {
    }
    void stateChanged (const juce::String&) override { ++saves; }
    void restoreState (const juce::XmlElement&) override {}
    void storeState (juce::XmlElement&) override {}
    int saves = 0;
};

// The path names a folder that does not exist, so these jobs exercise the list, the states and the
// queue without any audio to read. The caller owns the result until it is moved into addJob, and
// tests that need the job later keep a raw pointer or look it up by id.
std::unique_ptr<ProcessingJob> missingInputJob (const juce::String& name)
{
    return JobFixtures::makeJob ("/nonexistent-sonorell/" + name, JobFixtures::makeStreamInfo (3));
}

/** Waits (running the message loop) until the wall clock has moved on by ms, so that an
    open time span has a measurable length. */
void letTimePass (int ms)
{
    // The span is measured on the wall clock instead of by counting loop turns. The result of
    // pumpUntil is dropped, so a wait that ran out would show only in the checks that follow it.
    const auto start = juce::Time::currentTimeMillis();
    pumpUntil ([&]
               { return juce::Time::currentTimeMillis() - start >= ms; });
}
} // namespace

// Adds nothing to the base. It only gives these tests their own suite name.
class CoreTest : public CoreTestBase
{
};

//==============================================================================
TEST_F (CoreTest, FreshCoreStoresItsStartSettings)
{
    auto& c = makeCore (false);
    juce::XmlElement element ("Core");
    c.storeState (element);

    // Compared as a number because it depends on the machine. The attributes below are compared as
    // text, which also pins the form "0" or "1" in which a switch is stored.
    EXPECT_EQ (element.getIntAttribute ("numParallelWorkers"), c.getNumCpus());
    EXPECT_EQ (element.getStringAttribute ("isProcessingWithNormalizing"), "0");
    EXPECT_EQ (element.getStringAttribute ("detectMultiMonoFiles"), "1");
    EXPECT_EQ (element.getStringAttribute ("openSummaryWhenProcessingHasFinished"), "1");
    EXPECT_EQ (element.getStringAttribute ("disableSavingCompliantsOnScan"), "0");
    EXPECT_EQ (element.getStringAttribute ("numOfWorkersAreRestricted"), "0");
    EXPECT_EQ (element.getStringAttribute ("watchfolderEnabled"), "0");

    // Attribute order is part of the stored file.
    const juce::StringArray expectedOrder{"numParallelWorkers", "isProcessingWithNormalizing", "detectMultiMonoFiles",
                                          "openSummaryWhenProcessingHasFinished", "disableSavingCompliantsOnScan",
                                          "numOfWorkersAreRestricted", "watchfolderEnabled"};

    // The position is checked as well as the presence: getAttributeName gives an empty string past
    // the last attribute, so one that is missing fails here too.
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (element.getAttributeName (i), expectedOrder[i]);
}

TEST_F (CoreTest, MissingAttributesRestoreTheirOwnDefaults)
{
    auto& c = makeCore (false);
    // These three are moved away from the values expected after the restore, so that a restore
    // which skipped absent attributes would be noticed. With a single CPU the worker count cannot
    // differ.
    c.setNumParallelWorkers (1);
    c.setProcessingWithNormalizing (true);
    c.setNumOfWorkersAreRestricted (true);

    c.restoreState (juce::XmlElement ("Core"));

    EXPECT_EQ (c.getNumParallelWorkers(), c.getNumCpus());
    EXPECT_FALSE (c.isProcessingWithNormalizing());
    // The value for an absent attribute is not the value of a fresh Core. A new Core stores "1"
    // for this switch and for the summary switch and "0" for disableSavingCompliantsOnScan, while
    // an element without them restores false, false and true. Making the two sets of defaults
    // equal would break this test or the one above.
    EXPECT_FALSE (c.getDetectMultiMonoFiles());
    EXPECT_FALSE (c.getOpenSummaryWhenProcessingHasFinished());
    EXPECT_TRUE (c.getDisableSavingCompliantsOnScan());
    EXPECT_FALSE (c.getNumOfWorkersAreRestricted());
    EXPECT_FALSE (c.isWatchfolderEnabled());
}

TEST_F (CoreTest, StoredSettingsRoundTrip)
{
    auto& c = makeCore (false);
    // Each value set here is the opposite of what a fresh Core stores, apart from the worker count
    // on a machine with one CPU. A setting lost on the way would therefore come back different.
    c.setDetectMultiMonoFiles (false);
    c.setDisableSavingCompliantsOnScan (true);
    c.setNumOfWorkersAreRestricted (true);
    c.setNumParallelWorkers (1);
    c.setProcessingWithNormalizing (true);
    juce::XmlElement element ("Core");
    c.storeState (element);

    // From here on only the element carries the settings. They are restored into another Core and
    // stored again, so both directions are covered by one comparison.
    auto& other = makeCore (false);
    other.restoreState (element);
    juce::XmlElement again ("Core");
    other.storeState (again);

    // The false makes the order of attributes count, so the second element must match the first in
    // sequence as well as in values.
    EXPECT_TRUE (element.isEquivalentTo (&again, false)) << again.toString();
}

TEST_F (CoreTest, WorkerCountIsClampedToOneAndTheCpuCount)
{
    auto& c = makeCore (false);
    const int cpus = c.getNumCpus();

    struct Case
    {
        const char* stored;
        int expected;
    };
    // The upper bound is the CPU count, so the result for 64 depends on the machine: with 8 CPUs
    // it becomes 8, with 128 it stays 64. Zero and negative numbers become 1, which keeps at least
    // one worker.
    const Case cases[] = {{"0", 1}, {"-3", 1}, {"1", 1}, {"64", juce::jmin (64, cpus)}, {"100000", cpus}};

    for (const auto& testCase : cases)
    {
        juce::XmlElement element ("Core");
        element.setAttribute ("numParallelWorkers", testCase.stored);
        c.restoreState (element);
        EXPECT_EQ (c.getNumParallelWorkers(), testCase.expected) << testCase.stored;
        // The setter clamps in the same way as the restore and returns the value that it really
        // took, not the one asked for.
        EXPECT_EQ (c.setNumParallelWorkers (juce::String (testCase.stored).getIntValue()), testCase.expected);
    }
}

TEST_F (CoreTest, RestoringTheModeDoesNotSaveAHalfRestoredTree)
{
    auto& c = makeCore (false);
    CountingRoot root;
    // As the parent, root receives the change reports of the Core, so its counter shows how often
    // a change would have been saved.
    root.addChild (&c);

    juce::XmlElement element ("Core");
    element.setAttribute ("isProcessingWithNormalizing", "1");
    c.restoreState (element);
    EXPECT_TRUE (c.isProcessingWithNormalizing());
    // Restoring must set the mode without reporting a change. A save at this point would write the
    // tree while modules not yet restored still hold their old values.
    EXPECT_EQ (root.saves, 0);

    // A user's switch saves once; switching to the current mode saves nothing.
    c.setProcessingWithNormalizing (false);
    c.setProcessingWithNormalizing (false);
    // The first call switches from true to false and counts one. The second finds the mode already
    // false and must return without a report.
    EXPECT_EQ (root.saves, 1);
    // root is a local of this test while the Core comes from the fixture, so the link is undone
    // before root is destroyed.
    root.removeChild (&c);
}

//==============================================================================
TEST_F (CoreTest, CodeZeroComesAtOnceBeforeTheRunStarts)
{
    auto& c = makeCore (false);
    RecordingListener listener (c);
    c.addListener (&listener);

    c.startProcessing (true);

    // No message loop has run yet, so the code must have been delivered inside startProcessing.
    // The assertion also guards the access to element 0 in the next check.
    ASSERT_EQ (listener.codes, std::vector<int> ({Core::processingStarted}));
    // The listener recorded the running state at the moment of the call: the batch was not yet
    // marked as running then, though it is once startProcessing has returned.
    EXPECT_FALSE (listener.runningAtCode[0]);
    EXPECT_TRUE (c.isUserBatchRunning());

    // Unlike the start code, this one is waited for with the message loop running.
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.count (Core::processingStateChanged) > 0; }));
    c.stopProcessing (true);
    c.removeListener (&listener);
}

TEST_F (CoreTest, AsynchronousCodesArriveLaterAndOncePerBurst)
{
    auto& c = makeCore (false);
    RecordingListener listener (c);
    c.addListener (&listener);

    // Each code is requested three times before the loop runs. Nothing may arrive during the
    // calls, and the three requests must then merge into one delivery.
    for (int code : {2, 3, 4})
    {
        listener.clear();

        for (int i = 0; i < 3; ++i)
            c.notifyListeners (code);

        EXPECT_TRUE (listener.codes.empty()) << code;
        pumpFor (50);
        EXPECT_EQ (listener.codes, std::vector<int> ({code})) << code;
    }

    // A synchronous request delivers now and once more from the loop.
    listener.clear();
    // The false asks for delivery inside the call. It does not replace the delayed one, so a
    // listener sees the code twice and must cope with the repeat.
    c.notifyListeners (Core::jobStatesChanged, false);
    EXPECT_EQ (listener.codes, std::vector<int> ({Core::jobStatesChanged}));
    pumpFor (50);
    EXPECT_EQ (listener.count (Core::jobStatesChanged), 2);

    // Unused codes go nowhere.
    listener.clear();
    c.notifyListeners (1);
    c.notifyListeners (7);
    pumpFor (50);
    EXPECT_TRUE (listener.codes.empty());
    c.removeListener (&listener);
}

TEST_F (CoreTest, ListenersMayRemoveThemselvesWhileBeingCalled)
{
    auto& c = makeCore (false);
    RecordingListener first (c), second (c);
    c.addListener (&first);
    c.addListener (&second);
    c.addListener (&second); // no duplicate
    // second leaves the list in the middle of a round of calls. The round must survive this and
    // still reach first, and the next round must no longer call second.
    second.onChange = [&] (int)
    { c.removeListener (&second); };

    c.notifyListeners (Core::processingStarted);
    c.notifyListeners (Core::processingStarted);

    EXPECT_EQ (first.count (Core::processingStarted), 2);
    // One call in the first round and none in the second. This also covers the double addListener
    // above, since a second entry would have meant a further call.
    EXPECT_EQ (second.count (Core::processingStarted), 1);
    // second has already removed itself, so only first is still registered. Both are locals and
    // must be off the list before they are destroyed.
    c.removeListener (&first);
}

//==============================================================================
TEST_F (CoreTest, ABatchWithNothingToDoEndsOnTheNextTick)
{
    auto& c = makeCore();
    RecordingListener listener (c);
    c.addListener (&listener);

    c.startProcessing (true);
    // Even with an empty job list the batch counts as running when startProcessing returns. It
    // ends later, from the message loop, so callers cannot expect the end within the call.
    EXPECT_TRUE (c.isUserBatchRunning());
    EXPECT_TRUE (pumpUntil ([&]
                            { return !c.isUserBatchRunning(); },
                            2000));
    EXPECT_GE (listener.count (Core::processingStarted), 1);
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.count (Core::processingStateChanged) > 0; }));

    // The closed span stays: elapsed time no longer grows.
    const float elapsed = c.getElapsedProcessingSeconds();
    letTimePass (20);
    EXPECT_FLOAT_EQ (c.getElapsedProcessingSeconds(), elapsed);
    c.removeListener (&listener);
}

TEST_F (CoreTest, RestartingQueuesEachJobOnceAndKeepsBothSpans)
{
    // In this test the queued jobs are not taken up while the loop runs: all three are still
    // counted after the first wait. This makes the queue lengths below exact.
    auto& c = makeCore (false);

    for (auto name : {"a.wav", "b.wav", "c.wav"})
        c.addJob (missingInputJob (name), false);

    c.startProcessing (true);
    letTimePass (15);
    c.startProcessing (true);
    // Three and not six: the second start must not queue again what is already waiting.
    EXPECT_EQ (c.getNumQueuedJobs(), 3);

    letTimePass (15);
    c.stopProcessing (true);
    EXPECT_EQ (c.getNumQueuedJobs(), 0);
    EXPECT_FALSE (c.isProcessingActive());

    // Both spans count: at least the 30 ms waited in them.
    EXPECT_GE (c.getElapsedProcessingSeconds(), 0.030f);
}

TEST_F (CoreTest, StoppingOneKindOfRunKeepsTheOthersJobsQueued)
{
    auto& c = makeCore (false);
    c.addJob (missingInputJob ("user.wav"), false);
    auto watchJob = missingInputJob ("watch.wav");
    // This flag decides which run takes the job. The user batch takes the first job and the watch
    // folder run this one, so each start adds one to the queue.
    watchJob->setWatchFolderJob (true);
    c.addJob (std::move (watchJob), false);

    c.startProcessing (true);
    c.startProcessing (false);
    EXPECT_EQ (c.getNumQueuedJobs(), 2);

    // Both kinds of run share the queue, so a stop has to pick out the jobs of its own kind.
    // Emptying the whole queue would leave the watch folder run active with nothing to do.
    c.stopProcessing (true);
    EXPECT_EQ (c.getNumQueuedJobs(), 1);
    EXPECT_TRUE (c.isWatchfolderRunActive());
    EXPECT_FALSE (c.isUserBatchRunning());

    c.stopProcessing (false);
    EXPECT_EQ (c.getNumQueuedJobs(), 0);
}

TEST_F (CoreTest, TimeEstimateExtrapolatesTheProgress)
{
    struct Case
    {
        bool normalize;
        float scanProgress;
        int passIndex;
        float normalizeProgress;
        double expectedTotalOverElapsed; // total work / done work
    };

    // Work is counted in units: one for the scan and, in normalise mode, one for each pass. At
    // pass index 3 with half of that pass done, the total is 1 + 3 = 4 and the done part is 1 + 2
    // + 0.5 = 3.5. Index 0 still counts as one pass, giving 2 / 1.5.
    const Case cases[] = {
        {false, 0.5f, 0, 0.0f, 2.0},
        {false, 0.25f, 0, 0.0f, 4.0},
        {true, 1.0f, 0, 0.5f, 2.0 / 1.5},
        {true, 1.0f, 3, 0.5f, 4.0 / 3.5}, // two finished passes count as done work
    };

    for (const auto& testCase : cases)
    {
        auto& c = makeCore (false);
        c.setProcessingWithNormalizing (testCase.normalize);
        auto job = missingInputJob ("a.wav");
        // Moving the unique_ptr hands over ownership but leaves the job at its address, so this
        // pointer stays usable while the Core keeps the job.
        auto* raw = job.get();
        c.addJob (std::move (job), false);

        c.startProcessing (true);
        c.updateTimeEstimate();
        // -1 stands for "no estimate". With no work done there is nothing to extrapolate from, and
        // a ratio would divide by zero.
        EXPECT_FLOAT_EQ (c.getEstimatedProcessingSeconds(), -1.0f) << "no progress yet";

        raw->setScanProgress (testCase.scanProgress);
        raw->setPassIndex (testCase.passIndex);
        raw->setNormalizeProgress (testCase.normalizeProgress);
        letTimePass (40);

        // The estimate uses the elapsed time of its own moment, which lies between these two.
        const double elapsedBefore = c.getElapsedProcessingSeconds();
        // The estimate is the whole duration and not the time left: a scan at 0.25 after 40 ms
        // gives about 160 ms. The clock keeps running, so the result is checked against a range
        // and not one value.
        c.updateTimeEstimate();
        const double elapsedAfter = c.getElapsedProcessingSeconds();
        const double estimate = c.getEstimatedProcessingSeconds();
        const double ratio = testCase.expectedTotalOverElapsed;

        // 1e-4 relative: the sums and the result are single precision.
        EXPECT_GE (estimate, ratio * elapsedBefore * (1.0 - 1e-4)) << testCase.normalize << " " << testCase.passIndex;
        EXPECT_LE (estimate, ratio * elapsedAfter * (1.0 + 1e-4)) << testCase.normalize << " " << testCase.passIndex;

        c.stopProcessing (true);
        // The elapsed time of the closed span is still there, but without queued jobs the estimate
        // must go back to -1 and not keep its last value.
        c.updateTimeEstimate();
        EXPECT_FLOAT_EQ (c.getEstimatedProcessingSeconds(), -1.0f) << "nothing queued";
    }
}

TEST_F (CoreTest, ModeSwitchRestartsARunningBatchInTheNewMode)
{
    auto& c = makeCore (false);
    RecordingListener listener (c);
    c.addListener (&listener);

    auto analysed = missingInputJob ("analysed.wav");
    // An analysed job is finished for scan mode but still has its normalising ahead. It is what
    // makes the queue lengths of the two modes differ below.
    analysed->setState (JobState::analyzed);
    c.addJob (std::move (analysed), false);
    c.addJob (missingInputJob ("new.wav"), false);

    c.setProcessingWithNormalizing (false);
    EXPECT_TRUE (listener.codes.empty()) << "unchanged mode sends nothing";
    pumpFor (30);
    EXPECT_TRUE (listener.codes.empty());

    c.startProcessing (true);
    EXPECT_EQ (c.getNumQueuedJobs(), 1); // scan mode: only the new job
    // Drops the code of the manual start, so that the one counted below can only come from the
    // mode switch.
    listener.clear();

    c.setProcessingWithNormalizing (true);
    EXPECT_EQ (listener.count (Core::processingStarted), 1);
    EXPECT_TRUE (c.isUserBatchRunning());
    EXPECT_EQ (c.getNumQueuedJobs(), 2); // normalise mode also takes the analysed job
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.count (Core::processingStateChanged) > 0; }));

    c.stopProcessing (true);
    c.removeListener (&listener);
}

//==============================================================================
TEST_F (CoreTest, AddRemoveAndResetJobs)
{
    auto& c = makeCore();
    RecordingListener listener (c);
    c.addListener (&listener);

    // A null job is refused with -1 and takes no id, which is why the next job still gets 0.
    EXPECT_EQ (c.addJob (nullptr, true), -1);
    EXPECT_EQ (c.addJob (missingInputJob ("a.wav"), true), 0);
    EXPECT_EQ (c.addJob (missingInputJob ("b.wav"), false), 1);
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.count (Core::jobListChanged) == 1; }));

    EXPECT_FALSE (c.removeJob (42));
    // Removing id 0 leaves b.wav at id 1. An id is not a position in the list: b.wav is still
    // found under 1 further down, although it is then the older of the two jobs.
    EXPECT_TRUE (c.removeJob (0));
    EXPECT_EQ (c.getNumJobs(), 1);
    EXPECT_EQ (c.addJob (missingInputJob ("c.wav"), false), 0) << "the lowest free id is reused";
    // removeJob returns before the removal is wholly finished. The pending flag clears only as the
    // message loop runs, so the test waits for it before going on.
    EXPECT_TRUE (pumpUntil ([&]
                            { return (c.getProcessingFlags() & Core::removalPending) == 0; },
                            2000));

    auto* b = c.getJobById (1);
    ASSERT_NE (b, nullptr);
    b->setState (JobState::analyzed);
    b->setErrorsOccured();

    c.startProcessing (true);
    // The loop has not run since the start, so the batch cannot have ended by itself and the
    // refusal is certain to be tested. A refused reset must leave the states untouched.
    EXPECT_FALSE (c.resetJobStates()) << "refused during a user batch";
    EXPECT_EQ (b->getState(), (int)JobState::analyzed);
    c.stopProcessing (true);

    // The same call is accepted once the batch is stopped. It clears the error mark as well as the
    // state bits, as the two are kept apart.
    EXPECT_TRUE (c.resetJobStates());
    EXPECT_EQ (b->getState(), 0);
    EXPECT_FALSE (b->hasErrorsOccured());
    c.removeListener (&listener);
}

TEST_F (CoreTest, RemovingAProcessedJobWhileIdleForgetsTheElapsedTime)
{
    auto& c = makeCore (false);
    const int id = c.addJob (missingInputJob ("a.wav"), false);
    c.startProcessing (true);
    letTimePass (15);
    c.stopProcessing (true);
    ASSERT_GT (c.getElapsedProcessingSeconds(), 0.0f);

    // No worker has touched this job, so the state is set by hand to make it count as processed.
    // The stop above comes first because the elapsed time is to be forgotten only while idle.
    c.getJobById (id)->setState (JobState::analyzed);
    EXPECT_TRUE (c.removeJob (id));
    EXPECT_FLOAT_EQ (c.getElapsedProcessingSeconds(), 0.0f);
}

TEST_F (CoreTest, ProfileChangeResetsOnlyJobsMeasuredWithOtherValues)
{
    auto& c = makeCore();
    auto& settings = c.getDSPSettings();
    ASSERT_TRUE (settings.setCurrentProfile ("EBU R128 (2011)"));

    auto measured = missingInputJob ("measured.wav");
    // The copy records the values the job was measured with. A later profile change is judged
    // against it, which is why selecting the same profile again resets nothing.
    measured->setProfile (settings.cloneCurrentProfile());
    measured->setState (JobState::analyzed);
    auto* measuredJob = measured.get();

    auto unprocessed = missingInputJob ("new.wav");
    auto* unprocessedJob = unprocessed.get();

    auto running = missingInputJob ("running.wav");
    running->setProfile (settings.cloneCurrentProfile());
    running->setState (JobState::analyzed);
    running->setRunning (true);
    auto* runningJob = running.get();

    // A stopped run rolled this one back to state 0; it kept its failure.
    auto rolledBack = missingInputJob ("rolled-back.wav");
    rolledBack->setProfile (settings.cloneCurrentProfile());
    // The state alone would not tell that this job has anything to reset, as it is already 0. Only
    // the profile it holds and the error mark do.
    rolledBack->setErrorsOccured();
    auto* rolledBackJob = rolledBack.get();

    c.addJob (std::move (measured), false);
    c.addJob (std::move (unprocessed), false);
    c.addJob (std::move (running), false);
    c.addJob (std::move (rolledBack), false);

    RecordingListener listener (c);
    c.addListener (&listener);

    // Selecting the same profile again changes no values: nothing is reset.
    ASSERT_TRUE (settings.setCurrentProfile ("EBU R128 (2011)"));
    // The profile change is handled through the message loop. Checking before this code has
    // arrived could pass simply because nothing had happened yet.
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.count (Core::processingStateChanged) > 0; }));
    EXPECT_EQ (measuredJob->getState(), (int)JobState::analyzed);
    EXPECT_TRUE (rolledBackJob->hasErrorsOccured());

    listener.clear();
    ASSERT_TRUE (settings.setCurrentProfile ("ATSC 85"));
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.count (Core::processingStateChanged) > 0; }));
    EXPECT_EQ (measuredJob->getState(), 0);
    EXPECT_EQ (unprocessedJob->getState(), 0);
    EXPECT_EQ (runningJob->getState(), (int)JobState::analyzed) << "a running job is left alone";
    EXPECT_FALSE (rolledBackJob->hasErrorsOccured()) << "a failure goes with the results it was measured with";
    EXPECT_GE (listener.count (Core::jobStatesChanged), 1);

    // The running mark was set by hand, so it is also taken back by hand before the test ends.
    runningJob->setRunning (false);
    c.removeListener (&listener);
}

TEST_F (CoreTest, SummaryCountsJobsByState)
{
    auto& c = makeCore (false);

    struct Case
    {
        int state;
        bool normalizeMode;
    };
    // Three cases hold the analysed bit and one the normalised bit. The third is analysed but in
    // normalise mode, so it still has work ahead and is not counted as processed; the second and
    // the fourth are.
    const Case cases[] = {{0, false},
                          {JobState::analyzed, false},
                          {JobState::analyzed, true},
                          {JobState::analyzed | JobState::normalized, true}};

    for (const auto& testCase : cases)
    {
        // The current number of jobs goes into the name, so the four paths differ. Each job has
        // 96000 samples at 48000 Hz, which is 2 seconds, and four of them give the 8 seconds
        // expected below.
        auto job = JobFixtures::makeJob ("/nonexistent-sonorell/x" + juce::String (c.getNumJobs()) + ".wav",
                                         JobFixtures::makeStreamInfo (3, 48000.0, 96000));
        job->setState (testCase.state);
        job->setNormalizeMode (testCase.normalizeMode);
        c.addJob (std::move (job), false);
    }

    const auto summary = c.getJobListSummary();
    EXPECT_EQ (summary.numJobs, 4);
    EXPECT_EQ (summary.numAnalysed, 3);
    EXPECT_EQ (summary.numNormalised, 1);
    EXPECT_EQ (summary.numProcessed, 2); // analysed in scan mode, normalised in normalise mode
    EXPECT_FLOAT_EQ (summary.totalAudioSeconds, 8.0f);
}

// Jobs prepared one after the other work on the profile as it is at their preparation:
// a value edited in between (in place, as the profile editor does) reaches the next job
// and leaves the earlier job's copy as it was.
TEST_F (CoreTest, PreparedJobsTakeTheProfileAsItIsAtTheirPreparation)
{
    auto& c = makeCore (false);
    auto& settings = c.getDSPSettings();
    ASSERT_TRUE (settings.setCurrentProfile ("EBU R128 (2011)"));

    // Reads the value from the profile held by the job, not from the settings, so it shows what
    // the job would work with.
    const auto integratedOf = [] (const ProcessingJob& job)
    { return job.getProfile()->getValue (ProcessingValueNames::integratedLoudness)->getValue().getValue(); };

    struct Step
    {
        const char* name;
        float integratedBefore; // set before the job is prepared; NaN: left as it is
        float expected;
    };

    const Step steps[] = {
        {"first.wav", std::numeric_limits<float>::quiet_NaN(), -23.0f},
        {"same.wav", std::numeric_limits<float>::quiet_NaN(), -23.0f},
        {"edited.wav", -18.0f, -18.0f},
        {"back.wav", -23.0f, -23.0f},
    };

    std::vector<std::pair<ProcessingJob*, float>> prepared;

    for (const auto& step : steps)
    {
        if (!std::isnan (step.integratedBefore))
        {
            // The current profile is edited in place, so the settings lock is held for the write.
            // It is released at the end of this block, before the job is prepared.
            const juce::ScopedLock lock (settings.getLock());
            settings.getCurrentProfile()->getValue (ProcessingValueNames::integratedLoudness)->getValue().setValue (step.integratedBefore);
        }

        auto job = missingInputJob (step.name);
        auto* raw = job.get();
        c.addJob (std::move (job), false);
        c.prepareJob (*raw);
        ASSERT_NE (raw->getProfile(), nullptr) << step.name;
        // Editing a value does not rename the profile, so the name alone cannot tell two jobs with
        // different targets apart.
        EXPECT_EQ (raw->getProfile()->getName(), "EBU R128 (2011)") << step.name;
        prepared.emplace_back (raw, step.expected);
    }

    // Checked only after the last edit. If the jobs shared one profile, edited.wav would now read
    // -23 from the final step instead of its own -18.
    for (const auto& [job, expected] : prepared)
        EXPECT_FLOAT_EQ (integratedOf (*job), expected) << job->getJobName();
}
