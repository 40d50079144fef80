#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/** One thread that runs the tasks given to it, one after another, in order.

    It stands where a one-thread juce::ThreadPool would, because the pool ends its thread by
    force when the thread takes more than half a second to leave its wait, which a host that
    stalls threads does: the cancelled thread unwinds through code that cannot be unwound and
    the process aborts. This thread is never ended by force: a task is waited for as long as
    the caller says, and one still running when this object goes is left to end on its own.

    Thread: any. */
class SerialTaskThread
{
public:
    explicit SerialTaskThread (const juce::String& threadName);

    /** Drops the tasks not started and waits up to leaveAfterMs for the one running; a task
        still running then is left to end on its own (its thread keeps what it needs). */
    ~SerialTaskThread();

    /** How long the destructor waits for a running task, in milliseconds. */
    static constexpr int leaveAfterMs = 5000;

    /** Queues a task behind those given before. The thread starts with the first task; where
        it cannot be started, the caller runs the task. */
    void add (std::function<void()> task);

    /** Drops the tasks not started and waits up to timeoutMs for the one running.
        @returns whether no task runs now. */
    bool dropPendingAndWait (int timeoutMs);

    /** Waits up to timeoutMs until every task given so far has run.
        @returns whether they all have. */
    bool waitUntilIdle (int timeoutMs);

private:
    struct Queue;

    static void runTasks (std::shared_ptr<Queue> queue);
    bool startIfNeeded();

    std::shared_ptr<Queue> queue;
    const juce::String name;
    std::mutex startLock;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (SerialTaskThread)
};
