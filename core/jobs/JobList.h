#pragma once

#include "core/jobs/JobSorter.h"
#include "core/jobs/OutputNumbering.h"
#include "core/jobs/ProcessingJob.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

/** The Core's ordered list of jobs: owns them, hands out ids, selects the jobs of a batch,
    picks the next job for an idle worker, finds the split-mono job a new mono file can join
    and answers lookups by id and by input file.

    Ids start at 0 and the lowest free id is reused; an id stays reserved until its job is
    purged. A removed job waits in a second list and is purged only when nothing uses it any
    more: not while it is scanning, normalising or writing its report, not while a worker
    holds it (running, or handed out and not yet released from work).

    Threads: every operation takes the list's own lock (the message thread, the import
    thread, the workers and the integrity thread all call in). The lock is recursive and
    can be held across several calls with lock(), e.g. to find a job and join a file to it
    before any worker can take it. Never hold it while waiting for a worker's thread.

    Job lifetime: jobs are shared. A plain pointer from getJobs() or getJobById() stays
    valid on the message thread until the next removal or purge (which run there); a thread
    that keeps a job across calls, or runs beside the message thread, takes a shared
    reference (getSharedJobs(), getSharedJobById()), which keeps the job alive even after
    it was purged. None of the operations throws or reports an error. */
class JobList
{
public:
    using JobPtr = std::shared_ptr<ProcessingJob>;

    JobList() = default;

    /** Drops the removed jobs, then the listed ones, each list from its last entry. */
    ~JobList();

    //==============================================================================
    /** Holds the list's lock for a sequence of calls. */
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock<std::recursive_mutex> (mutex); }

    //==============================================================================
    /** Appends the job with the lowest free id, which becomes its jobId and originalOrder;
        its import time becomes now (milliseconds since 1970).
        @returns the id; -1 for a null job. A job object that is already listed keeps its
                 id and place (the list keeps owning it; the passed ownership is dropped
                 without deleting it). */
    int addJob (std::unique_ptr<ProcessingJob> job);

    /** Moves the first job with the id into the removed list, then purges. Nothing when no
        listed job has the id. */
    void removeJob (int jobId);

    /** Deletes removed jobs from the front of the removed list until one is still in use
        (see the class comment); that one and those after it wait for a later call. Frees
        the ids of the deleted jobs.
        @returns true when no removed job is left. */
    bool purgeRemovedJobs();

    /** The ids of the listed jobs whose state, length or mode changed, and of the jobs
        removed: lets a reader that keeps what it knows of every job (the table's status
        keys, its footer counts) read only the changed ones. Thread: any. */
    const StateChangeJournal& getStateChangeJournal() const noexcept { return counters->stateChanges; }

    /** How many original orders the listed jobs have been given so far (listing a job gives
        it one): a writer of the orders that finds the count where its own last write left
        it knows that every order it wrote still stands. Thread: any. */
    std::uint32_t getOrderWriteCount() const noexcept { return counters->orderWrites.load(); }

    //==============================================================================
    /** The first listed job with the id; null when absent (removed jobs are not found). */
    ProcessingJob* getJobById (int jobId) const;
    JobPtr getSharedJobById (int jobId) const;

    /** The first job in list order whose inputs include the file (full path,
        case-sensitive); null when none. */
    ProcessingJob* getJobByInputFile (juce::File file) const;

    /** Whether a listed job other than job has the path (full path, case-sensitive) among
        its inputs: no job ever writes there. Thread: any (a short lookup under the list's
        lock). */
    bool isInputOfAnotherJob (const juce::String& path, const ProcessingJob& job) const;

    /** Takes note of new input files of a listed job (a mono file joined to it), so that
        getJobByInputFile finds the job by them. Call after every change of a listed job's
        inputs; nothing for a job that is not listed. */
    void inputFilesChanged (const ProcessingJob& job);

    /** The first job in list order that the mono file may join (ProcessingJob::canJoin
        with its probed description), leaving out jobs that are being worked on (running,
        handed out, scanning, normalising or writing a report); null when none. Only the
        jobs whose join group name (ProcessingJob::getJoinGroupName) is the file's under
        one of the listed jobs' rules are looked at, so the cost does not grow with the
        list. Hold lock() across this call and the joining so that no worker takes the job
        between. */
    ProcessingJob* findJobToJoin (const juce::File& monoFile, const StreamInfo& fileInfo) const;

    /** Calls fn (const ProcessingJob&) for every listed job in list order, under the list's
        lock: cheaper than a copy of the list for a quick pass. fn must be short, must not
        change the list and must never wait for a worker. */
    template <typename Fn>
    void forEachJob (Fn&& fn) const
    {
        const std::lock_guard<std::recursive_mutex> guard (mutex);

        for (const auto& job : jobs)
            if (job != nullptr)
                fn (static_cast<const ProcessingJob&> (*job));
    }

    /** Copies of the job pointers in list order. */
    juce::Array<ProcessingJob*> getJobs() const;
    std::vector<JobPtr> getSharedJobs() const;

    int getNumJobs() const;

    /** Up to maxJobs listed jobs in id order, from the id nextId on, looking at no more than
        a few times that many ids; nextId becomes the id to go on from (0 after the last id).
        Lets a periodic reader go round a long list a bounded slice at a time. */
    std::vector<JobPtr> getSharedJobsFrom (int& nextId, size_t maxJobs) const;

    //==============================================================================
    /** The jobs of a new batch, in list order: state 0, and in normalise mode also every
        job with analyzed set. */
    juce::Array<ProcessingJob*> getJobsToProcess (bool normaliseMode) const;

    /** Whether a new batch takes the job (see getJobsToProcess). */
    static bool isToProcess (const ProcessingJob& job, bool normaliseMode);

    /** Sorts the list by processing order (ascending originalOrder, stable; the list keeps
        that order) and returns the first eligible job, recording its id as in work. A list
        already in that order is only checked, not sorted again, and only checked after an
        original order was written or the list changed.

        Every idle worker asks, so the search does not start at the top each time: it
        starts after the leading jobs that are settled for the mode (JobState::isSettled)
        and held by no worker, as the last search of that mode found them, unless a job
        was reopened for the mode or the list was reordered or shortened since.

        Eligible: input present, not running, not already in work, and state 0, or
        inputModified set, or (scanMode false, analyzed set and normalized clear). The
        errorsOccured flag is not looked at. With watchOnly, eligible jobs that are not
        watch-folder jobs are passed over (and released from work).
        @returns null when no job qualifies. */
    ProcessingJob* getNextJob (bool scanMode, bool watchOnly);

    /** Removes one occurrence of the id from the ids in work; nothing when absent. */
    void releaseFromWork (int jobId);

    /** Whether the id was handed out by getNextJob and not released since. */
    bool isInWork (int jobId) const;

    int getNumInWork() const;

    //==============================================================================
    /** Sets the job's inputPresent and stamps it when the flag changes; nothing for an
        unknown id. */
    void setInputPresent (int jobId, bool present);

    /** Whether a watch-folder job (or a user job) still has work: not finished for its own
        mode ((analyzed, scan mode) or (normalized, normalise mode)), no errors, input
        present. */
    bool hasPendingWatchFolderJobs() const;
    bool hasPendingUserJobs() const;

    /** Whether a watch-folder job still has its input in hand: pending (as above), or being
        worked on (in work, running, scanning, normalising or writing a report), so also one
        that is placing its output or deleting its input. Thread: any. */
    bool hasWatchFolderJobsInHand() const;

    /** Resets (ProcessingJob::reset) every job that is not being worked on: not in work,
        not running, neither scanning, normalising nor writing a report. */
    void resetJobsNotInWork();

    /** Sorts the listed jobs with the sorter (not keeping the order of equivalent jobs
        guaranteed; the implementation happens to keep it). */
    void sortJobs (const JobSorter& sorter);

    //==============================================================================
    /** Numbers the jobs' names where they would clash (see OutputNumbering) for the given
        naming settings, mode and report places, and hands each job its numbers. Cheap when
        neither the context nor the list changed since the last call; otherwise every job
        is numbered again in import order (jobs being worked on keep their numbers until
        they are done). Jobs are numbered in the order the list took them in (addJob), and a
        job added later is numbered at once with the context last given. Call before a job's
        output is named for a run. Thread: any (under the list's lock). */
    void updateOutputNumbering (const OutputNumbering::Context& context);

private:
    struct PathHash
    {
        size_t operator() (const juce::String& path) const noexcept { return (size_t)path.hashCode64(); }
    };

    int allocateId();
    void releaseId (int id);
    void indexJob (const JobPtr& job, size_t position);
    void unindexJob (const ProcessingJob& job);
    void indexInputFiles (ProcessingJob& job);
    void unindexInputFiles (const ProcessingJob& job);
    void indexForJoining (ProcessingJob& job);
    void unindexForJoining (const ProcessingJob& job);
    bool isInProcessingOrder() const;
    void keepProcessingOrder();
    void compact();
    void notePositions();
    void restartSearches();
    bool isInWorkLocked (int jobId) const;
    bool isBeingWorkedOn (const ProcessingJob& job) const;
    bool hasPendingJobs (bool watchFolderJobs) const;

    mutable std::recursive_mutex mutex;
    std::vector<bool> usedIds;
    size_t lowestFreeIdHint = 0; // every id below it is in use
    std::vector<JobPtr> jobs;    // list order; a removed job's slot stays empty until compact()
    size_t numVacant = 0;        // empty slots in jobs, never the last one
    juce::Array<int> idsInWork;
    std::deque<JobPtr> removedJobs;

    // What getNextJob may take from its last call: whether the list is in processing order,
    // and per mode where the search for the next job starts. See getNextJob.
    struct Search
    {
        size_t start = 0;          // every job before it is settled and held by no worker
        std::uint32_t reopens = 0; // the mode's reopen count the start was found with
    };

    const std::shared_ptr<JobListCounters> counters = std::make_shared<JobListCounters>();
    bool inProcessingOrder = false;
    std::uint32_t orderWritesSeen = 0;
    Search scanSearch, normaliseSearch;

    // Lookups that run for every painted cell and every imported file: the listed job of
    // each id (null where none), and the listed jobs under each input path they were last
    // indexed with. Both change only together with the list, under its lock.
    std::vector<JobPtr> listedById;
    std::vector<size_t> positionById; // where in jobs each listed job is
    std::unordered_multimap<juce::String, ProcessingJob*, PathHash> jobsByInputFile;
    std::unordered_map<const ProcessingJob*, juce::StringArray> indexedInputFiles;

    // The jobs a mono file may join, under their rule's name and join group name, with one
    // copy of each rule the listed jobs group by (a file's group name is found with each).
    std::unordered_multimap<juce::String, ProcessingJob*, PathHash> jobsByJoinKey;
    std::unordered_map<const ProcessingJob*, juce::String> joinKeys;
    std::vector<FileGroupingRule> joinRules;

    // The numbers of the jobs' names, in import order; changes with the list, under its lock.
    OutputNumbering outputNumbering;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobList)
};
