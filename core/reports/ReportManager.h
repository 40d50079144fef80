#pragma once

#include "core/jobs/JobList.h"
#include "core/reports/ReportResult.h"
#include "engine/state/InternalStateModul.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

/** The Core's report component: the five report settings (state module "ReportManager")
    and the writers of per-file and summary reports.

    Per-file reports go beside the audio file, into the per-file report folder, or (for
    watch-folder jobs) into the watch folder's output folder; summaries go into the summary
    folder. An empty folder setting, or one naming something that is not a folder, means
    the default report folder "<documents>/Sonorell/Reports".

    A report is written completely or reported as failed. Two reports of the same name are
    written one after the other; reports of different names share no lock, so a file
    system that stops answering holds up no report but those of its own names.

    Thread: the settings are set on the message thread and may be read from any thread.
    createFileReport() and createFileReports() run on worker threads and the report pool;
    createSummaryReport() runs on the message thread. restoreState and storeState: message
    thread. */
class ReportManager : public InternalStateModul
{
public:
    /** Error texts of the writers. */
    static constexpr const char* notAnalyzedText = "Not analyzed yet";
    static constexpr const char* notNormalizedText = "Not normalized yet";
    static constexpr const char* summaryExistsText = "File already exist!";
    static constexpr const char* summaryWriteFailureText = "Failure on writing summary file.";

    /** How messages name the two folders (ConfiguredFolders). */
    static constexpr const char* reportFolderLabel = "report folder";
    static constexpr const char* summaryFolderLabel = "summary folder";

    /** All switches off, both folders empty. The job list is used to look jobs up by id
        for summaries and must outlive the manager. */
    explicit ReportManager (JobList& jobList);
    ~ReportManager() override;

    //==============================================================================
    /** "<documents>/Sonorell/Reports". */
    static juce::File getDefaultReportFolder();

    bool getCreateReportPerFile() const noexcept { return perFileReportsOn.load(); }
    void setCreateReportPerFile (bool shouldCreate) noexcept { perFileReportsOn = shouldCreate; }

    bool getUseReportPerFileCollectionPath() const noexcept { return collectionFolderOn.load(); }
    void setUseReportPerFileCollectionPath (bool shouldUse) noexcept { collectionFolderOn = shouldUse; }

    bool getCreateSummaryReport() const noexcept { return summaryOn.load(); }
    void setCreateSummaryReport (bool shouldCreate) noexcept { summaryOn = shouldCreate; }

    /** The folder settings as stored (possibly empty). A folder set is registered as chosen
        (ConfiguredFolders::choose: its mount is remembered, which reads the file system). */
    juce::File getReportPerFileCollectionPath() const;
    void setReportPerFileCollectionPath (const juce::File& folder);
    juce::File getSummaryReportPath() const;
    void setSummaryReportPath (const juce::File& folder);

    /** The folders the writers use: the setting, or the default report folder when the
        setting is empty or names something that is not a folder. */
    juce::File getEffectiveReportPerFileCollectionPath() const;
    juce::File getEffectiveSummaryReportPath() const;

    /** The folders the writers put reports into besides the audio's own: the per-file
        report folder, its "Compliant" folder and the summary folder (effective ones). A
        start sweeps them for the staging files of runs that died. */
    juce::Array<juce::File> getReportFolders() const;

    //==============================================================================
    /** Reads the two folders (absent, empty or not an absolute path: the default report
        folder) and the three switches (absent: off). */
    void restoreState (const juce::XmlElement& element) override;

    /** Writes "reportPerFileCollectionPath" and "summaryReportPath" (each only when the
        folder exists, followed by its remembered mount where known: ConfiguredFolders::
        storeMount, prefixed with the folder's key, which restoreState registers it with),
        then "createReportPerFile", "createSummaryReport" and
        "useReportPerFileCollectionPath" as "1" or "0". */
    void storeState (juce::XmlElement& element) override;

    //==============================================================================
    /** Writes one side of the job's report (inputSide false: the output side), whole or not
        at all: under a staging name beside it, then moved onto its name (FilePlacement::writeWhole),
        replacing an earlier report of the same name (a regular file of this program's user
        whose first line is ReportText::reportHeaderLine). Anything else there (a user's
        file, another user's report, a link, a FIFO, a folder, one of the job's audio files)
        is left untouched, and never opened in a way that could wait or follow a link: the report then goes to a new sibling
        named with the creation time, and that file is the result. A watch-folder job
        replaces nothing but its own report of the other side: without a number claimed for
        its audio it first claims one for its reports (ProcessingJob::claimWatchFolderNames).
        A user's job replaces nothing in the watch output or its non_compliant folder but the
        names its audio claimed there (ProcessingJob::isInWatchOutput): a report whose name
        is taken there takes the next free number.
        @returns the written file, or notAnalyzedText / notNormalizedText when the job
                 lacks the analysed / normalised state bit (nothing written), for the
                 output side of a job that ended without output the reason
                 (JobReport::missingOutputText, nothing written), the file's creation error
                 ("Permission denied"), JobReport::writeFailureText and the system's cause
                 when writing, syncing or moving the file fails ("Failure on writing report
                 file. No space left on device"), JobReport::writeFailureText alone when the
                 text does not fit in memory or the job has no usable path. */
    ReportResult createFileReport (ProcessingJob& job, bool inputSide);

    /** The input side, then, for a job in normalise mode that holds an output, the output
        side. A job without output has no output-side report: its input side says why. */
    FileReportResults createFileReports (ProcessingJob& job);

    /** The file a side's report goes to before its extension becomes ".txt": beside the
        audio file, in the per-file report folder (output side: its "Compliant" folder)
        or, for a watch-folder job, getWatchFolderReportFile(). The name carries the job's
        number for that report where it would clash with another job's (the output side
        beside the audio takes the output's name). A default File when the job has no
        usable path. */
    juce::File getFileReportBasePath (const ProcessingJob& job, bool inputSide) const;

    /** A watch-folder job's report file: beside its audio, with the audio's stem (the
        input's base name, the name addition and the job's number) in the watch folder's
        output folder when compliant, else "<base> (n).txt" inside its "non_compliant"
        folder (see ProcessingJob::getWatchFolderReportFile; in normalise mode a compliant
        input's own report ends in OutputNaming::inputReportSuffix, so that its output's report
        does not replace it). Without a watch-folder output
        folder the default report folder is used. */
    static juce::File getWatchFolderReportFile (const ProcessingJob& job, bool compliant, bool inputSide = false);

    /** The sibling whose base name (up to the name's last dot) carries the suffix. */
    static juce::File insertBeforeExtension (const juce::File& file, const juce::String& suffix);

    //==============================================================================
    /** Writes a summary of the jobs with the ids (ids without a job are skipped), as
        UTF-16LE with byte-order mark, named "Sonorell_Scan_Summary_" (inputSide) or
        "Sonorell_Normalize_Summary_" with the local time ("%d%m%Y_%H%M%S") and ".txt",
        into the summary folder, whole or not at all (FilePlacement::writeWhole). A job without a
        compliance value counts as not compliant. An existing file is never replaced.
        @returns the written file; an empty error text when no id names a job; else an
                 error text followed by the summary's path in parentheses: summaryExistsText,
                 the folder's or the file's creation error, or summaryWriteFailureText and
                 the system's cause ("Failure on writing summary file. No space left on
                 device (/x/Sonorell_Scan_Summary_01022026_101500.txt)"). */
    ReportResult createSummaryReport (const juce::Array<int>& jobIds, bool inputSide);

    /** The summary's name for the side at the given time, without folder. */
    static juce::String getSummaryFileName (bool inputSide, juce::Time time);

    //==============================================================================
    /** Replaces the clock that dates reports and names summaries (the current time by
        default). Set it before any report is written; meant for fixed-time output. */
    void setClock (std::function<juce::Time()> newClock);

private:
    juce::Time now() const;
    juce::String buildSummaryText (const std::vector<JobList::JobPtr>& jobs, bool inputSide, juce::Time createdAt) const;

    JobList& jobs;

    std::atomic<bool> perFileReportsOn{false};   // "createReportPerFile"
    std::atomic<bool> collectionFolderOn{false}; // "useReportPerFileCollectionPath"
    std::atomic<bool> summaryOn{false};          // "createSummaryReport"

    mutable std::mutex folderLock;
    juce::File reportPerFileCollectionPath;
    juce::File summaryReportPath;

    std::function<juce::Time()> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportManager)
};
