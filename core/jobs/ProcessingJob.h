#pragma once

#include "core/jobs/OutputNameClaims.h"
#include "core/jobs/OutputNaming.h"
#include "core/jobs/ResultHolder.h"
#include "core/jobs/StateChangeJournal.h"
#include "core/profiles/ProcessingProfile.h"
#include "engine/chain/BlockConsumer.h"
#include "engine/chain/BlockProducer.h"
#include "engine/chain/StreamInfo.h"
#include "engine/io/AnalyzeBill.h"
#include "engine/naming/AudioFileLocationSet.h"
#include "engine/naming/FileGroupingRule.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** The state bits of a job. Workers assign whole values (2, 8, 12, 24); the others are
    added and removed one at a time. A state of 0 means not processed. */
namespace JobState
{
enum Bits : int
{
    incomplete = 1, ///< preparation failed or processing was cancelled
    scanning = 2,
    normalizing = 4,
    analyzed = 8,
    normalized = 16,
    inputModified = 32, ///< an input file changed since the job ended
    writingReport = 64  ///< the job's per-file report is being written
};

/** Whether a job in the state is done with for a batch of the mode (scan mode, or
    normalise mode): only a state change that clears bits or adds inputModified makes it
    eligible for processing again. */
constexpr bool isSettled (int state, bool scanMode) noexcept
{
    if (state == 0 || (state & inputModified) != 0)
        return false;

    return scanMode || (state & analyzed) == 0 || (state & normalized) != 0;
}
} // namespace JobState

/** Counters a JobList shares with its jobs, so that it can trust its processing order and
    where its search for the next job starts from one call to the next. A listed job counts
    every write of its original order, and every state change that makes it eligible again
    for a mode (see JobState::isSettled) while no worker holds it. It notes in the journal
    every change of its state, its length (stream description) and its mode; the list
    notes each job it removes. Thread: any. */
struct JobListCounters
{
    std::atomic<std::uint32_t> orderWrites{0};
    std::atomic<std::uint32_t> reopenedForScan{0};
    std::atomic<std::uint32_t> reopenedForNormalise{0};
    StateChangeJournal stateChanges;
};

/** Why a finished normalise-mode job holds no output file. A job with any reason but none
    has no output path, no output values and no output-side report. */
enum class MissingOutput : int
{
    none = 0,        ///< an output was committed (or the job has not finished)
    silence,         ///< the input lies below its quantisation floor
    tooShort,        ///< the input is shorter than one loudness block (400 ms)
    neverComplied,   ///< no normalise pass brought the output into compliance
    writeFailure,    ///< the output could not be written or committed
    unreadableInput, ///< the input could not be read
    notEnoughMemory  ///< memory ran out while the job was set up or ran
};

/** Column ids of ProcessingJob::getColumnValues(); each value is stored under the
    juce::Identifier of its decimal id (ProcessingJob::columnId). 1001 and 1003 are never
    set by the job. The verdicts (inputCompliant, outputCompliant and every "...Ok"),
    targetLoudness and profileName are set only while the job has a profile. A verdict
    counts a profile value whose switch is off for that side as complying, except
    inputMaxMomentaryOk, which shows the plain test. A job whose failure lies in its input
    (noteFailure without outsideTheInput: a cut or damaged file) complies on neither side. */
namespace JobColumn
{
enum Id : int
{
    jobState = 1000,                ///< int
    inputPath = 1002,               ///< String, as stored
    durationSec = 1004,             ///< double, 0 without a sample rate
    multiMono = 1005,               ///< bool
    sampleRate = 1006,              ///< double
    numChannels = 1007,             ///< int
    channelLayout = 1008,           ///< String "5.1", "2.0" ...
    channelMask = 1009,             ///< int
    formatName = 1010,              ///< String
    supportedLayout = 1011,         ///< bool
    inputCompliant = 1012,          ///< bool
    inputMaxTruePeakDb = 1013,      ///< double
    inputMaxTruePeakOk = 1014,      ///< bool
    inputChannelTruePeakOk = 1015,  ///< int64, bit c for channel c
    inputIntegrated = 1016,         ///< double LUFS
    inputIntegratedOk = 1017,       ///< bool
    inputMaxMomentary = 1018,       ///< double LUFS
    inputMaxMomentaryOk = 1019,     ///< bool, raw test
    inputMaxShortTerm = 1020,       ///< double LUFS
    inputMaxShortTermOk = 1021,     ///< bool
    inputLoudnessRange = 1022,      ///< double LU
    inputLoudnessRangeOk = 1023,    ///< bool
    inputNumOverShoots = 1024,      ///< int64, exact count
    outputCompliant = 1025,         ///< bool
    outputMaxTruePeakDb = 1026,     ///< double
    outputMaxTruePeakOk = 1027,     ///< bool
    outputChannelTruePeakOk = 1028, ///< int64
    outputIntegrated = 1029,        ///< double
    outputIntegratedOk = 1030,      ///< bool
    outputMaxMomentary = 1031,      ///< double
    outputMaxMomentaryOk = 1032,    ///< bool
    outputMaxShortTerm = 1033,      ///< double
    outputMaxShortTermOk = 1034,    ///< bool
    outputLoudnessRange = 1035,     ///< double
    outputLoudnessRangeOk = 1036,   ///< bool
    targetLoudness = 1037,          ///< double, the profile's "Integrated Loudness"
    outputNumOverShoots = 1038,     ///< int64
    limiterUsed = 1039,             ///< bool
    successfullyNormalized = 1040,  ///< bool
    profileName = 1041,             ///< String
    processingDurationSec = 1042    ///< double
};
} // namespace JobColumn

/** One entry of the job list: one input file, or a group of split-mono files read as one
    multichannel stream, with its stream description, its own copy of the profile, the
    results of scan and normalise, its state, and the column values from which the table
    and the reports read what they show.

    Threads: a worker writes the job's results, progress, state and column values while the
    message thread, the session and the report writers read them. Every such access is safe:
    state, flags, times and progress are atomics; the stream description, profile, record of
    the input files and column values sit behind the job's lock and are handed out as copies
    (the profile as a shared, read-only snapshot); the file locations have a lock of their own
    so that a long file copy never blocks the table; the result holders lock themselves.
    The source and sink are used by the worker that holds the job; swapping them while a
    worker runs is the caller's fault. */
class ProcessingJob
{
public:
    /** Whether the input files still match the record of the last completion. */
    struct InputCheck
    {
        bool changed = false;  ///< a file is missing, unknown to the record, or the count differs
        bool modified = false; ///< a recorded file has another modification time
    };

    /** A new job for the location set: state 0, no source, sink, profile or record, cleared
        results, input present, id -1. Takes the first rule of the list that matches the
        input's display name (or a rule with an empty name). Thread: any. */
    ProcessingJob (const FileGroupingRuleList& groupingRules, AudioFileLocationSet locations);
    ~ProcessingJob();

    /** The identifier under which a column value is stored: the decimal id. */
    static juce::Identifier columnId (int id);

    //==============================================================================
    /** jobState = state (all bits); stamps the change time. */
    void setState (int state);

    /** Sets or clears only the given bits; stamps the change time. */
    void addStateBits (int bits);
    void clearStateBits (int bits);

    /** Adds incomplete. */
    void markIncomplete() { addStateBits (JobState::incomplete); }

    /** true: adds inputModified and stamps even when it was set; false: clears it and
        stamps only when it was set. */
    void setInputModified (bool modified);

    int getState() const noexcept { return jobState.load(); }
    bool hasStateBit (int bit) const noexcept { return (jobState.load() & bit) != 0; }
    bool isUnprocessed() const noexcept { return jobState.load() == 0; }

    /** (analyzed and not normalise mode) or (normalized and normalise mode). */
    bool isProcessed() const;

    //==============================================================================
    void setInputPresent (bool present);
    bool isInputPresent() const noexcept { return inputPresent.load(); }

    /** On change: store and stamp. */
    void setRunning (bool running);
    bool isRunning() const noexcept { return running.load(); }

    /** Whether the job list has handed the job to a worker and not taken it back: set and
        cleared by the JobList under its lock. */
    void setHandedOut (bool handedOut) noexcept { handedOutToWorker = handedOut; }
    bool isHandedOut() const noexcept { return handedOutToWorker.load(); }

    /** The counters of the list that owns the job. Set once by the JobList when it lists
        the job, before any other thread can reach it. */
    void setListCounters (std::shared_ptr<JobListCounters> counters) noexcept { listCounters = std::move (counters); }

    /** changeTime = now (milliseconds since 1970). */
    void stampChangeTime();
    juce::int64 getChangeTime() const noexcept { return changeTime.load(); }

    //==============================================================================
    /** Replaces the description and refreshes the column values. */
    void setStreamInfo (const StreamInfo& info);
    StreamInfo getStreamInfo() const;

    /** Length / sample rate in seconds; 0 without a sample rate. Lock-free: sorting and
        the list's summary read it for every job. */
    double getDurationInSeconds() const noexcept { return durationSeconds.load(); }

    /** Seconds times channels of the described stream (the work the job stands for);
        negative without a sample rate. Lock-free, for the time estimate's frequent sums. */
    double getChannelSeconds() const noexcept { return channelSeconds.load(); }

    /** Replace the source or sink (the previous one is deleted) and refresh the columns.
        Thread: message thread while no worker holds the job, or the worker holding it. */
    void setSource (std::unique_ptr<BlockProducer> newSource);
    void setOutputSink (std::unique_ptr<BlockConsumer> newSink);

    /** The source and sink; valid until they are replaced. Thread: the worker holding the
        job, or the message thread while no worker does. */
    BlockProducer* getSource() const;
    BlockConsumer* getOutputSink() const;

    /** Replaces the job's profile copy (null allowed). */
    void setProfile (std::unique_ptr<ProcessingProfile> newProfile);

    /** The same with a read-only copy that other jobs may share (null allowed). */
    void setProfile (std::shared_ptr<const ProcessingProfile> newProfile);

    /** A shared, read-only snapshot of the profile (null without one); stays valid while
        held even when the job's profile is replaced. */
    std::shared_ptr<const ProcessingProfile> getProfile() const;

    /** Replaces the record of the input files (none allowed). */
    void setAnalyzeBill (std::optional<AnalyzeBill> bill);

    /** A copy of the record of the input side; none for the output side or without one. */
    std::optional<AnalyzeBill> getAnalyzeBill (bool outputSide = false) const;

    //==============================================================================
    /** The locations by value. The copy names the job's temporary files without owning
        them, so it is safe to keep. */
    AudioFileLocationSet getLocations() const;

    /** Runs fn (AudioFileLocationSet&) under the locations' lock and returns its result:
        the way to change the locations or to commit or copy the files. fn must not call
        the job's location getters (the lock is not recursive). Other readers of the
        locations wait while fn runs; the column values and results never do. */
    template <typename Fn>
    auto withLocations (Fn&& fn)
    {
        // Declared first so that it runs after the lock is released.
        const InputPathRefresher refresher{*this};
        const std::lock_guard<std::mutex> guard (locationsLock);
        return fn (locations);
    }

    juce::String getInputFileName (bool asStored) const;
    juce::StringArray getInputFiles() const;
    juce::StringArray getOutputFiles() const;
    juce::String getOutputFile() const;

    /** Derives the output path from the input, the job's state and the current
        naming settings of IOProvider, and stores it in the locations. For a watch-folder
        job also creates the watch folder's non_compliant folder. See OutputNaming.
        Thread: any. */
    void updateOutputFile();

    /** The same with the given settings (the settings are not read). */
    void updateOutputFile (const OutputNaming::Settings& settings);

    /** Derives the output path again with the settings of the last updateOutputFile, for
        the job's state as it is now: a scan's verdict chooses where its copy goes. With
        measured, the input counts as measured whatever the state (a worker names a scan's
        copy before the job's state says the scan is done). Reads no settings; nothing when
        the job was never named. Thread: any. */
    void updateOutputFileForState (bool measured = false);

    /** The numbers the job's names carry where they would clash with another job's of its
        list (see OutputNumbering); all 1 until the list hands over others. The output path
        carries the output number (a watch-folder job's path is numbered only when it ends,
        see claimWatchFolderNames). A job that was never processed (state 0) is named with
        a new output number at once; a processed one keeps naming the file it wrote until it
        is named again. Thread: any (the list calls it under its lock). */
    void setOutputNumbers (const OutputNaming::Numbers& numbers);
    OutputNaming::Numbers getOutputNumbers() const noexcept;

    /** A watch-folder job that ends, or a job of the user's whose output goes into the watch
        output (see isInWatchOutput): claims the smallest number from firstNumber on for which
        none of the job's files in the watch output exists or is claimed by another job (see
        OutputNameClaims), and holds them until releaseWatchFolderNames. The files are the
        audio files of audioPath (the final path without number, expanded for a group; empty
        when the job writes no audio) and the reports: a watch-folder job's of both sides
        (getWatchFolderReportFile), a user's job's output report beside its audio in
        normalise mode, so that the audio and its report share one number. The number
        becomes the job's output number.
        @returns the number; 0 when none could be claimed. Thread: any. */
    int claimWatchFolderNames (const juce::String& audioPath, int firstNumber = 1);

    /** Whether the file lies in the watch output folder or its non_compliant folder (those of
        the settings of the job's last naming; also when reached through a link): nothing
        there is ever replaced, whichever job writes it. False when no watch output is set.
        Reads the file system. Thread: any. */
    bool isInWatchOutput (const juce::File& file) const;

    /** Whether claimWatchFolderNames chose a number since the job was last named. */
    bool hasWatchFolderNumber() const noexcept { return watchFolderNumberChosen.load(); }

    /** Whether the file is one the job's claim holds. */
    bool holdsWatchFolderName (const juce::File& file) const;

    /** Frees the names the claim holds (the number stays the job's). */
    void releaseWatchFolderNames();

    /** The folders the job's worker put files in during its run, held open until the run ends
        (HeldFolders): its reports go through them, beside its audio. Null outside a run.
        Thread: any. */
    std::shared_ptr<HeldFolders> getHeldFolders() const;
    void setHeldFolders (std::shared_ptr<HeldFolders> held);

    /** Keeps the registration of an input's folder (FolderHandles::Known) while the job is
        listed, so that its input is reached through the folder it was imported from, never
        by its path. Thread: any. */
    void keepInputFolder (std::shared_ptr<const void> registration);

    /** Where a watch-folder job's report of one side goes (OutputNaming::makeWatchFolderReportFile
        with the settings of the last naming and the job's output number); in
        folderWithoutOutput when no watch output folder is set or it names a file. */
    juce::File getWatchFolderReportFile (bool compliantSide, const juce::File& folderWithoutOutput, bool inputSide = false) const;

    //==============================================================================
    /** A holder locks itself, so the reference may be used from any thread.
        @param outputSide true for the output results, false for the input results. */
    ResultHolder& getResults (bool outputSide) { return outputSide ? outputResults : inputResults; }
    const ResultHolder& getResults (bool outputSide) const { return outputSide ? outputResults : inputResults; }

    /** Unless keepInput: scan progress and duration 0, input results cleared. Always:
        normalise progress 0, output results cleared, column values recomputed from
        scratch, not successfully normalised; stamps. */
    void resetResults (bool keepInput);

    /** Back to the start: state 0, all results reset, no record of the input files, and
        errorsOccured (with the mark of a job passed over for it) and the report error
        cleared so that the next run processes the job and begins clean. */
    void reset();

    /** Recomputes every column value from the job's own fields (no file access). */
    void updateColumnValues();

    /** A copy of all column values. */
    juce::NamedValueSet getColumnValues() const;

    /** One column value (void when not set). */
    juce::var getColumnValue (int id) const;

    /** Column 1012 as a bool (false when not set, as without a profile). */
    bool isCompliant() const;

    /** Column 1025 as a bool. */
    bool isOutputCompliant() const;

    //==============================================================================
    /** Whether a mono file may join this job's group: the job's stream is split-mono or
        has one channel; the file has the same length, rate, bit depth and format; it is
        not yet an input; the job's rule matches it; its group name is the job's (display)
        input name for a group, or the group name of the job's single input otherwise;
        and its channel index is not held by any of the job's files yet. */
    bool canJoin (const juce::File& file, const StreamInfo& fileInfo) const;

    /** The group name a mono file must have (with the job's rule) to join the job: the
        display input name for a group, the group name of its single input otherwise. */
    juce::String getJoinGroupName() const;

    /** Compares the input files with the record of the last completion: a missing or empty
        input path, or (with a record) a different count or a file the record does not
        list, sets changed; a listed file with another modification time sets modified.
        Paths compare case-sensitively. Thread: any; reads the file system. */
    InputCheck checkInputFiles() const;

    //==============================================================================
    /** Writes attributes "jobState", "jobName", "errorsOccured", "processingDurationInSec",
        "normalizeGain", "hasSuccessfullyBeenNormalized", "limiterHasBeenUsed", "missingOutput"
        (only for a job without output) and children
        "AudioFileLocationSet", "AudioStreamInfo", "ProcessingProfile" (with a profile),
        "InputResults", "OutputResults", "AnalyzeBill" (with a record). */
    void toXml (juce::XmlElement& element) const;

    /** As toXml, but the child "ProcessingProfile" is left empty (no attributes, no children)
        for the caller to write the profile's own element in its place: one profile serves
        the thousands of jobs that ran with it.
        @returns the profile whose element was left empty; null when the job has none (and
                 no such child was written). */
    std::shared_ptr<const ProcessingProfile> toXmlWithEmptyProfile (juce::XmlElement& element) const;

    /** Reads a job written by toXml. Damaged parts (results, profile, record) are left out.
        @returns null when the element has no "AudioFileLocationSet" child, or when a path or
                 suffix stored there is not UTF-8 (AudioFileLocationSet::storesUtf8Paths). */
    static std::unique_ptr<ProcessingJob> fromXml (const juce::XmlElement& element,
                                                   const FileGroupingRuleList& groupingRules);

    //==============================================================================
    const juce::String& getJobName() const noexcept { return jobName; }
    const FileGroupingRule& getGroupingRule() const noexcept { return groupingRule; }

    int getJobId() const noexcept { return jobId.load(); }
    void setJobId (int id) noexcept { jobId = id; }
    int getOriginalOrder() const noexcept { return originalOrder.load(); }
    void setOriginalOrder (int order) noexcept;
    juce::int64 getImportTime() const noexcept { return importTime.load(); }
    void setImportTime (juce::int64 msSince1970) noexcept { importTime = msSince1970; }
    int getPassIndex() const noexcept { return passIndex.load(); }
    void setPassIndex (int index) noexcept { passIndex = index; }
    float getNormalizeGain() const noexcept { return normalizeGain.load(); }
    void setNormalizeGain (float linearGain) noexcept { normalizeGain = linearGain; }

    /** Progress 0..1 and duration in seconds; each setter refreshes the columns and stamps. */
    float getScanProgress() const noexcept { return scanProgress.load(); }
    void setScanProgress (float progress);
    float getNormalizeProgress() const noexcept { return normalizeProgress.load(); }
    void setNormalizeProgress (float progress);
    float getProcessingDurationInSec() const noexcept { return processingDurationInSec.load(); }
    void setProcessingDurationInSec (float seconds);

    bool hasSuccessfullyBeenNormalized() const noexcept { return successfullyNormalized.load(); }
    void setHasSuccessfullyBeenNormalized (bool success) noexcept { successfullyNormalized = success; }
    bool hasLimiterBeenUsed() const noexcept { return limiterHasBeenUsed.load(); }
    void setLimiterHasBeenUsed (bool used) noexcept { limiterHasBeenUsed = used; }
    bool isNormalizeMode() const noexcept { return normalizeMode.load(); }
    /** Also noted in the list's journal when it changes: it decides isProcessed(). */
    void setNormalizeMode (bool normalize) noexcept;
    bool isNoCopyOnScan() const noexcept { return noCopyOnScan.load(); }
    void setNoCopyOnScan (bool noCopy) noexcept { noCopyOnScan = noCopy; }
    bool isWatchFolderJob() const noexcept { return watchFolderJob.load(); }
    void setWatchFolderJob (bool fromWatchFolder) noexcept { watchFolderJob = fromWatchFolder; }

    /** Records why the finished job holds no output. Any reason but none also clears the
        output path and the output results, and the output columns (1025 to 1036, 1038,
        1039) are left out of the column values from then on. resetResults() and reset()
        set none again. Thread: the worker holding the job, or any thread while none does. */
    void setMissingOutput (MissingOutput reason);
    MissingOutput getMissingOutput() const noexcept { return (MissingOutput)missingOutput.load(); }

    /** Set when preparation or processing failed; only reset() clears it. A batch passes
        over a job with errors, so the job keeps its failure until it is reset. */
    bool hasErrorsOccured() const noexcept { return errorsOccured.load(); }
    void setErrorsOccured() noexcept { errorsOccured = true; }

    /** Marks the job failed (as setErrorsOccured) and keeps why, in words ("the input holds
        no audio", a decoder's message naming the time of the fault): the first reason wins,
        since later ones follow from it. reset() clears it. Thread: any.
        @param outsideTheInput  the cause lies outside the input files (an output, pass file or
                                report could not be written), so the same input may pass later */
    void noteFailure (const juce::String& reason, bool outsideTheInput = false);

    /** As noteFailure for a cause outside the input, keeping the step that failed with it
        (getFailedStep). A step whose name the disk refuses (FailedStep::nameRefused) is
        outside the input too, but trying the same name again fails the same way. */
    void noteFailure (const juce::String& reason, const FailedStep& failedStep);

    /** As noteFailure for a cause outside the input, replacing any reason kept before: a
        watch-folder try whose files could not all be placed is tried again, whatever it
        found in the input (which the next try finds again). Thread: any. */
    void replaceFailureOutsideTheInput (const juce::String& reason);

    /** The step kept with the failure by noteFailure; none when the failure named no step
        (or lies in the input). Thread: any. */
    FailedStep getFailedStep() const;

    /** The reason kept by noteFailure; empty when none was given. Thread: any. */
    juce::String getFailureReason() const;

    /** Whether the reason kept by noteFailure lies outside the input files. Thread: any. */
    bool failedOutsideTheInput() const;

    /** Which of the job's per-file reports of its last run could not be written, why and
        where they were to go ("Input report not written: Not a directory (<file>)"); empty
        when they were written or none was due. The reports' writer sets it for every job
        that ends; reset() clears it. Stamps the change time. Thread: any. */
    void setReportError (const juce::String& error);
    juce::String getReportError() const;

    /** Set by the Core when a batch passed the job over for an earlier failure, so that its
        summary entry says so instead of giving a processing time; only reset() clears it.
        Thread: any. */
    void setPassedOverForEarlierFailure() noexcept { passedOverForEarlierFailure = true; }
    bool wasPassedOverForEarlierFailure() const noexcept { return passedOverForEarlierFailure.load(); }

private:
    struct InputPathRefresher
    {
        ProcessingJob& job;
        ~InputPathRefresher() { job.refreshInputPath(); }
    };

    void refreshInputPath();
    /** toXml with the profile's element left empty; profileElement receives it (or null). */
    std::shared_ptr<const ProcessingProfile> writeXml (juce::XmlElement& element, juce::XmlElement*& profileElement) const;
    juce::String joinGroupNameOf (const AudioFileLocationSet& set) const;
    OutputNaming::Job describeForNaming (bool measured = false) const;
    void updateOutputFile (const OutputNaming::Settings& settings, bool measured);
    OutputNaming::Settings lastNamingSettings() const;
    void storeStreamInfo (const StreamInfo& info); // caller holds lock
    void refreshStateColumn();
    void noteStateChange (int oldState, int newState) noexcept;
    void noteInJournal() noexcept;
    juce::NamedValueSet computeColumnValues() const;

    mutable std::mutex locationsLock;
    AudioFileLocationSet locations;
    std::optional<OutputNaming::Settings> namingSettings; // of the last naming; under locationsLock
    OutputNameClaims watchFolderNames;                    // under locationsLock

    mutable std::mutex lock;
    std::unique_ptr<BlockProducer> source;
    std::unique_ptr<BlockConsumer> outputSink;
    std::shared_ptr<const ProcessingProfile> profile;
    std::optional<AnalyzeBill> analyzeBill;
    std::shared_ptr<HeldFolders> heldFolders;
    std::vector<std::shared_ptr<const void>> inputFolders;
    FileGroupingRule groupingRule;  // set once by the constructor
    juce::String jobName;           // set once by the constructor or fromXml, before sharing
    juce::String inputPathAsStored; // kept apart so that the table never waits on file copies
    StreamInfo streamInfo;
    std::atomic<double> durationSeconds{0.0}; // follows streamInfo
    std::atomic<double> channelSeconds{-1.0}; // follows streamInfo
    juce::NamedValueSet columnValues;

    std::atomic<int> jobState{0};
    ResultHolder inputResults;
    ResultHolder outputResults;

    std::atomic<bool> normalizeMode{false};
    std::atomic<bool> noCopyOnScan{false};
    std::atomic<bool> running{false};
    std::atomic<bool> inputPresent{true};
    std::atomic<bool> errorsOccured{false};
    std::atomic<bool> passedOverForEarlierFailure{false};
    juce::String failureReason;          // under lock
    bool failureOutsideTheInput = false; // under lock
    FailedStep failedStep;               // under lock
    juce::String reportError;            // under lock
    std::atomic<bool> watchFolderJob{false};
    std::atomic<juce::int64> importTime{0};
    std::atomic<float> processingDurationInSec{0.0f};
    std::atomic<int> jobId{-1};
    std::atomic<int> originalOrder{0};
    std::atomic<int> passIndex{0};
    std::atomic<juce::int64> changeTime{0};
    std::atomic<float> scanProgress{0.0f};
    std::atomic<float> normalizeProgress{0.0f};
    std::atomic<float> normalizeGain{1.0f};
    std::atomic<bool> successfullyNormalized{false};
    std::atomic<bool> limiterHasBeenUsed{false};
    std::atomic<int> missingOutput{(int)MissingOutput::none};
    std::atomic<bool> handedOutToWorker{false};
    std::atomic<int> outputNumber{1};
    std::atomic<int> inputReportNumber{1};
    std::atomic<int> outputReportNumber{1};
    std::atomic<bool> watchFolderNumberChosen{false};
    std::shared_ptr<JobListCounters> listCounters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingJob)
};
