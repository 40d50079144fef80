#pragma once

#include "core/jobs/ProcessingJob.h"
#include "core/reports/ReportResult.h"

#include <juce_core/juce_core.h>

#include <memory>

class ReportTextStream;

/** The text of one side of one job's report: the input side (the files as read, with the
    values of the scan pass) or the output side (the files written by the normalise
    passes, with the values measured on them), and the job's entry in a summary report.

    The report works on a snapshot taken when it is constructed, so it never sees a half
    updated job and may outlive it. Every figure comes from the job's column values.

    Thread: any; a report shares nothing with other reports. */
class JobReport
{
public:
    /** Everything the report reads of a job. */
    struct Content
    {
        juce::NamedValueSet columns;   ///< keyed by ProcessingJob::columnId
        juce::StringArray inputFiles;  ///< full paths
        juce::StringArray outputFiles; ///< full paths
        int numChannels = 0;           ///< of the job's stream
        std::shared_ptr<const ProcessingProfile> profile;
        ResultHolder results;                              ///< of the report's side
        MissingOutput missingOutput = MissingOutput::none; ///< why the job has no output
        bool passedOver = false;                           ///< a batch passed it over for an earlier failure
        juce::String failureReason;                        ///< why the job failed, in words; empty for none
        bool failedInTheInput = false;                     ///< the failure lies in the input (cut, damaged): no side has a verdict
        juce::String reportError;                          ///< which per-file reports could not be written, and why
    };

    /** What a summary entry says, in place of a processing time, of a job that a batch
        passed over for an earlier failure. */
    static constexpr const char* passedOverText = "Not processed: it failed in an earlier run.";

    /** How the failure reason of a job that processed a cut input as the audio it holds
        begins ("processed as cut: the file ends at ..."): told as processed, not as an error. */
    static constexpr const char* processedAsCutReason = "processed as cut: ";

    /** Text of a write that failed after the file was opened. */
    static constexpr const char* writeFailureText = "Failure on writing report file.";

    /** Takes a snapshot of the job's side (inputSide false: the output side). Without
        withResults the side's result holder is not copied: enough for getSummaryEntry(),
        and cheap for a job with many over-shoots. */
    JobReport (const ProcessingJob& job, bool inputSide, bool withResults = true);

    JobReport (Content content, bool inputSide);

    bool isInputSide() const noexcept { return inputSide; }

    /** The whole report text: UTF-8, line feeds only. The header shows createdAt. */
    juce::String getText (juce::Time createdAt) const;

    /** The job's entry in a summary: the side's files, the processing time, why the job has
        no output (failureText) when it has none or failed and which of its per-file reports
        could not be written (for a job passed over for an earlier failure passedOverText in
        place of these three: they are an earlier run's) and, for the output side, the
        corresponding input files; it ends with an empty line. */
    juce::String getSummaryEntry() const;

    /** Writes getText (createdAt) as a new file, without a byte-order mark, whole or not at
        all (FilePlacement::writeWhole): nothing at the file's name is replaced.
        @returns the file; the file's creation error ("File exists" for a taken name);
                 writeFailureText and the cause when writing, syncing or moving it failed. */
    ReportResult writeTo (const juce::File& file, juce::Time createdAt) const;

    /** What writeTo() does with a text built beforehand; with replaceExisting a file at the
        name is replaced in one step. folderDescriptor, when not -1, is the file's folder held
        open: the report is made and moved through it (FilePlacement::writeWhole). */
    static ReportResult writeTextTo (const juce::File& file, const juce::String& text, bool replaceExisting = false, int folderDescriptor = -1);

    /** Why a job holds no output, as its input-side report and a request for its output
        side say it ("Not normalized: the input is silence", ...); empty for none. */
    static juce::String missingOutputText (MissingOutput reason);

    /** Why the job failed or holds no output, in one line, as its row's details and its
        summary entry show it: missingOutputText of its reason, with the failure's own words in
        brackets where they say more (an input that could not be read, an output that could
        not be written); "Error: " and the failure's words for a failed job with no such
        reason (a scan, a copy), or the failure's words alone, capitalised, for a cut input
        processed as the audio it holds (processedAsCutReason); else passedOverText for a job passed over for an earlier
        failure; empty for a job without either. Thread: any. */
    static juce::String failureText (const ProcessingJob& job);
    static juce::String failureText (MissingOutput reason, const juce::String& failureReason, bool passedOver);

    /** The text after the last "/" of a path. */
    static juce::String fileNameOf (const juce::String& path);

    /** The path up to its last "/" ("/" for a file at the root). */
    static juce::String folderOf (const juce::String& path);

private:
    float readFloat (int columnId, float absentValue) const;
    bool readBool (int columnId, bool absentValue) const;
    juce::String readText (int columnId) const;
    int sideColumn (int inputColumn, int outputColumn) const noexcept;

    void writeLoudnessLines (ReportTextStream& text) const;
    void writeTruePeakLines (ReportTextStream& text) const;
    void writeOverShootTable (ReportTextStream& text) const;

    Content content;
    bool inputSide;
};
