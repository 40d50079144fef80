#include "core/workers/WorkerManager.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
using Lock = std::lock_guard<std::mutex>;

// Arenas of malloc the process's threads share (glibc).
constexpr int maxMallocArenas = 2;
} // namespace

WorkerManager::WorkerManager (int numLogicalCpus)
    : numCpus (juce::jmax (1, numLogicalCpus))
    , numParallelWorkers (numCpus)
{
#if defined(__GLIBC__)
    // Each thread would get a malloc arena of its own, which reserves 64 MB of address space:
    // a limited address space (ulimit -v) then runs out long before its memory, and in a
    // small allocation, which JUCE's containers do not check. Workers allocate only while a
    // job is set up and while a file is decoded, so sharing few arenas costs little.
    mallopt (M_ARENA_MAX, maxMallocArenas);
#endif
}

WorkerManager::~WorkerManager()
{
    stopAllWorkers();

    // Waited for without the lock: a worker still ending may call releaseWorker from its
    // workerFinished meanwhile.
    juce::Array<Worker*> all;
    {
        const Lock guard (mutex);
        for (const auto* pool : {&busyWorkers, &idleWorkers})
            for (const auto& worker : *pool)
                all.add (worker.get());
    }

    // Idle workers' threads wait for a next job; the exit signal wakes them.
    for (auto* worker : all)
        worker->signalThreadShouldExit();

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + stopWaitMs;
    juce::Array<Worker*> left;

    for (auto* worker : all)
        if (!worker->waitForThreadToExit (juce::jmax (0, (int)(deadline - juce::Time::getMillisecondCounterHiRes()))))
            left.add (worker);

    // A thread held in the kernel (a disk or share that stopped answering) is left with its
    // worker, never deleted under it: the process ends before it could be used again.
    if (!left.isEmpty())
        juce::Logger::writeToLog ("Sonorell: " + juce::String (left.size()) + " worker thread(s) did not end within " + juce::String (stopWaitMs / 1000) + " s (a disk or share does not answer): they are left to end with the program.");

    const Lock guard (mutex);

    for (auto* pool : {&busyWorkers, &idleWorkers})
        for (auto& worker : *pool)
            if (left.contains (worker.get()))
                (void)worker.release();

    busyWorkers.clear();
    idleWorkers.clear();
}

Worker* WorkerManager::acquireWorker()
{
    const Lock guard (mutex);

    const auto numBusy = (int)busyWorkers.size();
    const auto numWorkers = numBusy + (int)idleWorkers.size();

    if (numOfWorkersAreRestricted && numBusy >= numParallelWorkers)
        return nullptr;

    if (numBusy >= numCpus)
        return nullptr;

    // Only a worker that takes a job without being waited for is reused: its thread waits
    // for the next job, or has ended. One told to exit is still ending. The last such one.
    for (auto i = idleWorkers.size(); i-- > 0;)
    {
        if (idleWorkers[i]->canTakeJob())
        {
            busyWorkers.push_back (std::move (idleWorkers[i])); // within the room made for it
            idleWorkers.erase (idleWorkers.begin() + (std::ptrdiff_t)i);
            return busyWorkers.back().get();
        }
    }

    // A new one otherwise, up to twice the CPU bound in all: the rest of the pool is
    // workers whose threads end in a moment; the next tick takes one of them. Memory that
    // runs out gives none now, and the next tick asks again.
    if (numWorkers >= 2 * numCpus)
        return nullptr;

    try
    {
        busyWorkers.reserve ((size_t)numWorkers + 1);
        idleWorkers.reserve ((size_t)numWorkers + 1);
        busyWorkers.push_back (std::make_unique<Worker>());
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }

    return busyWorkers.back().get();
}

void WorkerManager::releaseWorker (Worker* worker)
{
    const Lock guard (mutex);

    const auto found = std::find_if (busyWorkers.begin(), busyWorkers.end(), [worker] (const auto& busy)
                                     { return busy.get() == worker; });

    if (found == busyWorkers.end())
        return;

    idleWorkers.push_back (std::move (*found)); // within the room made for it
    busyWorkers.erase (found);
}

void WorkerManager::stopAllWorkers()
{
    const Lock guard (mutex);

    for (const auto& worker : busyWorkers)
        worker->signalThreadShouldExit();
}

int WorkerManager::setMaxWorkers (int n)
{
    const Lock guard (mutex);
    numParallelWorkers = n <= 0 ? 1 : juce::jmin (n, numCpus);
    return numParallelWorkers;
}

int WorkerManager::getMaxWorkers() const
{
    const Lock guard (mutex);
    return numParallelWorkers;
}

void WorkerManager::setLimitEnabled (bool shouldBeLimited)
{
    const Lock guard (mutex);
    numOfWorkersAreRestricted = shouldBeLimited;
}

bool WorkerManager::isLimitEnabled() const
{
    const Lock guard (mutex);
    return numOfWorkersAreRestricted;
}

int WorkerManager::getNumBusyWorkers() const
{
    const Lock guard (mutex);
    return (int)busyWorkers.size();
}

int WorkerManager::getNumIdleWorkers() const
{
    const Lock guard (mutex);
    return (int)idleWorkers.size();
}

juce::Array<Worker*> WorkerManager::getBusyWorkers() const
{
    const Lock guard (mutex);
    juce::Array<Worker*> result;

    for (const auto& worker : busyWorkers)
        result.add (worker.get());

    return result;
}
