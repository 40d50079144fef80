#include "core/workers/WorkerManager.h"

namespace
{
using Lock = std::lock_guard<std::mutex>;
}

WorkerManager::WorkerManager (int numLogicalCpus)
    : numCpus (juce::jmax (1, numLogicalCpus))
    , numParallelWorkers (numCpus)
{
}

WorkerManager::~WorkerManager()
{
    stopAllWorkers();

    // Wait for every thread without a limit and without the lock: a worker still ending
    // may call releaseWorker from its workerFinished meanwhile.
    juce::Array<Worker*> all;
    {
        const Lock guard (mutex);
        all.addArray (busyWorkers);
        all.addArray (idleWorkers);
    }

    for (auto* worker : all)
    {
        worker->signalThreadShouldExit();
        worker->waitForThreadToExit (-1);
    }

    const Lock guard (mutex);
    busyWorkers.clear (true);
    idleWorkers.clear (true);
}

Worker* WorkerManager::acquireWorker()
{
    const Lock guard (mutex);

    if (numOfWorkersAreRestricted && busyWorkers.size() >= numParallelWorkers)
        return nullptr;

    if (busyWorkers.size() >= numCpus)
        return nullptr;

    auto* worker = idleWorkers.removeAndReturn (idleWorkers.size() - 1);

    if (worker == nullptr)
        worker = new Worker();

    busyWorkers.add (worker);
    return worker;
}

void WorkerManager::releaseWorker (Worker* worker)
{
    const Lock guard (mutex);

    const int index = busyWorkers.indexOf (worker);

    if (index < 0)
        return;

    idleWorkers.add (busyWorkers.removeAndReturn (index));
}

void WorkerManager::stopAllWorkers (int timeoutMsPerWorker)
{
    juce::Array<Worker*> busy;
    {
        const Lock guard (mutex);
        busy.addArray (busyWorkers);
    }

    for (auto* worker : busy)
    {
        worker->signalThreadShouldExit();
        worker->waitForThreadToExit (timeoutMsPerWorker);
    }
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
    return busyWorkers.size();
}

int WorkerManager::getNumIdleWorkers() const
{
    const Lock guard (mutex);
    return idleWorkers.size();
}

juce::Array<Worker*> WorkerManager::getBusyWorkers() const
{
    const Lock guard (mutex);
    juce::Array<Worker*> result;
    result.addArray (busyWorkers);
    return result;
}
