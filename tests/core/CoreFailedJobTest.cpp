// Jobs that fail through the Core: a job whose output is not in place ends as a failed job,
// keeps its failure through later batches, says why in the summary, and is processed again
// after a change of the current profile or a reset of the job states. Reports that cannot be
// written are told, while their jobs keep their audio.

#include "bench/sonorell-bench/JobLine.h"
#include "core/jobs/IntegrityCheck.h"
#include "core/reports/JobReport.h"
#include "core/support/CoreFixtures.h"

#include <atomic>
#include <vector>

using namespace CoreFixtures;

class CoreFailedJobTest : public CoreTestBase
{
protected:
    /** Makes an initialised Core in normalise mode that writes a summary (and, with
        perFileReports, the per-file reports) into "reports", each summary named one second
        after the last so that several batches in one second keep theirs. */
    Core& makeReportingCore (bool perFileReports = false)
    {
        auto& c = makeCore();
        EXPECT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
        reports.createDirectory();
        auto& manager = c.getReportManager();
        manager.setCreateSummaryReport (true);
        manager.setSummaryReportPath (reports);
        manager.setCreateReportPerFile (perFileReports);
        manager.setUseReportPerFileCollectionPath (true);
        manager.setReportPerFileCollectionPath (reports.getChildFile ("per-file"));
        // Read by the workers too (per-file reports).
        // The local start time is made once: making it converts through the time zone
        // (mktime), whose state several workers writing reports at once would share.
        const auto startMs = juce::Time (2030, 0, 1, 12, 0).toMilliseconds();
        manager.setClock ([this, startMs]
                          { return juce::Time (startMs + 1000 * ++clockTicks); });
        return c;
    }

    /** Output folder whose parent is a regular file: every write into it fails (ENOTDIR),
        also for root. */
    void blockOutput()
    {
        const auto blocker = file ("blocker");
        ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
        ioProvider.setOutputDir (blocker.getChildFile ("out"));
    }

    void unblockOutput() { ioProvider.setOutputDir (file ("out")); }

    /** The text of the last summary written. */
    juce::String lastSummary() const
    {
        auto summaries = reports.findChildFiles (juce::File::findFiles, false, "Sonorell_*_Summary_*.txt");
        summaries.sort();
        return summaries.isEmpty() ? juce::String() : summaries.getLast().loadFileAsString();
    }

    /** The summary entry of the job named: its lines from its number to the empty line
        after it, each with its line feed. */
    static juce::String entryOf (const juce::String& summary, const juce::String& fileName)
    {
        const auto start = summary.indexOf (") file: " + fileName + "\n");

        if (start < 0)
            return {};

        const auto lineStart = summary.substring (0, start).lastIndexOfChar ('\n') + 1;
        return summary.substring (lineStart, summary.indexOf (start, "\n\n") + 1);
    }

    ProcessingJob& jobOf (const juce::File& input)
    {
        auto* job = core->getJobList().getJobByInputFile (input);
        EXPECT_NE (job, nullptr) << input.getFullPathName();
        return *job;
    }

    /** Collects the Core's messages to the user. Message thread only. */
    struct MessageRecorder : public MessageSink
    {
        void showMessage (const DialogMessage& message) override { messages.push_back (message); }
        std::vector<DialogMessage> messages;
    };

    juce::File reports = file ("reports");
    std::atomic<int> clockTicks{0};
};

//==============================================================================
TEST_F (CoreFailedJobTest, AJobWhoseOutputIsNotInPlaceEndsAsAFailedJob)
{
    makeReportingCore (true);

    struct Case
    {
        const char* name;
        double seconds;
        float peakDb; // equals the loudness in LUFS for these stereo sines; -1000: digital silence
        MissingOutput reason;
        bool failed; // the job's run failed (errorsOccured): it is passed over until reset
    };

    const Case cases[] = {
        {"quiet.wav", 3.0, -35.0f, MissingOutput::writeFailure, true},  // its normalised output
        {"fine.wav", 3.0, -23.0f, MissingOutput::writeFailure, true},   // its copy (it complied)
        {"short.wav", 0.3, -20.0f, MissingOutput::tooShort, false},     // no loudness to aim at
        {"silence.wav", 3.0, -1000.0f, MissingOutput::silence, false}}; // nothing to raise

    for (const auto& c : cases)
    {
        ASSERT_TRUE (writeTone (file (c.name), c.seconds, c.peakDb));
        import (file (c.name));
    }

    blockOutput();
    ASSERT_TRUE (runBatch (true));

    const auto summary = lastSummary();
    EXPECT_TRUE (summary.contains ("0 of 4 file(s) are COMPLIANT")) << summary;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& job = jobOf (file (c.name));

        // Ended, not normalised, no output path, no output values, no verdict.
        EXPECT_EQ (job.getState(), JobState::analyzed | JobState::normalized);
        EXPECT_FALSE (job.hasSuccessfullyBeenNormalized());
        EXPECT_FALSE ((bool)job.getColumnValue (JobColumn::successfullyNormalized));
        EXPECT_EQ (job.hasErrorsOccured(), c.failed);
        EXPECT_EQ (job.getMissingOutput(), c.reason);
        EXPECT_TRUE (job.getOutputFiles().isEmpty());
        EXPECT_TRUE (job.getColumnValue (JobColumn::outputCompliant).isVoid());
        EXPECT_TRUE (job.getColumnValue (JobColumn::outputIntegrated).isVoid());

        // Listed as not compliant, with the reason under its processing time; a failed
        // write also says which step failed.
        const auto entry = entryOf (summary, c.name);
        const auto reason = JobReport::failureText (job);
        EXPECT_TRUE (reason.startsWith (JobReport::missingOutputText (c.reason))) << reason;
        EXPECT_EQ (reason.contains (" ("), c.failed) << reason;
        EXPECT_TRUE (entry.contains ("\nprocessing time: ")) << entry;
        EXPECT_TRUE (entry.contains ("\n" + reason + "\n")) << entry;
        EXPECT_GT (summary.indexOf (entry), summary.indexOf ("*** NOT COMPLIANT FILES ***"));

        // The per-file report of the input says why; none claims an output.
        const auto perFile = reports.getChildFile ("per-file").getChildFile (file (c.name).getFileNameWithoutExtension() + ".txt");
        EXPECT_TRUE (perFile.loadFileAsString().contains ("\n" + reason + "\n")) << perFile.getFullPathName();
    }

    EXPECT_FALSE (reports.getChildFile ("per-file").getChildFile ("Compliant").exists());
}

TEST_F (CoreFailedJobTest, AFailedJobIsProcessedAgainOnlyAfterAProfileChangeOrAReset)
{
    auto& c = makeReportingCore();
    const auto tone = file ("quiet.wav");
    ASSERT_TRUE (writeTone (tone, 2.0, -35.0f));
    import (tone);
    auto& job = jobOf (tone);

    const auto expectFailed = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_TRUE (job.hasErrorsOccured());
        EXPECT_FALSE (job.hasSuccessfullyBeenNormalized());
        EXPECT_TRUE (job.getOutputFiles().isEmpty());
    };

    const auto expectNormalised = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_EQ (job.getState(), JobState::analyzed | JobState::normalized);
        EXPECT_FALSE (job.hasErrorsOccured());
        EXPECT_EQ (job.getState(), JobState::analyzed | JobState::normalized);
        EXPECT_TRUE (job.isOutputCompliant());
        ASSERT_EQ (job.getOutputFiles().size(), 1);
        EXPECT_TRUE (juce::File (job.getOutputFiles()[0]).existsAsFile());
        EXPECT_EQ (c.getJobListSummary().numProcessed, 1);
    };

    blockOutput();
    ASSERT_TRUE (runBatch (true));
    expectFailed ("first run");

    // Mended output folder: the failed job keeps its failure while nothing resets it.
    unblockOutput();
    ASSERT_TRUE (runBatch (true));
    expectFailed ("run without a reset");

    // Another current profile: the job loses its results and its failure with them.
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2014)"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return job.getState() == 0; },
                            5000));
    EXPECT_FALSE (job.hasErrorsOccured());
    ASSERT_TRUE (runBatch (true));
    expectNormalised ("after the profile change");

    // The same through a reset of the job states.
    ASSERT_TRUE (c.resetJobStates());
    blockOutput();
    ASSERT_TRUE (runBatch (true));
    expectFailed ("after a reset with the output blocked");
    unblockOutput();
    ASSERT_TRUE (c.resetJobStates());
    EXPECT_EQ (job.getState(), 0);
    ASSERT_TRUE (runBatch (true));
    expectNormalised ("after the reset");
}

TEST_F (CoreFailedJobTest, AJobPassedOverForAnEarlierFailureSaysSoInTheSummary)
{
    // The integrity thread notices a changed input within a few passes of 20 ms.
    struct ShortIntegrityInterval
    {
        ShortIntegrityInterval() { IntegrityCheck::setIntervalMs (20); }
        ~ShortIntegrityInterval() { IntegrityCheck::setIntervalMs (IntegrityCheck::intervalMs); }
    } interval;

    makeReportingCore();

    // The output name of the long one is longer than a file name may be (ENAMETOOLONG).
    const auto good = file ("good.wav");
    const auto longName = file (juce::String::repeatedString ("n", 245) + ".wav");

    for (const auto& input : {good, longName})
    {
        ASSERT_TRUE (writeTone (input, 2.0, -35.0f));
        import (input);
    }

    ASSERT_TRUE (runBatch (true));
    auto& failed = jobOf (longName);
    ASSERT_TRUE (failed.hasErrorsOccured());
    EXPECT_TRUE (entryOf (lastSummary(), longName.getFileName()).contains ("\nprocessing time: "));

    // A changed input makes the failed job eligible again, yet its failure stands.
    ASSERT_TRUE (longName.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    ASSERT_TRUE (pumpUntil ([&]
                            { return failed.hasStateBit (JobState::inputModified); },
                            5000));

    const int summariesBefore = reports.getNumberOfChildFiles (juce::File::findFiles);
    ASSERT_TRUE (runBatch (true));
    ASSERT_EQ (reports.getNumberOfChildFiles (juce::File::findFiles), summariesBefore + 1);

    EXPECT_TRUE (failed.hasErrorsOccured());
    EXPECT_TRUE (failed.hasStateBit (JobState::normalized));

    const auto summary = lastSummary();
    const auto entry = entryOf (summary, longName.getFileName());
    EXPECT_TRUE (entry.contains ("\n" + juce::String (JobReport::passedOverText) + "\n")) << entry;
    EXPECT_FALSE (entry.contains ("processing time")) << entry;
    EXPECT_FALSE (entry.contains ("\n" + JobReport::failureText (failed) + "\n")) << entry; // the earlier run's
    EXPECT_TRUE (JobReport::failureText (failed).startsWith (JobReport::missingOutputText (MissingOutput::writeFailure)));
    // A job done in the earlier run shows that run's time, under its output's name.
    EXPECT_TRUE (entryOf (summary, "good_Compliant.wav").contains ("\nprocessing time: ")) << summary;
}

// Four jobs fail in ways that leave them in different states; the list is run again without
// a reset. None is processed again, whether or not the next-job search still offers it.
TEST_F (CoreFailedJobTest, EveryJobPassedOverForAnEarlierFailureSaysSoInTheNextSummary)
{
    makeReportingCore();

    const juce::StringArray failing{"quiet.wav", "fine.wav", "unreadable.wav", "changed.wav"};

    for (const auto& name : failing)
    {
        ASSERT_TRUE (writeTone (file (name), 2.0, name == "quiet.wav" ? -35.0f : -23.0f));
        import (file (name));
    }

    // Text by the time its worker opens it: the job ends incomplete, not normalised.
    ASSERT_TRUE (file ("unreadable.wav").replaceWithText ("not audio any more"));

    blockOutput();
    ASSERT_TRUE (runBatch (true));

    juce::StringArray firstReasons;

    for (const auto& name : failing)
    {
        SCOPED_TRACE (name);
        auto& job = jobOf (file (name));
        ASSERT_TRUE (job.hasErrorsOccured());
        firstReasons.add (JobReport::failureText (job));
        const auto entry = entryOf (lastSummary(), name);
        EXPECT_TRUE (entry.contains ("\nprocessing time: ")) << entry;
        EXPECT_TRUE (entry.contains ("\n" + firstReasons[firstReasons.size() - 1] + "\n")) << entry;
    }

    // A changed input is offered again (and passed over); the others are settled for the mode.
    jobOf (file ("changed.wav")).setInputModified (true);

    // A job new to the list runs in the second batch and shows its own time.
    unblockOutput();
    ASSERT_TRUE (writeTone (file ("new.wav"), 2.0, -35.0f));
    import (file ("new.wav"));

    ASSERT_TRUE (runBatch (true));
    const auto summary = lastSummary();
    EXPECT_TRUE (summary.contains ("1 of 5 file(s) are COMPLIANT")) << summary;
    EXPECT_TRUE (entryOf (summary, "new_Compliant.wav").contains ("\nprocessing time: ")) << summary;

    for (int i = 0; i < failing.size(); ++i)
    {
        SCOPED_TRACE (failing[i]);
        auto& job = jobOf (file (failing[i]));

        // The row still shows the failure ("Error!" and its reason) ...
        EXPECT_TRUE (job.hasErrorsOccured());
        EXPECT_EQ (JobReport::failureText (job), firstReasons[i]);

        // ... the summary only that the run did not process it.
        const auto entry = entryOf (summary, failing[i]);
        EXPECT_TRUE (entry.endsWith ("\n" + juce::String (JobReport::passedOverText) + "\n")) << entry;
        EXPECT_FALSE (entry.contains ("processing time")) << entry;
        EXPECT_FALSE (entry.contains (firstReasons[i])) << entry;
    }
}

TEST_F (CoreFailedJobTest, AScanCopyThatCouldNotBeWrittenFailsTheJobAndSaysWhy)
{
    auto& c = makeReportingCore (true);
    c.setDisableSavingCompliantsOnScan (false);
    const auto fine = file ("fine.wav");
    ASSERT_TRUE (writeTone (fine, 3.0, -23.0f));
    import (fine);

    blockOutput();
    ASSERT_TRUE (runBatch (false));

    auto& job = jobOf (fine);
    EXPECT_TRUE (job.hasErrorsOccured());
    EXPECT_TRUE (job.getOutputFiles().isEmpty() || !juce::File (job.getOutputFiles()[0]).exists());

    const auto reason = JobReport::failureText (job);
    EXPECT_TRUE (reason.startsWith ("Error: ")) << reason;
    const auto entry = entryOf (lastSummary(), "fine.wav");
    EXPECT_TRUE (entry.contains ("\n" + reason + "\n")) << lastSummary();
    const auto perFile = reports.getChildFile ("per-file").getChildFile ("fine.txt");
    EXPECT_TRUE (perFile.loadFileAsString().contains ("\n" + reason + "\n")) << perFile.getFullPathName();
}

// Report folders below a plain file (as the window's settings or sonorell-bench's --reports
// may name them): every write there fails with ENOTDIR, as root too.
TEST_F (CoreFailedJobTest, AReportThatCouldNotBeWrittenIsToldAndTheJobKeepsItsAudio)
{
    auto& c = makeReportingCore (true);
    MessageRecorder recorder;
    c.setMessageSink (&recorder);

    const auto blocker = file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    const auto perFile = blocker.getChildFile ("per-file");
    c.getReportManager().setReportPerFileCollectionPath (perFile);

    struct Case
    {
        const char* name;
        float peakDb;
        bool reportsDue; // false: the input cannot be read, no report is due and none fails
    };

    const Case cases[] = {{"quiet.wav", -35.0f, true}, // normalised
                          {"fine.wav", -23.0f, true},  // copied: it complied
                          {"unreadable.wav", -23.0f, false}};

    for (const auto& testCase : cases)
    {
        ASSERT_TRUE (writeTone (file (testCase.name), 2.0, testCase.peakDb));
        import (file (testCase.name));
    }

    ASSERT_TRUE (file ("unreadable.wav").replaceWithText ("not audio any more"));
    ASSERT_TRUE (runBatch (true));

    const auto summary = lastSummary();
    EXPECT_TRUE (summary.contains ("2 of 3 file(s) are COMPLIANT")) << summary;

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto& job = jobOf (file (testCase.name));
        const auto line = juce::JSON::parse (JobLine::toText (JobLine::forJob (job)));
        const auto stem = file (testCase.name).getFileNameWithoutExtension();

        if (!testCase.reportsDue)
        {
            EXPECT_TRUE (job.hasErrorsOccured());
            EXPECT_EQ (job.getReportError(), "");
            EXPECT_TRUE (line.getProperty ("reportError", "absent").isVoid());
            EXPECT_FALSE (summary.contains (stem + ".txt")) << summary;
            continue;
        }

        // The audio result stands.
        EXPECT_FALSE (job.hasErrorsOccured());
        EXPECT_EQ (job.getState(), JobState::analyzed | JobState::normalized);
        EXPECT_TRUE (job.isOutputCompliant());
        ASSERT_EQ (job.getOutputFiles().size(), 1);
        EXPECT_TRUE (juce::File (job.getOutputFiles()[0]).existsAsFile());
        EXPECT_TRUE (line.getProperty ("error", "absent").isVoid());

        // Which report, why, and where it was meant to go: in the job, its summary entry and
        // sonorell-bench's line.
        const auto expected = "Input and output reports not written: " + blocker.getFullPathName() + " is a file, not a folder (" + perFile.getChildFile (stem + ".txt").getFullPathName() + ", " + perFile.getChildFile ("Compliant").getChildFile (stem + ".txt").getFullPathName() + ")";
        EXPECT_EQ (job.getReportError(), expected);
        EXPECT_EQ (line.getProperty ("reportError", {}).toString(), expected);

        const auto entry = entryOf (summary, stem + "_Compliant.wav");
        EXPECT_TRUE (entry.contains ("\nprocessing time: ")) << summary;
        EXPECT_TRUE (entry.contains ("\n" + expected + "\n")) << entry;
    }

    // The summary was written: each report not written is told, by its file and cause, and
    // nothing else.
    ASSERT_TRUE (test_support::deliverPosted (5000));
    EXPECT_FALSE (recorder.messages.empty());

    for (const auto& message : recorder.messages)
    {
        EXPECT_EQ (message.title, ReportTasks::fileReportTitle);

        for (const auto& line : juce::StringArray::fromLines (message.message))
        {
            if (line != "These reports could not be written:")
            {
                EXPECT_TRUE (line.startsWith ("The report " + perFile.getFullPathName() + "/") && line.endsWith (".txt could not be written: " + blocker.getFullPathName() + " is a file, not a folder")) << line;
            }
        }
    }

    recorder.messages.clear();

    // A summary that cannot be written is a message of its own.
    const auto summaries = blocker.getChildFile ("summaries");
    c.getReportManager().setSummaryReportPath (summaries);
    ASSERT_TRUE (c.resetJobStates());
    ASSERT_TRUE (runBatch (true));
    const auto summaryMessages = [&]
    {
        std::vector<DialogMessage> found;

        for (const auto& told : recorder.messages)
            if (told.title == ReportTasks::summaryReportTitle)
                found.push_back (told);

        return found;
    };

    ASSERT_TRUE (pumpUntil ([&]
                            { return !summaryMessages().empty(); },
                            5000));
    ASSERT_EQ (summaryMessages().size(), 1u);
    const auto message = summaryMessages().front();
    EXPECT_EQ (message.kind, DialogMessage::errorKind);
    EXPECT_EQ (message.title, ReportTasks::summaryReportTitle);
    const auto start = juce::String (ReportTasks::summaryErrorText) + " " + summaries.getFullPathName() + ": ";
    EXPECT_TRUE (message.message.startsWith (start) && message.message.length() > start.length()) << message.message;
    EXPECT_FALSE (summaries.exists());
    c.setMessageSink (nullptr);
}
