#pragma once

#include "core/MessageSink.h"
#include "core/SerialTaskThread.h"
#include "core/jobs/JobList.h"
#include "core/reports/DocumentOpener.h"
#include "core/reports/ReportManager.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

/** When the Core writes reports and what the user sees of it: the per-file reports of a
    finished job, the summary at the end of a user batch (opened when asked), the per-file
    report the user asks to open (written on a thread of their own), and the messages about
    failures.

    Messages reach the user through the MessageSink, always on the message thread (posted
    with juce::MessageManager::callAsync); without a sink they are logged.

    Thread: see each method. The manager, job list and opener must outlive this object;
    destroying it waits for a running report task and drops those not yet started. */
class ReportTasks
{
public:
    static constexpr const char* fileReportTitle = "Create file report";
    static constexpr const char* summaryReportTitle = "Create summary report";
    static constexpr const char* summaryErrorText = "The summary report could not be written to";

    /** @param jobStatesChanged  called (from any thread) whenever a job's state changes
                                 here; the Core passes its asynchronous code-4 notice. */
    ReportTasks (ReportManager& reportManager, JobList& jobList, DocumentOpener& documentOpener,
                 std::function<void()> jobStatesChanged);

    /** How long the destructor waits for a report being written, in milliseconds. */
    static constexpr int stopWaitMs = 3000;

    /** Drops the tasks not started and waits up to stopWaitMs for the one running; one still
        running then (held by a disk or share that stopped answering) ends the process
        (ProcessExit::leavingThreads, status 0). */
    ~ReportTasks();

    /** Where messages go; null logs them. The sink must stay valid until it is replaced
        or this object is destroyed. Thread: message thread. */
    void setMessageSink (MessageSink* sink) noexcept;
    MessageSink* getMessageSink() const noexcept { return messageSink.load(); }

    /** Shows the message through the sink, later on the message thread (posted also when
        called there, so it never shows inside the caller's own work). Dropped when this
        object is destroyed first. Thread: any. */
    void postMessage (DialogMessage message);

    //==============================================================================
    /** The report part of a finished job. A user job gets its per-file reports only when
        "createReportPerFile" is on; a watch-folder job always (writeWatchJobReports). While
        they are written the job carries writingReport. The job's report error
        (ProcessingJob::setReportError) becomes what failed of the reports that were due: the
        side, the error text and the file it was meant for ("Input report not written:
        <error> (<file>)"; both sides with one error: "Input and output reports not written:
        <error> (<file>, <file>)"; else the sides joined by "; "); empty when none failed or
        none was due (a job that failed before its scan ended has none due). A report error
        is also logged at once, after fileReportTitle.
        A user job's report that was not written is told through postMessage, titled
        fileReportTitle: one line per report, "The report <file> could not be written:
        <error>".
        @returns false only for a user job with a failed report.
        Thread: the worker that finished the job. */
    bool writeFinishedJobReports (ProcessingJob& job);

    /** Tells the reports of user jobs not written since the last call, one message per cause
        listing each report with its cause. Thread: any; called as a batch ends. */
    void tellFailedReports();

    /** What writing a watch-folder job's reports placed, and why one was not written. */
    struct WatchReports
    {
        juce::Array<juce::File> written; ///< the report files this call wrote
        juce::String failure;            ///< empty when every report due was written
    };

    /** Writes the per-file reports of a watch-folder job, as writeFinishedJobReports, before
        its inputs may go: nothing for a job that failed for a cause outside its input
        (ProcessingJob::failedOutsideTheInput), which is tried again. No message is shown: a
        report not written fails the try, and the watch folder tells that.
        @returns the files written and, when a report due was not written, the failure for
                 each such report ("the report <name> could not be written: <error>", joined
                 by "; "). Thread: the worker that finished the job. */
    WatchReports writeWatchJobReports (ProcessingJob& job);

    /** The summary at the end of a user batch: nothing when "createSummaryReport" is off;
        otherwise a summary of every job of the list (normalise summary in normalise mode),
        opened when openWhenWritten and it was written. A summary that could not be written
        is told through postMessage, titled summaryReportTitle: summaryErrorText, the
        summary folder and the error text.
        @returns the result, or none when summaries are off. Thread: message thread. */
    std::optional<ReportResult> createSummaryReport (bool normalizeMode, bool openWhenWritten);

    /** Queues the writing and opening of one job's per-file report (the output side when
        normalizeReport): a job gone by then is skipped; a failure is shown in a message
        titled fileReportTitle with the error text and, in parentheses, the report's path.
        Thread: any. */
    void addFileReportTask (int jobId, bool normalizeReport);

    /** Waits until the queued report tasks have run, at most timeoutMs.
        @returns true when none is left. Thread: not the report thread. */
    bool waitForFileReportTasks (int timeoutMs);

private:
    struct FailedReport
    {
        bool inputSide;
        juce::String reason, file;
    };

    std::vector<FailedReport> failedReportsOf (const ProcessingJob& job, const FileReportResults& results) const;
    static juce::String describeFailedReports (const std::vector<FailedReport>& failures);
    FileReportResults writeReports (ProcessingJob& job, std::vector<FailedReport>& failures);
    void noteFailedReports (const ProcessingJob& job, const std::vector<FailedReport>& failures);

    std::mutex failedReportsLock;
    std::vector<DialogMessage> failedReports; // under failedReportsLock: told as the batch ends
    void runFileReportTask (int jobId, bool normalizeReport);
    void tellFileReportNotWritten (const ProcessingJob& job, bool normalizeReport, const juce::String& cause);
    void show (const DialogMessage& message);

    ReportManager& reports;
    JobList& jobs;
    DocumentOpener& opener;
    const std::function<void()> notifyJobStates;

    std::atomic<MessageSink*> messageSink{nullptr};

    // Taken once in the constructor, so that other threads only ever copy it.
    juce::WeakReference<ReportTasks> weakThis;

    // Declared last: destroyed first, while everything its task uses still exists.
    SerialTaskThread reportThread{"Reports"};

    JUCE_DECLARE_WEAK_REFERENCEABLE (ReportTasks)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportTasks)
};
