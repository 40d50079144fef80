#pragma once

#include "core/workers/Worker.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

/** Owns every Worker and keeps each in one of two pools, idle and busy. Hands out a
    worker while the limits allow one more, takes it back when its job is done, and stops
    the busy ones when processing stops.

    At most min(logical CPUs, getMaxWorkers() when the limit is on) workers are busy.
    Workers are created on demand and reused; a worker's thread waits for its next job
    between jobs and ends only when processing stops. Workers are deleted only with the
    manager, after their threads have ended; one whose thread does not end is never deleted.

    Threads: acquireWorker, setMaxWorkers and stopAllWorkers run on the message thread and
    never wait for a worker's thread; releaseWorker runs on the releasing worker's own
    thread (inside workerFinished). The pools have one lock, never held while waiting for
    a thread. Only the destructor joins the threads, for a bounded time. */
class WorkerManager
{
public:
    /** Limits the process's malloc arenas (glibc) to a few, so that many worker threads do
        not each reserve one: a limited address space runs out in large allocations, which
        fail a job, rather than in small ones.
        @param numLogicalCpus  the CPU bound (juce::SystemStats::getNumCpus() by default;
                               values below 1 count as 1). It is also the initial limit. */
    explicit WorkerManager (int numLogicalCpus = juce::SystemStats::getNumCpus());

    /** How long the destructor waits for the workers' threads, in milliseconds. */
    static constexpr int stopWaitMs = 3000;

    /** stopAllWorkers, then waits up to stopWaitMs in all for the workers' threads to end
        and deletes the workers. Their workerFinished may still call releaseWorker
        meanwhile. A worker whose thread is still running then (held in the kernel by a disk
        or share that stopped answering) is told in the log and neither waited for nor
        deleted: its owner is to end the process (ProcessExit::leavingThreads). */
    virtual ~WorkerManager();

    /** A worker moved into the busy pool (the last idle one that can take a job without
        being waited for, Worker::canTakeJob, or a new one while the pool holds fewer than twice the CPU bound), or null when the busy
        pool already holds min(CPUs, limit when on) workers or every idle worker's thread
        is still ending in a full pool. Never waits for a thread. */
    Worker* acquireWorker();

    /** Moves the worker from the busy to the idle pool; nothing when it is not busy. */
    void releaseWorker (Worker* worker);

    /** Asks every busy worker to exit and returns at once, without waiting for a thread.
        The workers stay busy until their workerFinished releases them; a stopped worker
        is reused only once its thread has ended. */
    void stopAllWorkers();

    /** n <= 0 stores 1, otherwise min(n, CPUs). @returns the stored value. */
    int setMaxWorkers (int n);
    int getMaxWorkers() const;

    void setLimitEnabled (bool shouldBeLimited);
    bool isLimitEnabled() const;

    int getNumBusyWorkers() const;
    int getNumIdleWorkers() const;

    /** The busy workers (the manager keeps owning them). */
    juce::Array<Worker*> getBusyWorkers() const;

    /** The CPU bound given at construction. */
    int getNumCpus() const noexcept { return numCpus; }

private:
    const int numCpus;
    mutable std::mutex mutex;
    // Each pool has room for every worker (made while a worker is acquired), so that moving
    // one between them never allocates: releaseWorker runs on a worker's thread and must
    // not fail. Unlike JUCE's arrays, a vector keeps its room when an element goes.
    std::vector<std::unique_ptr<Worker>> idleWorkers;
    std::vector<std::unique_ptr<Worker>> busyWorkers;
    int numParallelWorkers;
    bool numOfWorkersAreRestricted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkerManager)
};
