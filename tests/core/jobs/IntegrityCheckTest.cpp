// The integrity thread: missing, restored and modified inputs, and the jobs it must leave
// alone (during a run, while a worker holds them).

#include "core/jobs/IntegrityCheck.h"
#include "core/support/CoreFixtures.h"
#include "support/CapturedLog.h"

using namespace CoreFixtures;

class CoreIntegrityCheckTest : public CoreTestBase
{
protected:
    ProcessingJob& importTone (const juce::String& name)
    {
        EXPECT_TRUE (writeTone (file (name), 0.5));
        import (file (name));
        return *core->getJobList().getJobByInputFile (file (name));
    }

    /** Makes the job look measured: a record of its input files as they are now. */
    static void recordInputs (ProcessingJob& job)
    {
        job.setAnalyzeBill (AnalyzeBill::makeFor (job.getInputFiles()));
        job.setState (JobState::analyzed);
    }

    static void touch (const juce::File& f)
    {
        ASSERT_TRUE (f.setLastModificationTime (f.getLastModificationTime() + juce::RelativeTime::seconds (10)));
    }

    // The thread looks every 2 s in the program; here every 20 ms, so that a change is seen
    // at once. The waits stay bounded by the program's interval: one interval plus one pass.
    CoreIntegrityCheckTest() { IntegrityCheck::setIntervalMs (testIntervalMs); }
    ~CoreIntegrityCheckTest() override
    {
        IntegrityCheck::setIntervalMs (IntegrityCheck::intervalMs);
        IntegrityCheck::setJobsPerPass (IntegrityCheck::jobsPerPass);
    }

    static constexpr int testIntervalMs = 20;
    static constexpr int noticeTimeoutMs = 2 * IntegrityCheck::intervalMs + 1000;
};

TEST_F (CoreIntegrityCheckTest, ADeletedInputIsNoticedAndARestoredOneToo)
{
    makeCore();
    auto& job = importTone ("take.wav");
    RecordingListener listener (*core);
    core->addListener (&listener);
    const auto backup = file ("backup.wav");
    ASSERT_TRUE (file ("take.wav").copyFileTo (backup));

    ASSERT_TRUE (file ("take.wav").deleteFile());
    EXPECT_TRUE (pumpUntil ([&]
                            { return !job.isInputPresent(); },
                            noticeTimeoutMs));
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.count (Core::jobStatesChanged) > 0; },
                            1000));

    ASSERT_TRUE (backup.copyFileTo (file ("take.wav")));
    EXPECT_TRUE (pumpUntil ([&]
                            { return job.isInputPresent(); },
                            noticeTimeoutMs));
    core->removeListener (&listener);
}

TEST_F (CoreIntegrityCheckTest, ATouchedInputOfAMeasuredJobIsMarkedModified)
{
    makeCore();
    auto& job = importTone ("take.wav");
    recordInputs (job);

    touch (file ("take.wav"));
    EXPECT_TRUE (pumpUntil ([&]
                            { return job.hasStateBit (JobState::inputModified); },
                            noticeTimeoutMs));
    EXPECT_TRUE (job.isInputPresent());
    EXPECT_TRUE (job.hasStateBit (JobState::analyzed)) << "only the flag changes";
}

// A modified input is probed again before it is measured again: the new length and level
// are what the second scan reports, not the old file's.
TEST_F (CoreIntegrityCheckTest, AModifiedInputIsMeasuredAsItIsNow)
{
    makeCore();
    const auto take = file ("take.wav");
    ASSERT_TRUE (writeTone (take, 2.0, -20.0f));
    import (take);
    auto* job = core->getJobList().getJobByInputFile (take);
    ASSERT_NE (job, nullptr);
    ASSERT_TRUE (runBatch (false));
    ASSERT_TRUE (job->hasStateBit (JobState::analyzed));
    const float firstLoudness = job->getResults (false).getIntegratedLoudness();

    // The new take replaces the old one in a single rename, as an editor saves it. Written in
    // place, the file would be missing for a moment, and a job whose input comes back
    // modified after it was missing stays "not present" until it is reset.
    const auto newTake = file ("new-take.wav");
    ASSERT_TRUE (writeTone (newTake, 4.0, -30.0f));
    touch (newTake); // a later time than the record, whatever the clock's resolution
    ASSERT_TRUE (newTake.replaceFileIn (take));
    ASSERT_TRUE (pumpUntil ([&]
                            { return job->hasStateBit (JobState::inputModified); },
                            noticeTimeoutMs));
    ASSERT_TRUE (runBatch (false));

    EXPECT_EQ (job->getStreamInfo().lengthInSamples, 4 * 48000);
    EXPECT_NEAR (job->getResults (false).getIntegratedLoudness(), firstLoudness - 10.0f, 0.1f);
    EXPECT_TRUE (job->hasStateBit (JobState::analyzed));
    EXPECT_FALSE (job->hasStateBit (JobState::inputModified));
}

TEST_F (CoreIntegrityCheckTest, PassesFollowTheRecordOfTheInputs)
{
    makeCore (false);
    IntegrityCheck check (*core); // not started: each pass is run by the test

    struct Case
    {
        const char* name;
        bool measured;    // has a record of its inputs
        bool remove;      // input deleted before the pass
        bool touchBefore; // input modified before the pass
        bool expectPresent;
        bool expectModified;
    };

    const Case cases[] = {
        {"plain.wav", false, false, false, true, false},
        {"gone.wav", false, true, false, false, false},
        {"touched-unmeasured.wav", false, false, true, true, false}, // without a record only existence counts
        {"touched.wav", true, false, true, true, true},
        {"gone-measured.wav", true, true, false, false, false},
    };

    for (const auto& testCase : cases)
    {
        auto& job = importTone (testCase.name);

        if (testCase.measured)
            recordInputs (job);

        if (testCase.touchBefore)
            touch (file (testCase.name));

        if (testCase.remove)
        {
            ASSERT_TRUE (file (testCase.name).deleteFile());
        }
    }

    check.checkJobs();

    for (const auto& testCase : cases)
    {
        auto* job = core->getJobList().getJobByInputFile (file (testCase.name));
        ASSERT_NE (job, nullptr);
        EXPECT_EQ (job->isInputPresent(), testCase.expectPresent) << testCase.name;
        EXPECT_EQ (job->hasStateBit (JobState::inputModified), testCase.expectModified) << testCase.name;
    }
}

TEST_F (CoreIntegrityCheckTest, EachPassLooksAtASliceAndARoundReachesEveryJob)
{
    makeCore (false);
    IntegrityCheck::setJobsPerPass (2);
    IntegrityCheck check (*core);
    juce::StringArray names;

    for (int i = 0; i < 7; ++i)
    {
        names.add ("t" + juce::String (i) + ".wav");
        importTone (names[i]);
    }

    // Removed jobs leave their ids empty: a slice passes over them.
    for (const auto* name : {"t1.wav", "t2.wav"})
    {
        core->removeJob (core->getJobList().getJobByInputFile (file (name))->getJobId());
        names.removeString (name);
    }

    for (const auto& name : names)
        ASSERT_TRUE (file (name).deleteFile());

    const auto numMissing = [&]
    {
        int missing = 0;
        core->getJobList().forEachJob ([&missing] (const ProcessingJob& job)
                                       { missing += job.isInputPresent() ? 0 : 1; });
        return missing;
    };

    for (int expected : {2, 4, 5, 5})
    {
        check.checkJobs();
        EXPECT_EQ (numMissing(), expected);
    }
}

TEST_F (CoreIntegrityCheckTest, AFileBackModifiedAfterBeingMissingStaysMissing)
{
    makeCore (false);
    IntegrityCheck check (*core);
    auto& job = importTone ("take.wav");
    recordInputs (job);
    const auto backup = file ("backup.wav");
    ASSERT_TRUE (file ("take.wav").moveFileTo (backup));

    check.checkJobs();
    EXPECT_FALSE (job.isInputPresent());

    ASSERT_TRUE (backup.moveFileTo (file ("take.wav")));
    touch (file ("take.wav"));
    check.checkJobs();
    EXPECT_FALSE (job.isInputPresent()) << "kept clear until the job is reset";
    EXPECT_TRUE (job.hasStateBit (JobState::inputModified));
}

TEST_F (CoreIntegrityCheckTest, NothingIsTouchedDuringARunOrWhileAWorkerHoldsTheJob)
{
    makeCore (false); // no tick: the run below dispatches nothing
    IntegrityCheck check (*core);
    auto& idle = importTone ("idle.wav");
    auto& held = importTone ("held.wav");
    held.setRunning (true);
    ASSERT_TRUE (file ("idle.wav").deleteFile());
    ASSERT_TRUE (file ("held.wav").deleteFile());

    core->startProcessing (true);
    check.checkJobs();
    EXPECT_TRUE (idle.isInputPresent());
    EXPECT_TRUE (held.isInputPresent());

    core->stopProcessing (true);
    check.checkJobs();
    EXPECT_FALSE (idle.isInputPresent());
    EXPECT_TRUE (held.isInputPresent()) << "a running job is only logged";
    held.setRunning (false);
}

TEST_F (CoreIntegrityCheckTest, RemovingJobsWhileTheThreadRunsIsSafe)
{
    makeCore();

    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 8; ++i)
            importTone ("t" + juce::String (round) + "_" + juce::String (i) + ".wav");

        // Removed one by one while the integrity thread may be in a pass.
        for (auto* job : core->getJobs())
        {
            core->removeJob (job->getJobId());
            pumpFor (1);
        }
    }

    EXPECT_TRUE (pumpUntil ([&]
                            { return (core->getProcessingFlags() & Core::removalPending) == 0; },
                            3000));
    EXPECT_EQ (core->getNumJobs(), 0);
}

// A name holding line ends and U+202E is logged escaped: it adds no line and reads in order.
TEST_F (CoreIntegrityCheckTest, ARunningJobIsLoggedWithItsNameEscaped)
{
    test_support::CapturedLog log;
    makeCore (false);
    const juce::String name (juce::CharPointer_UTF8 ("held\nFile is locked. other.wav\n\xe2\x80\xae"
                                                     "vaw.wav"));
    auto& held = importTone (name);
    held.setRunning (true);
    IntegrityCheck (*core).checkJobs();
    held.setRunning (false);
    core.reset(); // its threads end before the log goes

    const auto lines = log.linesWith ("File is locked.");
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], "File is locked. held\\nFile is locked. other.wav\\n\\u202Evaw.wav");
}
