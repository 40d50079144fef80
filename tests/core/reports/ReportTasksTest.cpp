#include "core/reports/ReportTasks.h"

#include "core/Core.h"

#include "core/support/JobFixtures.h"
#include "core/support/ReportFixtures.h"
#include "engine/naming/IOProvider.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** Collects the messages the tasks show. Message thread only. */
struct RecordingSink : public MessageSink
{
    void showMessage (const DialogMessage& message) override { messages.push_back (message); }

    std::vector<DialogMessage> messages;
};

/** Records what would have been opened. Any thread. */
struct RecordingOpener : public DocumentOpener
{
    bool openDocument (const juce::File& document) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        opened.push_back (document);
        return true;
    }

    std::vector<juce::File> getOpened()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return opened;
    }

    std::mutex lock;
    std::vector<juce::File> opened;
};

/** Runs the message loop until the condition holds, at most timeoutMs. */
bool dispatchMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        messageManager->runDispatchLoopUntil (5);
    }

    return true;
}

/** Delivers what is already posted (the posting happened before this call). */
void dispatchPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

class ReportTasksThreads : public ::testing::Test
{
protected:
    ReportTasksThreads()
    {
        juce::MessageManager::getInstance(); // this thread is the message thread
        manager.setClock ([]
                          { return ReportFixtures::fixedTime(); });
        manager.setSummaryReportPath (folder ("summaries"));
        io.setWatchfolderOutputDir (folder ("watch-out"));
        tasks->setMessageSink (&sink);
    }

    juce::File folder (const juce::String& relative) const { return temp.folder.getChildFile (relative); }

    ProcessingJob& addScannedJob (const juce::String& name, bool fromWatchFolder = false)
    {
        auto job = JobFixtures::makeScannedStereoJob (folder ("in").getChildFile (name).getFullPathName(),
                                                      JobFixtures::compliantStereo());
        job->setWatchFolderJob (fromWatchFolder);
        auto& added = *job;
        jobs.addJob (std::move (job));
        return added;
    }

    static DialogMessage fileReportMessage (const juce::String& text) { return {2, "Create file report", text}; }

    JobFixtures::TemporaryFolder temp;
    IOProvider io;
    JobList jobs;
    ReportManager manager{jobs};
    RecordingOpener opener;
    RecordingSink sink;

    // The job whose state each notification records.
    std::atomic<ProcessingJob*> observed{nullptr};
    std::mutex statesLock;
    std::vector<int> notifiedStates;

    std::unique_ptr<ReportTasks> tasks = std::make_unique<ReportTasks> (manager, jobs, opener, [this]
                                                                        {
        if (auto* job = observed.load())
        {
            const std::lock_guard<std::mutex> guard (statesLock);
            notifiedStates.push_back (job->getState());
        } });
};
} // namespace

//==============================================================================
TEST_F (ReportTasksThreads, FinishedJobsGetReportsWhenSwitchedOnOrFromTheWatchFolder)
{
    struct SwitchCase
    {
        bool fromWatchFolder;
        bool createReportPerFile;
        const char* expectedReport; // none when null
    };

    const SwitchCase cases[] = {
        {false, false, nullptr},
        {false, true, "in/song.txt"},
        {true, false, "watch-out/song_Compliant.txt"},
        {true, true, "watch-out/song_Compliant.txt"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fromWatchFolder ? "watch folder" : "user") + (c.createReportPerFile ? ", on" : ", off"));
        auto& job = addScannedJob ("song.wav", c.fromWatchFolder);
        manager.setCreateReportPerFile (c.createReportPerFile);
        observed = &job;
        notifiedStates.clear();
        job.setReportError ("an earlier run's"); // what this run's reports do not say any more

        EXPECT_TRUE (tasks->writeFinishedJobReports (job));
        EXPECT_EQ (job.getReportError(), "");

        if (c.expectedReport != nullptr)
        {
            EXPECT_TRUE (folder (c.expectedReport).existsAsFile());
            // Marked while writing, and exactly the previous state afterwards.
            EXPECT_EQ (notifiedStates, (std::vector<int>{JobState::analyzed | JobState::writingReport, JobState::analyzed}));
        }
        else
        {
            EXPECT_FALSE (folder ("in").exists());
            EXPECT_TRUE (notifiedStates.empty());
        }

        // An empty output for each case (the program makes no configured folder again).
        folder ("in").deleteRecursively();
        folder ("watch-out").deleteRecursively();
        folder ("watch-out").createDirectory();
        observed = nullptr;
        jobs.removeJob (job.getJobId());
    }

    dispatchPendingMessages();
    EXPECT_TRUE (sink.messages.empty());
}

TEST_F (ReportTasksThreads, FailedReportsOfUserJobsAreReturnedAndToldByName)
{
    manager.setCreateReportPerFile (true);
    manager.setUseReportPerFileCollectionPath (true);
    manager.setReportPerFileCollectionPath (juce::File ("/proc/sonorell-reports"));

    auto& job = addScannedJob ("song.wav");
    EXPECT_FALSE (tasks->writeFinishedJobReports (job));
    EXPECT_EQ (job.getState(), JobState::analyzed); // the mark is gone after a failure too

    // The job tells which report failed, why and where it was to go; only the input side
    // was due (the job is not normalised).
    const auto reportError = job.getReportError();
    EXPECT_TRUE (reportError.startsWith ("Input report not written: ")) << reportError;
    EXPECT_TRUE (reportError.endsWith (" (/proc/sonorell-reports/song.txt)")) << reportError;
    EXPECT_FALSE (reportError.contains ("Output")) << reportError;

    // The user is told each report's name and the cause, as the batch ends.
    tasks->tellFailedReports();
    const auto cause = reportError.fromFirstOccurrenceOf ("Input report not written: ", false, false).upToLastOccurrenceOf (" (", false, false);
    EXPECT_TRUE (cause.isNotEmpty()) << reportError;
    ASSERT_TRUE (dispatchMessagesUntil ([this]
                                        { return !sink.messages.empty(); }));
    dispatchPendingMessages();
    EXPECT_EQ (sink.messages, std::vector<DialogMessage>{fileReportMessage ("The report /proc/sonorell-reports/song.txt could not be written: " + cause)});
}

TEST_F (ReportTasksThreads, WatchFolderReportFailuresAreReturnedForTheTryAndNotShown)
{
    io.setWatchfolderOutputDir (juce::File ("/proc/sonorell-watch-out"));

    // Normalise mode with no normalised output: only the input side is due.
    auto& job = addScannedJob ("song.wav", true);
    job.setNormalizeMode (true);
    const auto placed = tasks->writeWatchJobReports (job);

    // The failure names the report and the cause, for the watch folder to tell once.
    EXPECT_TRUE (placed.written.isEmpty());
    EXPECT_TRUE (placed.failure.startsWith ("the report song")) << placed.failure;
    EXPECT_TRUE (placed.failure.contains (".txt could not be written: ")) << placed.failure;
    EXPECT_TRUE (job.getReportError().contains ("/proc/sonorell-watch-out/")) << job.getReportError();

    // A try that failed outside its input writes none: its retry does.
    auto& failed = addScannedJob ("other.wav", true);
    failed.noteFailure ("the output folder could not be synced", true);
    EXPECT_TRUE (tasks->writeWatchJobReports (failed).failure.isEmpty());

    // Into a writable output folder both the written files are returned.
    io.setWatchfolderOutputDir (folder ("watch-out"));
    auto& written = addScannedJob ("third.wav", true);
    const auto third = tasks->writeWatchJobReports (written);
    EXPECT_TRUE (third.failure.isEmpty()) << third.failure;
    ASSERT_EQ (third.written.size(), 1);
    EXPECT_TRUE (third.written[0].existsAsFile());

    dispatchPendingMessages();
    EXPECT_TRUE (sink.messages.empty());
}

TEST_F (ReportTasksThreads, SummaryIsWrittenWhenSwitchedOnAndOpenedWhenAsked)
{
    addScannedJob ("a.wav");

    EXPECT_FALSE (tasks->createSummaryReport (false, true).has_value());
    EXPECT_FALSE (folder ("summaries").exists());

    manager.setCreateSummaryReport (true);
    const auto notOpened = tasks->createSummaryReport (false, false);
    ASSERT_TRUE (notOpened.has_value());
    EXPECT_EQ (ReportResults::getFile (*notOpened), folder ("summaries/Sonorell_Scan_Summary_05012026_000509.txt"));
    EXPECT_TRUE (opener.getOpened().empty());

    const auto opened = tasks->createSummaryReport (true, true);
    ASSERT_TRUE (opened.has_value());
    EXPECT_EQ (ReportResults::getFile (*opened), folder ("summaries/Sonorell_Normalize_Summary_05012026_000509.txt"));
    EXPECT_EQ (opener.getOpened(), std::vector<juce::File>{ReportResults::getFile (*opened)});

    // An error (here: the same second again) is not opened; it is told, with the folder and
    // the file.
    const auto again = "File already exist! (" + ReportResults::getFile (*opened).getFullPathName() + ")";
    EXPECT_EQ (ReportResults::getErrorText (*tasks->createSummaryReport (true, true)), again);
    EXPECT_EQ (opener.getOpened().size(), 1u);
    ASSERT_TRUE (dispatchMessagesUntil ([this]
                                        { return !sink.messages.empty(); }));
    const DialogMessage told{2, "Create summary report",
                             "The summary report could not be written to " + folder ("summaries").getFullPathName() + ": " + again};
    EXPECT_EQ (sink.messages, std::vector<DialogMessage>{told});
}

TEST_F (ReportTasksThreads, RequestedReportsAreOpenedOrTheirErrorShown)
{
    auto& job = addScannedJob ("song.wav");
    const auto goneId = addScannedJob ("gone.wav").getJobId();
    jobs.removeJob (goneId);

    tasks->addFileReportTask (job.getJobId(), false);
    tasks->addFileReportTask (job.getJobId(), true); // only scanned
    tasks->addFileReportTask (goneId, false);        // removed meanwhile: nothing happens
    ASSERT_TRUE (tasks->waitForFileReportTasks (10000));

    EXPECT_EQ (opener.getOpened(), std::vector<juce::File>{folder ("in/song.txt")});
    ASSERT_TRUE (dispatchMessagesUntil ([this]
                                        { return !sink.messages.empty(); }));
    dispatchPendingMessages();
    EXPECT_EQ (sink.messages, std::vector<DialogMessage>{fileReportMessage ("Not normalized yet")});
    EXPECT_EQ (job.getState(), JobState::analyzed);

    // A report that cannot be written names the system's cause and the report's file.
    ASSERT_TRUE (folder ("in/blocked").replaceWithText ("a file, not a folder"));
    tasks->addFileReportTask (addScannedJob ("blocked/take.wav").getJobId(), false);
    ASSERT_TRUE (tasks->waitForFileReportTasks (10000));
    ASSERT_TRUE (dispatchMessagesUntil ([this]
                                        { return sink.messages.size() == 2; }));
    EXPECT_EQ (sink.messages.back(), fileReportMessage (folder ("in/blocked").getFullPathName() + " is a file, not a folder (" + folder ("in/blocked/take.txt").getFullPathName() + ")"));
}

TEST_F (ReportTasksThreads, ARequestedReportBesideAUsersFileOpensUnderItsDatedName)
{
    auto& job = addScannedJob ("track.wav");
    const auto usersFile = folder ("in/track.txt");
    ASSERT_TRUE (usersFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (usersFile.replaceWithText ("lyrics, not a report\n", false, false, "\n"));

    tasks->addFileReportTask (job.getJobId(), false);
    ASSERT_TRUE (tasks->waitForFileReportTasks (10000));

    EXPECT_EQ (opener.getOpened(), std::vector<juce::File>{folder ("in/track 5 Jan 2026 120509am.txt")});
    EXPECT_EQ (usersFile.loadFileAsString(), juce::String ("lyrics, not a report\n"));
}

TEST_F (ReportTasksThreads, MessagesPostedBeforeDestructionAreDropped)
{
    manager.setCreateReportPerFile (true);
    manager.setUseReportPerFileCollectionPath (true);
    manager.setReportPerFileCollectionPath (juce::File ("/proc/sonorell-reports"));
    EXPECT_FALSE (tasks->writeFinishedJobReports (addScannedJob ("song.wav")));

    tasks->addFileReportTask (0, true);
    tasks.reset(); // waits for the running report; the posted calls find nothing

    dispatchPendingMessages();
    EXPECT_TRUE (sink.messages.empty());
}

TEST_F (ReportTasksThreads, CoreMessagesFromAnyThreadReachTheSinkOnTheMessageThread)
{
    Core core (nullptr, nullptr);
    core.setMessageSink (&sink);

    const DialogMessage notice{2, "Title", "Text"};
    std::thread poster ([&]
                        { core.postMessage (notice); });
    poster.join();

    EXPECT_TRUE (sink.messages.empty()); // never shown on the posting thread
    ASSERT_TRUE (dispatchMessagesUntil ([this]
                                        { return !sink.messages.empty(); }));
    EXPECT_EQ (sink.messages, std::vector<DialogMessage>{notice});
}
