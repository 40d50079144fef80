#include "core/reports/ReportTasks.h"

#include "core/ProcessExit.h"
#include "core/reports/ReportWritingMarker.h"
#include "engine/naming/ControlCharacters.h"

#include <algorithm>

#include <mutex>
#include <vector>

ReportTasks::ReportTasks (ReportManager& reportManager, JobList& jobList, DocumentOpener& documentOpener,
                          std::function<void()> jobStatesChanged)
    : reports (reportManager)
    , jobs (jobList)
    , opener (documentOpener)
    , notifyJobStates (std::move (jobStatesChanged))
{
    // Not in the initialiser list: the weak-reference master is constructed after it and
    // would start a second, never-cleared reference.
    weakThis = this;
}

ReportTasks::~ReportTasks()
{
    // Let a running report finish; tasks not yet started are dropped. A report held by a share
    // that stopped answering would use this object after it is gone, so the program ends instead.
    if (!reportThread.dropPendingAndWait (stopWaitMs))
    {
        juce::Logger::writeToLog ("Sonorell: a report being written did not end within " + juce::String (stopWaitMs / 1000) + " s (a disk or share does not answer): the program ends without it.");
        ProcessExit::leavingThreads (0);
    }

    masterReference.clear();
}

void ReportTasks::setMessageSink (MessageSink* sink) noexcept
{
    messageSink = sink;
}

//==============================================================================
std::vector<ReportTasks::FailedReport> ReportTasks::failedReportsOf (const ProcessingJob& job, const FileReportResults& results) const
{
    std::vector<FailedReport> failures;

    // A side without a report to write (not analysed, not normalised) failed nothing.
    const auto addFailure = [&] (bool inputSide, const ReportResult& result)
    {
        if (!ReportResults::isError (result))
            return;

        const auto target = reports.getFileReportBasePath (job, inputSide);
        failures.push_back ({inputSide, ReportResults::getErrorText (result),
                             target != juce::File() ? target.withFileExtension ("txt").getFullPathName() : juce::String()});
    };

    if (job.hasStateBit (JobState::analyzed))
        addFailure (true, results.input);

    if (results.output.has_value() && job.hasStateBit (JobState::normalized))
        addFailure (false, *results.output);

    return failures;
}

juce::String ReportTasks::describeFailedReports (const std::vector<FailedReport>& failures)
{
    // The sides and the reason first: a details line too short for the files still says them.
    const auto filesOf = [] (std::initializer_list<const FailedReport*> list)
    {
        juce::StringArray files;

        for (const auto* failure : list)
            if (failure->file.isNotEmpty())
                files.add (failure->file);

        return files.isEmpty() ? juce::String() : " (" + files.joinIntoString (", ") + ")";
    };

    if (failures.size() == 2 && failures[0].reason == failures[1].reason)
        return "Input and output reports not written: " + failures[0].reason + filesOf ({&failures[0], &failures[1]});

    juce::StringArray texts;

    for (const auto& failure : failures)
        texts.add (juce::String (failure.inputSide ? "Input" : "Output") + " report not written: " + failure.reason + filesOf ({&failure}));

    return texts.joinIntoString ("; ");
}

FileReportResults ReportTasks::writeReports (ProcessingJob& job, std::vector<FailedReport>& failures)
{
    const ReportWritingMarker marker (job, notifyJobStates);
    auto results = reports.createFileReports (job);
    failures = failedReportsOf (job, results);

    // Said in the job's details, its summary entry and sonorell-bench's line.
    const auto reportError = describeFailedReports (failures);
    job.setReportError (reportError);

    // Each failure in the log (stderr) as it happens, named as in the job.
    if (reportError.isNotEmpty())
        juce::Logger::writeToLog (juce::String (fileReportTitle) + ": " + ControlCharacters::escape (reportError));

    return results;
}

bool ReportTasks::writeFinishedJobReports (ProcessingJob& job)
{
    // Its audio and reports are in place (or failed) once this returns: other jobs may look
    // at the names it claimed in the watch output.
    const juce::ScopeGuard releaseNames{[&job]
                                        { job.releaseWatchFolderNames(); }};

    if (job.isWatchFolderJob())
    {
        writeWatchJobReports (job);
        return true;
    }

    // What a report error says belongs to the run that wrote (or skipped) the reports.
    job.setReportError ({});

    if (!reports.getCreateReportPerFile())
        return true;

    std::vector<FailedReport> failures;
    const auto results = writeReports (job, failures);

    // The job keeps its audio result; each report not written is told by its name and cause
    // once the batch has ended, the reports of one cause (a report folder gone during a
    // batch) in one message.
    noteFailedReports (job, failures);

    return !results.hasError();
}

ReportTasks::WatchReports ReportTasks::writeWatchJobReports (ProcessingJob& job)
{
    job.setReportError ({});

    // A watch-folder input that failed for a cause outside it stays and is tried again: a
    // report of this try would take the number the retry's results need, and the watch
    // folder's message tells the cause.
    if (job.hasErrorsOccured() && job.failedOutsideTheInput())
        return {};

    std::vector<FailedReport> failures;
    const auto results = writeReports (job, failures);
    WatchReports placed;

    for (const auto* result : {&results.input, results.output.has_value() ? &*results.output : nullptr})
        if (result != nullptr && ReportResults::isWritten (*result))
            placed.written.add (ReportResults::getFile (*result));

    juce::StringArray texts;

    for (const auto& failure : failures)
        texts.add ("the report " + (failure.file.isNotEmpty() ? juce::File (failure.file).getFileName() : juce::String ("of ") + job.getJobName()) + " could not be written: " + failure.reason);

    placed.failure = texts.joinIntoString ("; ");
    return placed;
}

void ReportTasks::noteFailedReports (const ProcessingJob& job, const std::vector<FailedReport>& failures)
{
    const std::lock_guard<std::mutex> guard (failedReportsLock);

    for (const auto& failure : failures)
    {
        const auto report = ControlCharacters::escape (failure.file.isNotEmpty() ? failure.file : job.getJobName());
        const auto reason = ControlCharacters::escape (failure.reason);
        const auto message = DialogMessage::list (DialogMessage::errorKind, fileReportTitle, "report: " + reason, "These reports could not be written:",
                                                  {"The report " + report + " could not be written: " + reason});
        const auto joined = std::find_if (failedReports.begin(), failedReports.end(), [&message] (const DialogMessage& m)
                                          { return m.joinsWith (message); });

        if (joined != failedReports.end())
            joined->join (message);
        else
            failedReports.push_back (message);
    }
}

void ReportTasks::tellFailedReports()
{
    std::vector<DialogMessage> messages;

    {
        const std::lock_guard<std::mutex> guard (failedReportsLock);
        messages.swap (failedReports);
    }

    for (const auto& message : messages)
        postMessage (message);
}

std::optional<ReportResult> ReportTasks::createSummaryReport (bool normalizeMode, bool openWhenWritten)
{
    if (!reports.getCreateSummaryReport())
        return std::nullopt;

    juce::Array<int> ids;

    for (const auto& job : jobs.getSharedJobs())
        ids.add (job->getJobId());

    auto result = reports.createSummaryReport (ids, !normalizeMode);

    if (openWhenWritten && ReportResults::isWritten (result))
        opener.openDocument (ReportResults::getFile (result));

    // An empty text: no job to summarise, nothing failed.
    if (const auto error = ReportResults::getErrorText (result); error.isNotEmpty())
        postMessage ({DialogMessage::errorKind, summaryReportTitle,
                      juce::String (summaryErrorText) + " " + ControlCharacters::escape (reports.getEffectiveSummaryReportPath().getFullPathName()) + ": " + ControlCharacters::escape (error)});

    return result;
}

//==============================================================================
void ReportTasks::addFileReportTask (int jobId, bool normalizeReport)
{
    reportThread.add ([this, jobId, normalizeReport]
                      { runFileReportTask (jobId, normalizeReport); });
}

void ReportTasks::runFileReportTask (int jobId, bool normalizeReport)
{
    // The shared reference keeps the job alive even when it is removed meanwhile.
    const auto job = jobs.getSharedJobById (jobId);

    if (job == nullptr)
        return;

    const ReportWritingMarker marker (*job, notifyJobStates);

    // An exception left to the report thread would end the program, the report untold.
    try
    {
        const auto result = reports.createFileReport (*job, !normalizeReport);

        if (ReportResults::isWritten (result))
        {
            opener.openDocument (ReportResults::getFile (result));
            return;
        }

        tellFileReportNotWritten (*job, normalizeReport, ReportResults::getErrorText (result));
    }
    catch (const std::bad_alloc&)
    {
        try
        {
            tellFileReportNotWritten (*job, normalizeReport, "not enough memory");
        }
        catch (const std::bad_alloc&)
        {
        }
    }
}

void ReportTasks::tellFileReportNotWritten (const ProcessingJob& job, bool normalizeReport, const juce::String& cause)
{
    // The report by the name it would have had, after the cause. Reports that fail for one
    // cause (a report folder gone during a batch) are one message, listing them.
    const auto target = reports.getFileReportBasePath (job, !normalizeReport);
    const auto error = ControlCharacters::escape (cause);
    const auto report = target != juce::File() ? ControlCharacters::escape (target.withFileExtension ("txt").getFullPathName()) : juce::String();
    postMessage (DialogMessage::list (DialogMessage::errorKind, fileReportTitle, "report: " + error,
                                      "These reports were not written: " + DialogMessage::endSentence (error), {report.isNotEmpty() ? report : error},
                                      error + (report.isNotEmpty() ? " (" + report + ")" : juce::String())));
}

bool ReportTasks::waitForFileReportTasks (int timeoutMs)
{
    return reportThread.waitUntilIdle (timeoutMs);
}

//==============================================================================
void ReportTasks::postMessage (DialogMessage message)
{
    juce::MessageManager::callAsync ([weak = weakThis, message]
                                     {
        if (auto* self = weak.get())
            self->show (message); });
}

void ReportTasks::show (const DialogMessage& message)
{
    if (auto* sink = messageSink.load())
        sink->showMessage (message);
    else
        juce::Logger::writeToLog (message.title + ": " + message.message);
}
