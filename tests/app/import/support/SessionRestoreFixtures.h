#pragma once

// A restore held at a gate: the test decides when the restorer's thread may add a given job.

#include "app/import/ThreadedSessionRestorer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace restore_test
{
/** What the test keeps of a held restore: a gate before a given job, and a log of events
    from both threads. It outlives the task, whose target reaches it until the task is gone. */
struct RestoreProbe
{
    static constexpr int holdBefore = 2;

    /** Waits at the gate when the job about to be added is held. Thread: the restorer's. */
    void passGate()
    {
        std::unique_lock<std::mutex> lock (mutex);
        gate.wait (lock, [&]
                   { return released || numAdded < holdBefore; });
        ++numAdded;
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            released = true;
        }
        gate.notify_all();
    }

    void note (const juce::String& event)
    {
        std::lock_guard<std::mutex> lock (mutex);
        log.add (event);
    }

    juce::StringArray getLog()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

    std::atomic<int> reached{0};

private:
    std::mutex mutex;
    std::condition_variable gate;
    juce::StringArray log;
    int numAdded = 0;
    bool released = false;
};

/** Hands restored jobs to a Core through the probe's gate; notes when the thread announced
    its end and when the target (and with it the task) is deleted. */
class HeldCoreTarget : public sonorell::RestoreTarget
{
public:
    HeldCoreTarget (Core& coreToUse, RestoreProbe& probeToUse)
        : core (coreToUse)
        , probe (probeToUse)
    {
    }

    ~HeldCoreTarget() override { probe.note ("task deleted"); }

    const FileGroupingRuleList& getGroupingRules() override { return core.getFileGroupingRules(); }

    void addJob (std::unique_ptr<ProcessingJob> job) override
    {
        probe.passGate();
        core.addJob (std::move (job), true);
        ++probe.reached;
    }

    void jobListChanged() override
    {
        core.notifyListeners (Core::jobListChanged, true);
        probe.note ("restore ended");
    }

private:
    Core& core;
    RestoreProbe& probe;
};
} // namespace restore_test
