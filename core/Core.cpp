#include "core/Core.h"

#include "core/ProcessExit.h"
#include "core/jobs/FileImport.h"
#include "core/jobs/IntegrityCheck.h"
#include "core/watch/WatchFolder.h"
#include "engine/formats/AudioFormats.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/FilePlacement.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/FolderResolver.h"
#include "engine/fs/PlacedFiles.h"
#include "engine/io/AudioFileSink.h"
#include "engine/io/AudioFileSource.h"
#include "engine/io/AudioFileTarget.h"
#include "engine/io/MultiAudioFileSink.h"
#include "engine/io/MultiAudioFileSource.h"
#include "engine/naming/AudioFileLocationSet.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/PathBytes.h"

#include <unordered_set>

#include <unistd.h>

//==============================================================================
/** Measures one of the Core's calls on the message thread and keeps the longest. Calls on
    other threads (an import thread) are not measured. */
class Core::TimedCall
{
public:
    TimedCall (Core& owner, const char* callName)
        : core (owner)
        , name (callName)
        , onMessageThread (juce::MessageManager::existsAndIsCurrentThread())
        , start (juce::Time::getHighResolutionTicks())
    {
    }

    ~TimedCall()
    {
        if (!onMessageThread)
            return;

        const auto ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;

        if (ms > core.longestCall.longestMs)
            core.longestCall = {ms, name};
    }

private:
    Core& core;
    const char* name;
    const bool onMessageThread;
    const juce::int64 start;
};

namespace
{
/** The registration of the folder file lies in (FolderHandles): the one made for the run or
    by the walk that found it, else the folder's path resolved now by the rule for links and
    known from now on. Null with refusal set where the rule refuses the path; null too where
    the folder is missing or held for the run. */
std::shared_ptr<const void> knowInputFolderOf (const juce::File& file, juce::String& refusal)
{
    const auto folder = file.getParentDirectory();

    if (auto known = FolderHandles::knownAs (folder))
        return known;

    if (FolderHandles::of (folder) != nullptr)
        return nullptr;

    const auto opened = FolderResolver::open (folder);
    const Fd openedFd (opened.fd);

    if (!openedFd)
    {
        if (!opened.missing)
            refusal = opened.result.getErrorMessage();

        return nullptr;
    }

    return FolderHandles::know (folder, openedFd.get(), true);
}
/** What the numbers of the jobs' names depend on besides the jobs: the naming settings,
    the mode the list runs in, and where per-file reports go. */
OutputNumbering::Context namingContextOf (Core& core)
{
    auto& reports = core.getReportManager();
    return {OutputNaming::Settings::fromIOProvider(), core.isProcessingWithNormalizing(),
            reports.getUseReportPerFileCollectionPath(), reports.getEffectiveReportPerFileCollectionPath()};
}
} // namespace

//==============================================================================
Core::Core (IOProvider* ioProviderToUse, ApplicationSettings* applicationSettingsToUse)
    : InternalStateModul ("Core")
    , ioProvider (ioProviderToUse)
    , applicationSettings (applicationSettingsToUse)
{
    // Taken here, after the weak-reference master exists.
    weakThis = this;
    documentOpener.target = &systemOpener;
    reportTasks = std::make_unique<ReportTasks> (reportManager, jobList, documentOpener,
                                                 [this]
                                                 { notifyListeners (jobStatesChanged, true); });
}

Core::~Core()
{
    masterReference.clear();
    stopTimer();

    if (watchFolder != nullptr)
        watchFolder->stop();

    watchFolder.reset();

    if (ioProvider != nullptr)
        ioProvider->removeListener (this);

    processingFlags = 0;

    // Every worker's thread ends here, while everything its job finish uses still exists. One
    // held in the kernel would use the Core after it is gone: the program ends instead.
    if (!stopAndJoinAllWorkers (workerStopWaitMs))
        ProcessExit::leavingThreads (0);

    integrityCheck.reset();
    reportTasks.reset();

    // Staging files of failed tries that could not be removed then (a share that dropped).
    FilePlacement::removeStagingLeftovers();

    endedJobs.cancelPendingUpdate();
    processingStateUpdater.cancelPendingUpdate();
    jobStatesUpdater.cancelPendingUpdate();
    jobListUpdater.cancelPendingUpdate();

    dspSettings.removeChangeListener (this);
    removeChild (&dspSettings);
    removeChild (&reportManager);
}

bool Core::initialise()
{
    if (initialised)
        return true;

    initialised = true;
    addStandardFileGroupingRules (fileGroupingRules);
    addChild (&dspSettings);
    addChild (&reportManager);
    dspSettings.addChangeListener (this);
    integrityCheck = std::make_unique<IntegrityCheck> (*this);

    // The watch folder: made here, not started; the switch and the folders start it.
    if (watchFolder == nullptr)
        watchFolder = std::make_unique<WatchFolder> (*this);

    if (ioProvider != nullptr)
        ioProvider->addListener (this);

    integrityCheck->startThread (juce::Thread::Priority::low);
    startTimer (tickIntervalMs);
    return true;
}

bool Core::shutdown()
{
    if (isUserBatchRunning())
        stopProcessing (true);

    stopTimer();
    removeChild (&dspSettings);
    return true;
}

juce::int64 Core::nowMs()
{
    // The monotonic clock: a wall clock stepped back must not shorten or cancel a time span.
    return (juce::int64)juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void Core::addListener (ChangeListener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void Core::removeListener (ChangeListener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void Core::notifyListeners (int code, bool async)
{
    if (code == processingStarted)
    {
        callListeners (code);
        return;
    }

    CoreChangeBroadcasterCallback* updater = nullptr;

    switch (code)
    {
        case processingStateChanged:
            updater = &processingStateUpdater;
            break;
        case jobListChanged:
            updater = &jobListUpdater;
            break;
        case jobStatesChanged:
            updater = &jobStatesUpdater;
            break;
        default:
            return;
    }

    updater->triggerAsyncUpdate();

    if (!async)
        callListeners (code);
}

void Core::noteJobEnded (const ProcessingJob& job)
{
    // A job removed while it ran has left the list: nobody is told of it.
    if (auto shared = jobList.getSharedJobById (job.getJobId()); shared.get() == &job)
        endedJobs.add (std::move (shared));
}

void Core::EndedJobs::add (JobList::JobPtr job)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pending.push_back (std::move (job));
    }

    triggerAsyncUpdate();
}

void Core::EndedJobs::handleAsyncUpdate()
{
    const TimedCall timed (owner, "jobEnded");

    {
        const std::lock_guard<std::mutex> lock (mutex);
        delivering.swap (pending);
    }

    // Last added first, as callListeners; a listener may remove itself (or others).
    for (const auto& job : delivering)
    {
        for (int i = owner.listeners.size(); --i >= 0;)
        {
            owner.listeners.getUnchecked (i)->jobEnded (job);
            i = juce::jmin (i, owner.listeners.size());
        }
    }

    delivering.clear();
}

void Core::callListeners (int code)
{
    const TimedCall timed (*this, "callListeners");
    // Last added first; a listener may remove itself (or others) while being called.
    for (int i = listeners.size(); --i >= 0;)
    {
        listeners.getUnchecked (i)->coreChanged (code);
        i = juce::jmin (i, listeners.size());
    }
}

//==============================================================================
void Core::startProcessing (bool startedByUser)
{
    const TimedCall timed (*this, "startProcessing");
    callListeners (processingStarted);

    // A batch replaces files of earlier runs, never its own.
    if (startedByUser && (processingFlags.load() & userBatchRunning) == 0)
    {
        PlacedFiles::beginBatch();
        ConfiguredFolders::beginRun();
        threadStartFailureTold = false;
    }

    const int runFlag = startedByUser ? userBatchRunning : watchfolderRunActive;
    processingFlags |= runFlag;
    const bool normalize = isProcessingWithNormalizing();

    for (const auto& job : jobsToLookAtForRun (runFlag, normalize))
    {
        // A failed job keeps its failure until it is reset, so the run passes over every job
        // that failed before it, whatever its state, and its summary entry says so instead of
        // repeating the earlier run's time and reason.
        if (job->hasErrorsOccured() && (startedByUser || job->isWatchFolderJob()) && !isHeldByWorker (*job))
            job->setPassedOverForEarlierFailure();

        // Each job once, so that a restart does not count it twice in the estimate.
        if (JobList::isToProcess (*job, normalize) && queueJob (*job))
            addToEstimate (*job, normalize);
    }

    refreshTimeEstimate();
    openTimeSpan();
    notifyListeners (processingStateChanged);
    postEarlyTick();
}

void Core::stopProcessing (bool startedByUser, bool letGoOfFolders)
{
    if (startedByUser && letGoOfFolders && (processingFlags.load() & userBatchRunning) != 0)
        endBatchFolders();

    const TimedCall timed (*this, "stopProcessing");
    processingFlags &= ~(startedByUser ? userBatchRunning : watchfolderRunActive);

    {
        const juce::ScopedLock queued (queueLock);

        for (auto it = processingQueue.begin(); it != processingQueue.end();)
            it = (*it)->isWatchFolderJob() != startedByUser ? processingQueue.erase (it) : std::next (it);
    }

    queuedUpTo.runFlag = 0;

    estimateNeedsFullPass = true;

    if (!isProcessingActive())
    {
        workerManager.stopAllWorkers();
        closeTimeSpan();
    }
}

void Core::endBatchFolders()
{
    PlacedFiles::endBatch();
    ConfiguredFolders::endRun();
}

void Core::setProcessingWithNormalizing (bool normalize)
{
    const TimedCall timed (*this, "setProcessingWithNormalizing");
    if (processingWithNormalizing.load() == normalize)
        return;

    processingWithNormalizing = normalize;

    if (isUserBatchRunning())
    {
        stopProcessing (true);
        startProcessing (true);
    }

    // While the tree is being restored the root must not save a half-restored tree.
    if (!restoring)
        InternalStateModul::stateChanged ({});

    notifyListeners (processingStateChanged);
}

int Core::getNumQueuedJobs() const
{
    const juce::ScopedLock queued (queueLock);
    return (int)processingQueue.size();
}

namespace
{
/** One job's part of the estimate: the weight is its channel seconds, counted once for the
    scan and, in normalise mode, once more for each pass begun. */
std::pair<double, double> estimateShareOf (const ProcessingJob& job, bool normalize)
{
    // Read lock-free: jobs run while this reads.
    const double weight = job.getChannelSeconds();

    if (weight < 0.0)
        return {0.0, 0.0};

    double done = job.getScanProgress() * weight;
    double total = weight;

    if (normalize)
    {
        const int finishedPasses = juce::jmax (0, job.getPassIndex() - 1);
        done += (finishedPasses + job.getNormalizeProgress()) * weight;
        total += (finishedPasses + 1) * weight;
    }

    return {done, total};
}
} // namespace

void Core::updateTimeEstimate()
{
    const bool normalize = isProcessingWithNormalizing();
    estimateNeedsFullPass = false;
    std::fill (estimateShares.begin(), estimateShares.end(), EstimateShare{});
    estimateDone = 0.0;
    estimateTotal = 0.0;

    {
        const juce::ScopedLock queued (queueLock);

        for (auto* job : processingQueue)
        {
            const auto [done, total] = estimateShareOf (*job, normalize);
            const int id = job->getJobId();

            if (id >= 0)
            {
                if ((size_t)id >= estimateShares.size())
                    estimateShares.resize ((size_t)id + 1);

                estimateShares[(size_t)id] = {done, total, true};
            }

            estimateDone += done;
            estimateTotal += total;
        }
    }

    publishTimeEstimate();
}

std::vector<JobList::JobPtr> Core::jobsToLookAtForRun (int runFlag, bool normalize)
{
    // A run given more jobs (each group the watch folder takes in) looks only at the jobs
    // listed or changed since it was last given some; a new run, or one whose changes the
    // journal no longer holds, looks at every job.
    const auto& journal = jobList.getStateChangeJournal();
    auto cursor = queuedUpTo.journalCursor;
    std::vector<int> changedIds;
    const bool sameRun = queuedUpTo.runFlag == runFlag && queuedUpTo.normalize == normalize;

    if (!sameRun || !journal.collectSince (cursor, changedIds))
    {
        // Taken first: a change while the jobs are read is looked at next time.
        queuedUpTo = {journal.getPosition(), runFlag, normalize};
        return jobList.getSharedJobs();
    }

    queuedUpTo.journalCursor = cursor;
    std::sort (changedIds.begin(), changedIds.end());
    changedIds.erase (std::unique (changedIds.begin(), changedIds.end()), changedIds.end());
    std::vector<JobList::JobPtr> jobs;
    jobs.reserve (changedIds.size());

    for (int id : changedIds)
        if (auto job = jobList.getSharedJobById (id))
            jobs.push_back (std::move (job));

    return jobs;
}

bool Core::queueJob (ProcessingJob& job)
{
    const juce::ScopedLock queued (queueLock);
    return processingQueue.insert (&job).second;
}

void Core::addToEstimate (const ProcessingJob& job, bool normalize)
{
    const int id = job.getJobId();

    if (id < 0)
        return;

    if ((size_t)id >= estimateShares.size())
        estimateShares.resize ((size_t)id + 1);

    auto& share = estimateShares[(size_t)id];
    const auto [done, total] = estimateShareOf (job, normalize);
    estimateDone += done - share.done;
    estimateTotal += total - share.total;
    share = {done, total, true};
}

void Core::forgetQueuedJob (const ProcessingJob& job)
{
    {
        const juce::ScopedLock queued (queueLock);

        if (processingQueue.erase (const_cast<ProcessingJob*> (&job)) == 0)
            return;
    }

    // Its share leaves the estimate; the other jobs' shares stand.
    const int id = job.getJobId();

    if (id >= 0 && (size_t)id < estimateShares.size() && estimateShares[(size_t)id].queued)
    {
        auto& share = estimateShares[(size_t)id];
        estimateDone -= share.done;
        estimateTotal -= share.total;
        share = {};
        jobsInMotion.erase (id);
    }
    else
    {
        estimateNeedsFullPass = true;
    }
}

void Core::refreshTimeEstimate()
{
    if (estimateNeedsFullPass)
    {
        updateTimeEstimate();
        return;
    }

    // Only a dispatched job makes progress: the others' shares stand as last read.
    const bool normalize = isProcessingWithNormalizing();

    for (auto it = jobsInMotion.begin(); it != jobsInMotion.end();)
    {
        auto* job = jobList.getJobById (*it);
        const auto id = (size_t)*it;

        if (job == nullptr || *it < 0 || id >= estimateShares.size() || !estimateShares[id].queued)
        {
            it = jobsInMotion.erase (it);
            continue;
        }

        auto& share = estimateShares[id];
        const bool finished = !isHeldByWorker (*job);
        const auto [done, total] = estimateShareOf (*job, normalize);
        estimateDone += done - share.done;
        estimateTotal += total - share.total;
        share = {done, total, true};
        it = finished ? jobsInMotion.erase (it) : std::next (it);
    }

    publishTimeEstimate();
}

void Core::publishTimeEstimate()
{
    const double elapsed = getTotalProcessingSeconds (processingTimeSpans, nowMs());

    // Without elapsed time there is no rate to extrapolate from.
    if (estimateDone > 0.0 && elapsed > 0.0)
        estimatedProcessingSeconds = (float)(elapsed + (estimateTotal - estimateDone) / (estimateDone / elapsed));
    else
        estimatedProcessingSeconds = -1.0f;
}

float Core::getElapsedProcessingSeconds() const
{
    return (float)getTotalProcessingSeconds (processingTimeSpans, nowMs());
}

void Core::openTimeSpan()
{
    const auto now = nowMs();

    if (!processingTimeSpans.empty() && processingTimeSpans.back().isOpen())
        processingTimeSpans.back().end = now;

    processingTimeSpans.push_back ({now, 0});
}

void Core::closeTimeSpan()
{
    if (!processingTimeSpans.empty() && processingTimeSpans.back().isOpen())
        processingTimeSpans.back().end = juce::jmax (processingTimeSpans.back().start, nowMs());
}

//==============================================================================
void Core::timerCallback()
{
    // A tick that runs out of memory ends there (an exception leaving a message callback
    // would end the program); the next tick tries again.
    try
    {
        const TimedCall timed (*this, "timerCallback");
        if (isProcessingActive())
        {
            dispatchJobs();
            refreshTimeEstimate();
        }
        else if ((processingFlags.load() & removalPending) != 0)
        {
            if (jobList.purgeRemovedJobs())
                processingFlags &= ~removalPending;

            notifyListeners (jobStatesChanged);
        }
    }
    catch (const std::bad_alloc&)
    {
    }
}

void Core::postEarlyTick()
{
    // A freed worker (or a new run) need not wait for the next 250 ms tick. One early tick
    // serves every worker freed before it runs, so at most one is pending: many short jobs
    // finishing at once must not queue ticks back to back on the message thread.
    if (earlyTickPending.exchange (true))
        return;

    // One that cannot be posted for want of memory is left to the regular tick.
    bool posted = false;

    try
    {
        posted = juce::MessageManager::callAsync ([weak = weakThis]
                                                  {
                                                      if (auto* core = weak.get())
                                                      {
                                                          // Cleared first: a worker freed during this tick posts the next one.
                                                          core->earlyTickPending = false;

                                                          // Only while the tick itself runs (initialised, not shut down).
                                                          // The time estimate waits for the regular tick: it reads
                                                          // every queued job, and early ticks come with every freed worker.
                                                          if (core->isTimerRunning() && core->isProcessingActive())
                                                          {
                                                              try
                                                              {
                                                                  core->dispatchJobs();
                                                              }
                                                              catch (const std::bad_alloc&)
                                                              {
                                                              }
                                                          }
                                                      } });
    }
    catch (const std::bad_alloc&)
    {
    }

    if (!posted)
        earlyTickPending = false;
}

void Core::dispatchJobs()
{
    const TimedCall timed (*this, "dispatchJobs");
    const int flags = processingFlags.load();
    const bool watchOnly = (flags & watchfolderRunActive) != 0 && (flags & userBatchRunning) == 0;
    const bool scanMode = !isProcessingWithNormalizing();

    // Jobs passed over in this call stay "in work" until its end, so the next-job query
    // moves on to later jobs instead of offering the same one for ever.
    juce::Array<int> passedOver;
    bool dispatched = false;

    // Only a search made while no worker held a job shows that nothing is left to offer. A
    // call that found no free worker, or could not start one, shows nothing of the kind,
    // even when the last busy worker has come free by the time the call ends.
    const bool idleAtStart = workerManager.getNumBusyWorkers() == 0 && jobList.getNumInWork() == 0;
    bool foundNoJob = false;

    // A worker and a job taken here until the job has started on the worker: memory that runs
    // out on the way gives both back, and the next tick tries again. A message callback that
    // threw would end the program, and a job left "in work" would never end its run.
    Worker* worker = nullptr;
    ProcessingJob* job = nullptr;

    try
    {
        for (;;)
        {
            worker = workerManager.acquireWorker();

            if (worker == nullptr)
                break;

            everUsedWorkers.addIfNotAlreadyThere (worker);
            job = jobList.getNextJob (scanMode, watchOnly);

            if (job == nullptr)
            {
                foundNoJob = true;
                giveWorkerBack (*std::exchange (worker, nullptr));
                break;
            }

            // A failed job keeps its failure (and its status) until it is reset.
            if (job->hasErrorsOccured())
            {
                passedOver.add (job->getJobId());
                job = nullptr;
                giveWorkerBack (*std::exchange (worker, nullptr));
                continue;
            }

            if (!prepareJob (*job))
            {
                job->setErrorsOccured();
                job->setState (JobState::incomplete);
                noteJobEnded (*job);
                passedOver.add (job->getJobId());
                job = nullptr;
                giveWorkerBack (*std::exchange (worker, nullptr));
                notifyListeners (jobStatesChanged);
                continue;
            }

            if (!startJobOnWorker (*worker, *job))
            {
                giveWorkerBack (*std::exchange (worker, nullptr));

                // While another worker runs, the job waits for it; with none, no thread would
                // ever take it and the run would never end.
                if (workerManager.getNumBusyWorkers() > 0)
                {
                    jobList.releaseFromWork (job->getJobId());
                    job = nullptr;
                    break;
                }

                failWithoutThread (*job);
                passedOver.add (job->getJobId());
                job = nullptr;
                continue;
            }

            // The worker runs the job: neither is this call's to give back any more.
            worker = nullptr;
            dispatched = true;
            jobsInMotion.insert (std::exchange (job, nullptr)->getJobId());
        }
    }
    catch (const std::bad_alloc&)
    {
        if (worker != nullptr)
            giveWorkerBack (*worker);

        if (job != nullptr)
            jobList.releaseFromWork (job->getJobId());
    }

    for (auto id : passedOver)
        jobList.releaseFromWork (id);

    endRunsWithoutPendingJobs (idleAtStart && foundNoJob && !dispatched);
}

bool Core::startJobOnWorker (Worker& worker, ProcessingJob& job)
{
    worker.setListener (this);

    if (worker.startJob (&job))
        return true;

    juce::Logger::writeToLog ("Core: could not start a worker thread for " + ControlCharacters::escape (job.getJobName()));
    worker.releaseJob();
    worker.reset();

    // Once (until the user starts a batch): every tick tries anew while memory is short.
    if (!threadStartFailureTold)
        postMessage ({DialogMessage::errorKind, workerThreadTitle, workerThreadFailedText});

    threadStartFailureTold = true;
    return false;
}

void Core::failWithoutThread (ProcessingJob& job)
{
    // Outside the input: a watch-folder input stays and is tried again.
    job.noteFailure (Worker::notEnoughMemoryReason(), true);
    job.setState (JobState::incomplete);

    if (job.isNormalizeMode())
        job.setMissingOutput (MissingOutput::notEnoughMemory);

    noteJobEnded (job);
    notifyListeners (jobStatesChanged);

    if (!job.isWatchFolderJob())
        return;

    juce::MessageManager::callAsync ([weak = weakThis, id = job.getJobId(), inputs = job.getInputFiles()]
                                     {
                                         if (auto* core = weak.get())
                                         {
                                             if (core->watchFolder != nullptr)
                                                 core->watchFolder->watchJobFailed (inputs, Worker::notEnoughMemoryReason(), true, {});

                                             core->removeJob (id);
                                         } });
}

void Core::giveWorkerBack (Worker& worker)
{
    workerManager.releaseWorker (&worker);
}

void Core::endRunsWithoutPendingJobs (bool dispatchedNothing)
{
    // A worker marks its job finished before it has written the outputs and the report,
    // so a run ends only once no worker holds a job: stopping then would cancel them.
    const bool idle = workerManager.getNumBusyWorkers() == 0 && jobList.getNumInWork() == 0;

    if (!idle)
        return;

    // A run whose pending jobs can never be offered ends too, instead of staying active.
    const bool stalled = dispatchedNothing;
    const int flags = processingFlags.load();

    if ((flags & watchfolderRunActive) != 0 && (stalled || !jobList.hasPendingWatchFolderJobs()))
    {
        stopProcessing (false);
    }

    if ((flags & userBatchRunning) != 0 && (stalled || !jobList.hasPendingUserJobs()))
    {
        // The summary goes through the folders held for the batch, as its reports did: one
        // no longer at its path fails it, and none is looked up by path once let go.
        stopProcessing (true, false);
        reportTasks->tellFailedReports();
        createSummaryReport();
        endBatchFolders();
        notifyListeners (processingStateChanged);
    }
}

bool Core::prepareJob (ProcessingJob& job)
{
    const TimedCall timed (*this, "prepareJob");
    if (job.hasStateBit (JobState::inputModified))
    {
        // Measured again from scratch; the worker takes the file's new description.
        job.setState (0);
        job.resetResults (false);
        job.setAnalyzeBill (std::nullopt);
    }

    auto failure = MissingOutput::none; // why the job cannot run
    const bool normalize = isProcessingWithNormalizing();

    // The mode first: it decides whether the output is a copy (the input's extension) or
    // a written file (".wav"). A reason for a missing output belongs to the last run.
    job.setNormalizeMode (normalize);

    if (job.getMissingOutput() != MissingOutput::none)
        job.setMissingOutput (MissingOutput::none);

    jobList.updateOutputNumbering (namingContextOf (*this));
    job.updateOutputFile();

    // The sources only name their files: the worker opens them on its own thread, so the
    // message thread never opens a decoder. The import's probe describes the stream.
    const auto inputs = job.getInputFiles();

    if (inputs.size() > 1)
    {
        auto source = std::make_unique<MultiAudioFileSource>();
        const auto& rule = job.getGroupingRule();

        for (const auto& path : inputs)
            source->addFile (rule.indexOfMatchingDiscriminator (path), juce::File (path));

        job.setSource (std::move (source));
    }
    else
    {
        auto source = makeAudioFileSource();
        const auto path = inputs[0];

        if (juce::File::isAbsolutePath (path))
            source->setFile (juce::File (path));
        else
            failure = MissingOutput::unreadableInput;

        job.setSource (std::move (source));
    }

    job.updateColumnValues();

    if (normalize)
    {
        std::vector<int> openFiles;
        const auto temporaryFiles = job.withLocations ([&openFiles] (AudioFileLocationSet& locations)
                                                       { return locations.createTemporaryFiles (&openFiles); });
        // Made for the stream the import described; the worker makes it again when the
        // input turns out to have changed since. The pass files stay open from here on.
        std::unique_ptr<AudioFileSink> sink;

        try
        {
            sink = makeWavOutputSink (temporaryFiles, job.getStreamInfo());
        }
        catch (const std::bad_alloc&)
        {
            holdFiles (nullptr, openFiles); // closes them
            throw;
        }

        holdFiles (sink.get(), openFiles);

        if (sink == nullptr && failure == MissingOutput::none)
            failure = MissingOutput::writeFailure;

        job.setOutputSink (std::move (sink));
    }
    else
    {
        job.setOutputSink (nullptr);
    }

    job.setNoCopyOnScan (getDisableSavingCompliantsOnScan() || IOProvider::getOutputPathGenerationType() != IOProvider::customNormalizedFolderWithModifiedFileName);
    job.setProfile (currentProfileSnapshot());
    const bool failed = failure != MissingOutput::none;

    if (failed)
    {
        job.setOutputSink (nullptr);
        job.setSource (nullptr);

        // The row and the summary say why the job failed.
        job.noteFailure (failure == MissingOutput::writeFailure ? "the temporary output files could not be created"
                                                                : "the input file has no full path",
                         failure == MissingOutput::writeFailure);

        if (normalize)
            job.setMissingOutput (failure);
    }

    return !failed;
}

std::shared_ptr<const ProcessingProfile> Core::currentProfileSnapshot()
{
    // A copy costs far more than a comparison, and a batch prepares many jobs with the
    // same profile: they share one read-only copy for as long as the values stay the same.
    const juce::ScopedLock profilesLock (dspSettings.getLock());
    const auto* current = dspSettings.getCurrentProfile();

    if (profileSnapshot == nullptr || profileSnapshot->getName() != current->getName() || !profileSnapshot->hasSameValues (*current))
        profileSnapshot = dspSettings.cloneCurrentProfile();

    return profileSnapshot;
}

//==============================================================================
void Core::passFinished (Worker*)
{
    notifyListeners (jobStatesChanged);
}

bool Core::isInputOfAnotherJob (const ProcessingJob& job, const juce::File& file)
{
    return jobList.isInputOfAnotherJob (file.getFullPathName(), job);
}

void Core::workerFinished (Worker* worker)
{
    if (worker == nullptr)
        return;

    if (auto* job = worker->getJob())
    {
        const int id = job->getJobId();
        bool released = false;

        // This runs on the worker's thread, which must not throw: memory that runs out while
        // the job is reported fails the job and still frees it and the worker, since either
        // left held would keep the run from ending.
        try
        {
            const bool fromWatchFolder = job->isWatchFolderJob();

            jobFinished (*job);

            // A failed watch-folder job leaves the list: the watch folder is told why.
            const bool failed = fromWatchFolder && job->hasErrorsOccured();
            const auto inputs = failed ? job->getInputFiles() : juce::StringArray();
            const auto reason = failed ? job->getFailureReason() : juce::String();
            const bool outsideTheInput = failed && job->failedOutsideTheInput();
            const auto failedStep = failed ? job->getFailedStep() : FailedStep();
            const auto keptNotes = worker->takeKeptInputNotes();

            // Only now, after its report, is the job no longer the worker's. Taken while still
            // held, so that its id is not another job's by then.
            auto shared = jobList.getSharedJobById (id);
            worker->releaseJob();
            jobList.releaseFromWork (id);
            released = true;

            if (shared.get() == job)
                endedJobs.add (std::move (shared));

            if (fromWatchFolder)
                juce::MessageManager::callAsync ([weak = weakThis, id, failed, inputs, reason, outsideTheInput, failedStep, keptNotes]
                                                 {
                                                     if (auto* core = weak.get())
                                                     {
                                                         if (failed && core->watchFolder != nullptr)
                                                             core->watchFolder->watchJobFailed (inputs, reason, outsideTheInput, failedStep);

                                                         if (!keptNotes.isEmpty() && core->watchFolder != nullptr)
                                                             core->watchFolder->watchInputsKept (keptNotes);

                                                         core->removeJob (id);
                                                     } });
        }
        catch (const std::bad_alloc&)
        {
            if (!released)
            {
                try
                {
                    job->noteFailure (Worker::notEnoughMemoryReason(), true);
                }
                catch (const std::bad_alloc&)
                {
                    job->setErrorsOccured();
                }

                // Failed and settled even without its reason: a job still pending would keep
                // the run waiting for it.
                job->markIncomplete();
                worker->releaseJob();
                jobList.releaseFromWork (id);

                try
                {
                    noteJobEnded (*job);
                }
                catch (const std::bad_alloc&)
                {
                }
            }
        }
    }

    worker->reset();

    try
    {
        notifyListeners (jobStatesChanged);
        postEarlyTick();
    }
    catch (const std::bad_alloc&)
    {
    }

    // Last: from here on the dispatcher may hand the worker its next job.
    workerManager.releaseWorker (worker);
}

bool Core::jobFinished (ProcessingJob& job)
{
    fixUpStatus (job);

    // A watch-folder job's worker wrote its reports before its inputs went (placeWatchReports).
    if (job.isWatchFolderJob())
    {
        job.releaseWatchFolderNames();
        return true;
    }

    return reportTasks->writeFinishedJobReports (job);
}

WorkerListener::PlacedReports Core::placeWatchReports (ProcessingJob& job)
{
    auto written = reportTasks->writeWatchJobReports (job);
    return {written.written, written.failure};
}

void Core::fixUpStatus (ProcessingJob& job)
{
    // The next run prepares both again; until then the job holds no open file.
    job.setOutputSink (nullptr);
    job.setSource (nullptr);

    if (!job.hasStateBit (JobState::incomplete))
        return;

    // A job whose input could not be opened keeps showing its failure, as one whose
    // preparation failed; only a cancelled or interrupted run is rolled back.
    if (job.hasErrorsOccured() && job.getState() == JobState::incomplete)
        return;

    // The job's own mode: the Core's may have been switched while it ran.
    if (job.isNormalizeMode())
    {
        job.resetResults (true);

        if (job.hasStateBit (JobState::scanning))
            job.setState (0);
        else if (job.hasStateBit (JobState::analyzed))
            job.setState (JobState::analyzed);
    }
    else
    {
        job.setState (0);
        job.resetResults (false);
        job.setAnalyzeBill (std::nullopt);
    }
}

bool Core::stopAndJoinAllWorkers (int timeoutMs)
{
    juce::Array<juce::Thread*> threads;

    for (auto* worker : everUsedWorkers)
        threads.add (worker);

    if (integrityCheck != nullptr)
        threads.add (integrityCheck.get());

    for (auto* thread : threads)
    {
        thread->signalThreadShouldExit();
        thread->notify();
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    int numLeft = 0;

    for (auto* thread : threads)
    {
        const auto remainingMs = juce::jmax (0, (int)(deadline - juce::Time::getMillisecondCounterHiRes()));
        numLeft += thread->waitForThreadToExit (remainingMs) ? 0 : 1;
    }

    if (numLeft > 0 && !threadsLeftTold)
    {
        threadsLeftTold = true;
        juce::Logger::writeToLog ("Sonorell: " + juce::String (numLeft) + " thread(s) of the workers and the integrity check did not end within " + juce::String (timeoutMs / 1000.0, 1) + " s (a disk or share does not answer): they are left, and the program ends without them.");
    }

    return numLeft == 0;
}

//==============================================================================
bool Core::isSupportedFileType (const juce::File& file)
{
    return FileImport::hasSupportedExtension (file, audioFilePatterns);
}

ImportError Core::importFiles (const juce::File& file, bool notify, int targetJobId, bool fromWatchFolder)
{
    const TimedCall timed (*this, "importFiles");

    // By the path's bytes: the extension test and the job's names decode the text, and a
    // name that is not UTF-8 would be taken as another path.
    if (!PathBytes::isUtf8 (file.getFullPathName()))
        return ImportError::fromProbe (FileProbeError::forNameNotUtf8 (file.getFullPathName()));

    // Its folder by the rule for links, known from now on: the job reads, copies and deletes
    // its input through that folder, never by its path.
    juce::String refusal;
    const auto inputFolder = file.getFullPathName().isEmpty() ? nullptr : knowInputFolderOf (file, refusal);

    if (refusal.isNotEmpty())
        return ImportError::fromProbe (FileProbeError::forRefusedPath (file, refusal));

    if (file.getFullPathName().isEmpty() || !FolderHandles::exists (file))
        return ImportError (ImportError::fileDoesNotExist, file);

    if (!isSupportedFileType (file))
        return ImportError (ImportError::unsupportedFileType, file);

    auto probe = probeAudioFile (file);

    // The probe's own code and text: the error list groups refusals by their code.
    if (probe.failed())
        return ImportError::fromProbe (probe.error);

    auto result = joinOrAddJob (file, probe, targetJobId, fromWatchFolder, inputFolder);

    // A joined file lengthens its job, which may be queued.
    if (!result.isError())
        estimateNeedsFullPass = true;

    if (!result.isError() && notify)
        notifyListeners (jobListChanged);

    return result;
}

ImportError Core::joinOrAddJob (const juce::File& file, FileProbeResult& probe, int targetJobId, bool fromWatchFolder,
                                const std::shared_ptr<const void>& inputFolder)
{
    // Held across the search and the change, so that no worker takes the job in between.
    const auto listLock = jobList.lock();

    if (jobList.getJobByInputFile (file) != nullptr)
        return ImportError (ImportError::fileExistsAlready, file);

    if (getDetectMultiMonoFiles() && probe.info.getNumChannels() == 1)
    {
        ProcessingJob* target = targetJobId >= 0 ? jobList.getJobById (targetJobId) : nullptr;

        if (target != nullptr && isHeldByWorker (*target))
            target = nullptr;

        if (target == nullptr)
            target = jobList.findJobToJoin (file, probe.info);

        if (target != nullptr)
        {
            const auto targetInfo = target->getStreamInfo();

            if (targetInfo.sampleRate != probe.info.sampleRate || targetInfo.lengthInSamples != probe.info.lengthInSamples)
                return ImportError::withFileText (ImportError::unknownError, file.getFileName());

            FileImport::joinMonoFile (*target, file);
            target->keepInputFolder (inputFolder);
            jobList.inputFilesChanged (*target);
            return {};
        }
    }

    auto job = std::make_unique<ProcessingJob> (fileGroupingRules, AudioFileLocationSet (file.getFullPathName()));
    job->setWatchFolderJob (fromWatchFolder);
    job->keepInputFolder (inputFolder);
    job->updateOutputFile();
    job->setStreamInfo (probe.info);
    // Numbered as it is added, with the naming of now: the run's first job then finds the
    // list numbered already (on an import thread, not the message thread).
    jobList.updateOutputNumbering (namingContextOf (*this));
    addJob (std::move (job), false);
    return {};
}

bool Core::isHeldByWorker (const ProcessingJob& job) const
{
    return job.isRunning() || jobList.isInWork (job.getJobId()) || job.hasStateBit (JobState::scanning | JobState::normalizing | JobState::writingReport);
}

//==============================================================================
int Core::addJob (std::unique_ptr<ProcessingJob> job, bool notify)
{
    const int id = jobList.addJob (std::move (job));

    if (id >= 0 && notify)
        notifyListeners (jobListChanged);

    return id;
}

bool Core::removeJob (int jobId)
{
    const TimedCall timed (*this, "removeJob");
    auto* job = jobList.getJobById (jobId);

    if (job == nullptr)
        return false;

    const bool fromWatchFolder = job->isWatchFolderJob();

    if (!isProcessingActive() && job->getState() != 0)
        processingTimeSpans.clear();

    forgetQueuedJob (*job);
    jobList.removeJob (jobId);
    startTimer (tickIntervalMs);
    notifyListeners (jobListChanged, !fromWatchFolder);
    processingFlags |= removalPending;
    return true;
}

bool Core::resetJobStates()
{
    const TimedCall timed (*this, "resetJobStates");
    if (isUserBatchRunning())
        return false;

    jobList.resetJobsNotInWork();
    processingTimeSpans.clear();
    notifyListeners (jobStatesChanged);
    return true;
}

bool Core::updateOutputFiles()
{
    const TimedCall timed (*this, "updateOutputFiles");
    jobList.updateOutputNumbering (namingContextOf (*this));

    for (const auto& job : jobList.getSharedJobs())
        if (!job->isWatchFolderJob() && !isHeldByWorker (*job))
            job->updateOutputFile();

    notifyListeners (jobStatesChanged);
    return true;
}

void Core::updateAllOutputFiles()
{
    jobList.updateOutputNumbering (namingContextOf (*this));

    for (const auto& job : jobList.getSharedJobs())
        if (!isHeldByWorker (*job))
            job->updateOutputFile();
}

JobListSummary Core::getJobListSummary() const
{
    JobListSummary summary;

    // One pass of lock-free reads under the list's lock.
    jobList.forEachJob ([&summary] (const ProcessingJob& job)
                        { summary += summaryOf (job); });

    return summary;
}

JobListSummary Core::summaryOf (const ProcessingJob& job)
{
    JobListSummary summary;
    summary.numJobs = 1;
    summary.totalAudioSeconds = (float)job.getDurationInSeconds(); // 0 without a sample rate
    summary.numProcessed = job.isProcessed() ? 1 : 0;
    summary.numAnalysed = job.hasStateBit (JobState::analyzed) ? 1 : 0;
    summary.numNormalised = job.hasStateBit (JobState::normalized) ? 1 : 0;
    return summary;
}

//==============================================================================
void Core::createSummaryReport()
{
    const TimedCall timed (*this, "createSummaryReport");
    reportTasks->createSummaryReport (isProcessingWithNormalizing(), getOpenSummaryWhenProcessingHasFinished());
}

void Core::addFileReportTask (int jobId, bool normalizeReport)
{
    reportTasks->addFileReportTask (jobId, normalizeReport);
}

//==============================================================================
void Core::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    const TimedCall timed (*this, "changeListenerCallback");
    if (source != &dspSettings)
        return;

    const auto current = dspSettings.cloneCurrentProfile();
    bool anyReset = false;

    {
        const auto listLock = jobList.lock();

        for (const auto& job : jobList.getSharedJobs())
        {
            // A failed job counts as processed: a stopped run may have left it at state 0.
            if (job->isRunning() || jobList.isInWork (job->getJobId()) || (job->getState() == 0 && !job->hasErrorsOccured()))
                continue;

            const auto profile = job->getProfile();

            if (profile != nullptr && current != nullptr && profile->hasSameValues (*current))
                continue;

            // Its failure goes with its results: the row shows it as never processed, and
            // the next run processes it.
            job->reset();
            anyReset = true;
        }
    }

    if (anyReset)
    {
        notifyListeners (jobStatesChanged);
        processingTimeSpans.clear();
    }

    notifyListeners (processingStateChanged);
}

//==============================================================================
void Core::setWatchfolderEnabled (bool enabled)
{
    if (watchfolderEnabled.load() == enabled)
        return;

    watchfolderEnabled = enabled;

    if (watchFolder != nullptr)
    {
        if (enabled)
            startWatchFolder();
        else
            watchFolder->stop();
    }
}

void Core::ioProviderChanged()
{
    if (watchFolder == nullptr)
        return;

    if (isWatchfolderEnabled())
        startWatchFolder();
    else
        watchFolder->stop();
}

void Core::refuseWatchFolder (const juce::String& reason)
{
    watchFolderRefusal = reason;

    if (watchFolder != nullptr)
        watchFolder->stop();
}

void Core::startWatchFolder()
{
    if (watchFolderRefusal.isEmpty())
    {
        watchFolder->start();
        return;
    }

    // Said once: the switch stays as the user set it, and the next start may take the folder.
    if (!watchFolderRefusalTold)
        postMessage ({DialogMessage::errorKind, watchFolderRefusedTitle, juce::String (watchFolderRefusedText) + " " + watchFolderRefusal});

    watchFolderRefusalTold = true;
}

void Core::setWatchFolder (std::unique_ptr<WatchFolderControl> newWatchFolder)
{
    if (watchFolder != nullptr)
        watchFolder->stop();

    watchFolder = std::move (newWatchFolder);
    startWatchFolderIfEnabled();
}

void Core::startWatchFolderIfEnabled()
{
    if (watchFolder != nullptr && isWatchfolderEnabled())
        startWatchFolder();
}

//==============================================================================
void Core::restoreState (const juce::XmlElement& element)
{
    const juce::ScopedValueSetter<bool> restoringNow (restoring, true);

    setNumParallelWorkers (element.getIntAttribute ("numParallelWorkers", getNumCpus()));
    setProcessingWithNormalizing (element.getBoolAttribute ("isProcessingWithNormalizing", false));
    setDetectMultiMonoFiles (element.getBoolAttribute ("detectMultiMonoFiles", false));
    setOpenSummaryWhenProcessingHasFinished (element.getBoolAttribute ("openSummaryWhenProcessingHasFinished", false));
    setDisableSavingCompliantsOnScan (element.getBoolAttribute ("disableSavingCompliantsOnScan", true));
    setNumOfWorkersAreRestricted (element.getBoolAttribute ("numOfWorkersAreRestricted", false));
    setWatchfolderEnabled (element.getBoolAttribute ("watchfolderEnabled", false));
}

void Core::storeState (juce::XmlElement& element)
{
    element.setAttribute ("numParallelWorkers", getNumParallelWorkers());
    element.setAttribute ("isProcessingWithNormalizing", isProcessingWithNormalizing() ? 1 : 0);
    element.setAttribute ("detectMultiMonoFiles", getDetectMultiMonoFiles() ? 1 : 0);
    element.setAttribute ("openSummaryWhenProcessingHasFinished", getOpenSummaryWhenProcessingHasFinished() ? 1 : 0);
    element.setAttribute ("disableSavingCompliantsOnScan", getDisableSavingCompliantsOnScan() ? 1 : 0);
    element.setAttribute ("numOfWorkersAreRestricted", getNumOfWorkersAreRestricted() ? 1 : 0);
    element.setAttribute ("watchfolderEnabled", isWatchfolderEnabled() ? 1 : 0);
}
