#pragma once

#include "core/jobs/ImportError.h"
#include "core/jobs/JobList.h"
#include "core/jobs/JobListSummary.h"
#include "core/jobs/ProcessingTimeSpan.h"
#include "core/profiles/DSPSettings.h"
#include "core/reports/DocumentOpener.h"
#include "core/reports/ReportManager.h"
#include "core/reports/ReportTasks.h"
#include "core/settings/ApplicationSettings.h"
#include "core/workers/WorkerListener.h"
#include "core/workers/WorkerManager.h"
#include "engine/io/FileProbe.h"
#include "engine/naming/FileGroupingRule.h"
#include "engine/naming/IOProvider.h"
#include "engine/state/InternalStateModul.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class IntegrityCheck;

/** The model behind the main window: the job list, the processing queue, the workers, the
    profiles, the report settings, the processing settings and the watch-folder switch.

    A 250 ms tick on the message thread hands waiting jobs to workers, updates the time
    estimate and ends batches. Observers learn of every change through ChangeListener:
    code 0 (a run is about to start) at once on the calling thread; codes 2 (processing
    state, mode or profile), 3 (job list) and 4 (job states or results) later on the message
    thread, each with at most one delivery pending.

    Shutdown: the destructor stops the tick, the watch folder and the integrity thread,
    then stops every worker and waits for its thread to end, before anything a worker uses
    is destroyed. Calls posted to the message thread check that the Core still exists.

    Threads: construction, initialise, shutdown, the tick, dispatch, preparation, the
    settings and every user command run on the message thread. importFiles may also run on
    an import thread. Workers report through WorkerListener on their own threads. The
    integrity thread reads jobs under the job list's lock. */
class Core : public juce::Timer,
             public juce::ChangeListener,
             public WorkerListener,
             public InternalStateModul,
             public IOProvider::Listener
{
public:
    /** The change codes. */
    enum ChangeCode
    {
        processingStarted = 0,      ///< delivered at once, before any state changes
        processingStateChanged = 2, ///< processing state, mode or profile
        jobListChanged = 3,         ///< jobs added or removed
        jobStatesChanged = 4        ///< job states or results
    };

    /** Observes the Core. */
    class ChangeListener
    {
    public:
        virtual ~ChangeListener() = default;

        /** Thread: the message thread for codes 2, 3 and 4 (also the caller's thread for a
            synchronous delivery); the starting thread for code 0. */
        virtual void coreChanged (int code) = 0;

        /** A job's run ended: its worker let it go (done, failed or stopped), or it failed
            before any worker took it. Each end is told once, in the order the jobs ended,
            so that a listener never has to search the list for them. A job that runs again
            ends again. Thread: the message thread. */
        virtual void jobEnded (const JobList::JobPtr& job) { juce::ignoreUnused (job); }
    };

    /** The watch folder as the Core switches it. Thread: message thread. */
    class WatchFolderControl
    {
    public:
        virtual ~WatchFolderControl() = default;

        /** Starts (or re-points at the current input folder) watching. */
        virtual void start() = 0;

        /** Stops watching; nothing when not watching. */
        virtual void stop() = 0;

        /** A watch-folder job failed and left the list; its inputs that still exist stay.
            @param outsideTheInput  as ProcessingJob::failedOutsideTheInput
            @param failedStep       as ProcessingJob::getFailedStep (none when not known) */
        virtual void watchJobFailed (const juce::StringArray& inputFiles, const juce::String& reason, bool outsideTheInput,
                                     const FailedStep& failedStep)
        {
            juce::ignoreUnused (inputFiles, reason, outsideTheInput, failedStep);
        }

        /** A watch-folder job is done but some of its inputs stay in the input folder (they
            could not be deleted): one text per input, saying why and what to do. */
        virtual void watchInputsKept (const juce::StringArray& notes) { juce::ignoreUnused (notes); }
    };

    /** Bits of the processing flags. */
    enum ProcessingFlag
    {
        userBatchRunning = 2,
        watchfolderRunActive = 4,
        removalPending = 8
    };

    static constexpr int tickIntervalMs = 250;

    /** State module "Core" with the settings of a fresh start. Registers nothing yet.
        @param ioProvider  not owned, must outlive the Core; null allowed (tests).
        @param applicationSettings  not owned; null allowed. */
    Core (IOProvider* ioProvider, ApplicationSettings* applicationSettings);
    ~Core() override;

    /** Grouping rules, child modules, listeners, the integrity thread and the tick.
        Call once. @returns true. */
    bool initialise();

    /** Stops a running user batch and the tick, detaches "MeasureSettings". @returns true. */
    bool shutdown();

    //==============================================================================
    /** Adds unless already present. Thread: message thread. */
    void addListener (ChangeListener* listener);

    /** Safe during a notification. Thread: message thread. */
    void removeListener (ChangeListener* listener);

    /** Code 0: every listener now. Codes 2, 3 and 4: posted (at most one pending per code);
        with async false also delivered now on the calling thread. Other codes: nothing.
        Thread: any. */
    void notifyListeners (int code, bool async = true);

    //==============================================================================
    /** Starts a user batch (true) or a watch-folder run (false): code 0 at once, queues the
        jobs to process in the current mode (each job once), opens a time span, code 2. A
        run already going (the watch folder's, given each group of files it takes in) looks
        only at the jobs listed or changed since it was last started, unless more changed
        than the job list's change journal holds. */
    void startProcessing (bool startedByUser);

    /** Ends the user batch or the watch-folder run: removes its jobs from the queue; when
        nothing runs any more, stops the workers and closes the time span. A batch's folders
        held for it (ConfiguredFolders) are let go, unless letGoOfFolders is false: then the
        caller lets go of them (endBatchFolders) once it wrote what goes through them. */
    void stopProcessing (bool startedByUser, bool letGoOfFolders = true);

    bool isProcessingWithNormalizing() const noexcept { return processingWithNormalizing.load(); }

    /** Switches "Scan" (false) / "Scan & Normalize" (true). On a change: a running user
        batch restarts in the new mode, the settings are saved, code 2 is sent. */
    void setProcessingWithNormalizing (bool normalize);

    /** Recomputes the estimate from the progress of every queued job. The tick reads only
        the jobs dispatched since (see refreshTimeEstimate). */
    void updateTimeEstimate();

    /** Seconds processed over all time spans; the estimate of the whole run in seconds,
        -1 while no progress exists. Thread: message thread. */
    float getElapsedProcessingSeconds() const;
    float getEstimatedProcessingSeconds() const noexcept { return estimatedProcessingSeconds.load(); }

    bool isUserBatchRunning() const noexcept { return (processingFlags.load() & userBatchRunning) != 0; }
    bool isWatchfolderRunActive() const noexcept { return (processingFlags.load() & watchfolderRunActive) != 0; }

    /** A user batch or a watch-folder run. Thread: any. */
    bool isProcessingActive() const noexcept { return (processingFlags.load() & (userBatchRunning | watchfolderRunActive)) != 0; }
    int getProcessingFlags() const noexcept { return processingFlags.load(); }

    /** Number of jobs in the processing queue. */
    int getNumQueuedJobs() const;

    //==============================================================================
    /** Imports one file: code 0 (a new job, or joined to a split-mono job), 2 unsupported
        file type, the probe's refusal with its own code and file text (3 unreadable audio,
        5 "<name> <bits>Bit", 6 "<name> <channels>"), 7 missing file or empty path, 8 a mono file that does
        not fit its target (the file's name only), 9 already in the list. A path whose bytes
        are not UTF-8 is refused first, before any path function decodes it: code 3 with
        the escaped name and the detail "the file name is not UTF-8"
        (FileProbeError::forNameNotUtf8). A job that a worker holds is never joined, reset
        or replaced.
        @param notify           sends code 3 after a successful import
        @param targetJobId      the job the file is to join; -1 for none
        @param fromWatchFolder  marks a new job as a watch-folder job
        Thread: message thread or an import thread. */
    ImportError importFiles (const juce::File& file, bool notify, int targetJobId = -1, bool fromWatchFolder = false);

    /** Whether the file's extension is one of audioFilePatterns' (ignoring case); false for
        a folder. Thread: any. */
    static bool isSupportedFileType (const juce::File& file);

    /** Appends the job with the lowest free id and the current import time.
        @returns its id; -1 for a null job; a listed job keeps its id. Thread: any. */
    int addJob (std::unique_ptr<ProcessingJob> job, bool notify);

    /** Removes the job (deleted once nothing uses it). @returns false for an unknown id. */
    bool removeJob (int jobId);

    /** Resets every job not handed to a worker. @returns false while a user batch runs. */
    bool resetJobStates();

    /** Re-derives the output paths of the user jobs that no worker holds; code 4.
        @returns true. */
    bool updateOutputFiles();

    /** The same for every job, watch-folder jobs included, without notification. */
    void updateAllOutputFiles();

    juce::Array<ProcessingJob*> getJobs() const { return jobList.getJobs(); }
    ProcessingJob* getJobById (int jobId) const { return jobList.getJobById (jobId); }
    int getNumJobs() const { return jobList.getNumJobs(); }
    bool isJobInWork (int jobId) const { return jobList.isInWork (jobId); }
    JobListSummary getJobListSummary() const;

    /** One job's part of the summary (numJobs 1): the sum of these over the list is
        getJobListSummary(). Reads the job's atomics only. Thread: any. */
    static JobListSummary summaryOf (const ProcessingJob& job);

    JobList& getJobList() noexcept { return jobList; }

    /** The jobs' changes, for a view that keeps what it knows of every job (see JobList).
        Thread: any. */
    const StateChangeJournal& getStateChangeJournal() const noexcept { return jobList.getStateChangeJournal(); }

    //==============================================================================
    /** The summary at the end of a user batch (when enabled; opened when asked). */
    void createSummaryReport();

    /** Queues writing and opening one job's per-file report. Thread: any. */
    void addFileReportTask (int jobId, bool normalizeReport);

    ReportManager& getReportManager() noexcept { return reportManager; }
    ReportTasks& getReportTasks() noexcept { return *reportTasks; }

    /** Where reports are opened (null: nowhere). The opener must outlive its use.
        Thread: message thread, while no report is written. */
    void setDocumentOpener (DocumentOpener* opener) noexcept { documentOpener.target = opener; }

    //==============================================================================
    // Messages to the user: whoever shows them (the main window, a fake in tests) sets the
    // sink; without one they are only logged.

    /** The sink must stay valid until it is replaced or the Core is destroyed.
        Thread: message thread. */
    void setMessageSink (MessageSink* sink) noexcept { reportTasks->setMessageSink (sink); }
    MessageSink* getMessageSink() const noexcept { return reportTasks->getMessageSink(); }

    /** Shows the message through the sink, later on the message thread. Thread: any. */
    void postMessage (const DialogMessage& message) { reportTasks->postMessage (message); }

    //==============================================================================
    /** Settings the preferences edit. Plain reads and writes unless stated. Thread: the
        setters on the message thread; the getters anywhere. */
    bool getDisableSavingCompliantsOnScan() const noexcept { return disableSavingCompliantsOnScan.load(); }
    void setDisableSavingCompliantsOnScan (bool disable) noexcept { disableSavingCompliantsOnScan = disable; }
    bool getDetectMultiMonoFiles() const noexcept { return detectMultiMonoFiles.load(); }
    void setDetectMultiMonoFiles (bool detect) noexcept { detectMultiMonoFiles = detect; }
    bool getOpenSummaryWhenProcessingHasFinished() const noexcept { return openSummaryWhenProcessingHasFinished.load(); }
    void setOpenSummaryWhenProcessingHasFinished (bool open) noexcept { openSummaryWhenProcessingHasFinished = open; }

    bool isWatchfolderEnabled() const noexcept { return watchfolderEnabled.load(); }

    /** Stores the switch and starts or stops the watch folder (when one is set). */
    void setWatchfolderEnabled (bool enabled);

    static constexpr const char* watchFolderRefusedTitle = "Watch Folder";

    /** Told once when a worker thread cannot be started (again only in a later user batch). The job
        waits for a running worker; with none running it fails with
        Worker::notEnoughMemoryText, outside its input. */
    static constexpr const char* workerThreadTitle = "Processing";
    static constexpr const char* workerThreadFailedText = "A worker thread could not be started: not enough memory. The files are processed by the workers that run.";
    static constexpr const char* watchFolderRefusedText = "The watch folder is not started:";

    /** Keeps the watch folder from starting for the rest of this program's life (stopping
        it when it runs), since another program might take the same folder: the first time
        the switch would start it, a message says watchFolderRefusedText and the reason.
        The switch keeps its value. Thread: message thread. */
    void refuseWatchFolder (const juce::String& reason);

    /** The user's CPU-limit switch. */
    bool getNumOfWorkersAreRestricted() const { return workerManager.isLimitEnabled(); }
    void setNumOfWorkersAreRestricted (bool restricted) { workerManager.setLimitEnabled (restricted); }

    /** n <= 0 stores 1, otherwise min(n, CPUs). @returns the stored value. */
    int getNumParallelWorkers() const { return workerManager.getMaxWorkers(); }
    int setNumParallelWorkers (int n) { return workerManager.setMaxWorkers (n); }

    int getNumCpus() const noexcept { return workerManager.getNumCpus(); }
    int getNumBusyWorkers() const { return workerManager.getNumBusyWorkers(); }

    /** How long stopAndJoinAllWorkers waits at the end of the program, in milliseconds. */
    static constexpr int workerStopWaitMs = 3000;

    /** Tells every worker thread and the integrity check's thread to exit and waits for
        them, at most timeoutMs in all; never ends a thread by force. A thread still running
        then is held in the kernel (a disk or share that stopped answering): it is told once
        in the log and left. From then on the Core must not be destroyed (its threads still
        use it): the program ends with ProcessExit::leavingThreads, as the destructor does
        when it finds such a thread. A later call waits again for the threads left. Meant
        for the program's end: the integrity check does not run again.
        @returns whether every thread ended. Thread: message thread. */
    bool stopAndJoinAllWorkers (int timeoutMs);

    DSPSettings& getDSPSettings() noexcept { return dspSettings; }
    const FileGroupingRuleList& getFileGroupingRules() const noexcept { return fileGroupingRules; }
    ApplicationSettings* getApplicationSettings() const noexcept { return applicationSettings; }
    IOProvider* getIOProvider() const noexcept { return ioProvider; }

    /** Hands the watch folder to the Core (replacing and stopping a previous one); started
        at once when the switch is on. Thread: message thread. */
    void setWatchFolder (std::unique_ptr<WatchFolderControl> newWatchFolder);

    //==============================================================================
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void passFinished (Worker* worker) override;
    void workerFinished (Worker* worker) override;
    bool isInputOfAnotherJob (const ProcessingJob& job, const juce::File& file) override;
    PlacedReports placeWatchReports (ProcessingJob& job) override;
    void restoreState (const juce::XmlElement& element) override;
    void storeState (juce::XmlElement& element) override;
    void ioProviderChanged() override;

    //==============================================================================
    /** The longest of the Core's own calls on the message thread since the last reset: the
        tick, change deliveries (the listeners' time included), posted removals, preparation
        and the user commands. */
    struct CallTiming
    {
        double longestMs = 0.0;   ///< wall time of the longest call
        juce::String longestCall; ///< its name, e.g. "timerCallback"
    };

    /** Thread: message thread. */
    CallTiming getLongestMessageThreadCall() const { return longestCall; }
    void resetMessageThreadCallTiming() { longestCall = {}; }

    /** Prepares the job's source, output name, temporary files, sink, mode flags and
        profile copy. @returns true when it can run. Thread: message thread, while no worker
        holds the job. */
    bool prepareJob (ProcessingJob& job);

private:
    class CoreChangeBroadcasterCallback : public juce::AsyncUpdater
    {
    public:
        CoreChangeBroadcasterCallback (Core& ownerCore, int changeCode)
            : owner (ownerCore)
            , code (changeCode)
        {
        }
        ~CoreChangeBroadcasterCallback() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { owner.callListeners (code); }

    private:
        Core& owner;
        const int code;
    };

    /** Forwards to a replaceable opener (none: nothing is opened). */
    struct ForwardingOpener : public DocumentOpener
    {
        bool openDocument (const juce::File& document) override
        {
            auto* opener = target.load();
            return opener != nullptr && opener->openDocument (document);
        }

        std::atomic<DocumentOpener*> target{nullptr};
    };

    class TimedCall;

    /** Hands the ended jobs to the listeners on the message thread, in the order they ended. */
    class EndedJobs : public juce::AsyncUpdater
    {
    public:
        explicit EndedJobs (Core& ownerCore)
            : owner (ownerCore)
        {
        }
        ~EndedJobs() override { cancelPendingUpdate(); }

        /** Notes the job's end. Thread: any. */
        void add (JobList::JobPtr job);

        void handleAsyncUpdate() override;

    private:
        Core& owner;
        std::mutex mutex;
        std::vector<JobList::JobPtr> pending, delivering; // pending under the mutex; delivering: message thread
    };

    void callListeners (int code);
    void noteJobEnded (const ProcessingJob& job);
    void dispatchJobs();
    void postEarlyTick();
    bool startJobOnWorker (Worker& worker, ProcessingJob& job);
    void giveWorkerBack (Worker& worker);
    void failWithoutThread (ProcessingJob& job);
    void endRunsWithoutPendingJobs (bool dispatchedNothing);

    /** Lets go of the folders held for the batch and of the record of what it placed. */
    void endBatchFolders();
    bool jobFinished (ProcessingJob& job);
    void fixUpStatus (ProcessingJob& job);
    void openTimeSpan();
    void closeTimeSpan();
    void refreshTimeEstimate();
    std::vector<JobList::JobPtr> jobsToLookAtForRun (int runFlag, bool normalize);
    bool queueJob (ProcessingJob& job);
    void addToEstimate (const ProcessingJob& job, bool normalize);
    void forgetQueuedJob (const ProcessingJob& job);
    void publishTimeEstimate();
    void startWatchFolderIfEnabled();
    void startWatchFolder();
    bool isHeldByWorker (const ProcessingJob& job) const;
    ImportError joinOrAddJob (const juce::File& file, FileProbeResult& probe, int targetJobId, bool fromWatchFolder,
                              const std::shared_ptr<const void>& inputFolder);

    /** A copy of the current profile, shared by the jobs prepared while its values stay
        the same. Thread: message thread. */
    std::shared_ptr<const ProcessingProfile> currentProfileSnapshot();

    static juce::int64 nowMs();

    JobList jobList;
    juce::Array<ChangeListener*> listeners;
    DSPSettings dspSettings;
    ReportManager reportManager{jobList};
    ForwardingOpener documentOpener;
    SystemDocumentOpener systemOpener;

    // The jobs of the runs, each once, in no order (only the estimate and its count read
    // them): a removal finds its job at once. Under queueLock.
    juce::CriticalSection queueLock;
    std::unordered_set<ProcessingJob*> processingQueue;

    // Where startProcessing last left the job list's change journal: a run already going
    // that is given more jobs looks only at those that changed or came since.
    struct QueuedUpTo
    {
        std::uint64_t journalCursor = 0;
        int runFlag = 0; // the run it was left for; 0 after a stop
        bool normalize = false;
    };

    QueuedUpTo queuedUpTo;                                    // message thread only
    std::vector<ProcessingTimeSpan> processingTimeSpans;      // message thread only
    std::shared_ptr<const ProcessingProfile> profileSnapshot; // message thread only
    IOProvider* ioProvider = nullptr;
    ApplicationSettings* applicationSettings = nullptr;
    FileGroupingRuleList fileGroupingRules;

    std::atomic<float> estimatedProcessingSeconds{0.0f};

    // The estimate's work done and work in all, summed per queued job by id, so that a tick
    // reads only the jobs dispatched since the last full pass (a pass over thousands of jobs
    // costs the message thread too much at every tick). Indexed by job id (ids are the
    // lowest free ones), so a full pass reuses the array instead of allocating an entry
    // per job. Message thread only, but the flag.
    struct EstimateShare
    {
        double done = 0.0, total = 0.0;
        bool queued = false;
    };

    std::vector<EstimateShare> estimateShares;
    std::unordered_set<int> jobsInMotion; // dispatched, not yet seen finished
    double estimateDone = 0.0, estimateTotal = 0.0;
    std::atomic<bool> estimateNeedsFullPass{true}; // the queue or a job's length changed
    std::atomic<bool> processingWithNormalizing{false};
    std::atomic<bool> disableSavingCompliantsOnScan{false};
    std::atomic<bool> detectMultiMonoFiles{true};
    std::atomic<bool> openSummaryWhenProcessingHasFinished{true};
    std::atomic<bool> watchfolderEnabled{false};
    juce::String watchFolderRefusal; // message thread; empty: the watch folder may start
    bool watchFolderRefusalTold = false;
    bool threadStartFailureTold = false; // message thread
    std::atomic<int> processingFlags{0};
    std::atomic<bool> earlyTickPending{false}; // an early tick is posted and has not run yet
    CallTiming longestCall;                    // message thread only
    bool restoring = false;
    bool initialised = false;

    WorkerManager workerManager;
    juce::Array<Worker*> everUsedWorkers; // message thread only; owned by the manager
    bool threadsLeftTold = false;         // message thread only

    std::unique_ptr<ReportTasks> reportTasks;
    std::unique_ptr<IntegrityCheck> integrityCheck;
    std::unique_ptr<WatchFolderControl> watchFolder;

    EndedJobs endedJobs{*this};
    CoreChangeBroadcasterCallback processingStateUpdater{*this, processingStateChanged};
    CoreChangeBroadcasterCallback jobStatesUpdater{*this, jobStatesChanged};
    CoreChangeBroadcasterCallback jobListUpdater{*this, jobListChanged};

    // Taken once on the message thread; workers only copy it for their posted calls.
    juce::WeakReference<Core> weakThis;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Core)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Core)
};
