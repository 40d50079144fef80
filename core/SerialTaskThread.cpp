#include "core/SerialTaskThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include <pthread.h>

struct SerialTaskThread::Queue
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool running = false;
    bool exiting = false;

    /** Takes the tasks not started out of the queue, so that they are destroyed outside the
        lock. Caller holds the lock. */
    std::deque<std::function<void()>> takePendingLocked()
    {
        std::deque<std::function<void()>> dropped;
        dropped.swap (tasks);
        return dropped;
    }
};

SerialTaskThread::SerialTaskThread (const juce::String& threadName)
    : queue (std::make_shared<Queue>())
    , name (threadName)
{
}

bool SerialTaskThread::startIfNeeded()
{
    if (thread.joinable())
        return true;

    // Where no thread can be had (memory or the process's threads used up), the caller runs
    // the task itself: slower, but nothing asked for is lost.
    try
    {
        thread = std::thread ([q = queue]
                              { runTasks (q); });
    }
    catch (const std::system_error&)
    {
        return false;
    }

    // Linux takes at most 15 characters and the terminating zero.
    ::pthread_setname_np (thread.native_handle(), name.substring (0, 15).toRawUTF8());
    return true;
}

SerialTaskThread::~SerialTaskThread()
{
    std::deque<std::function<void()>> dropped;
    bool ended = false;

    {
        std::unique_lock lock (queue->mutex);
        dropped = queue->takePendingLocked();
        queue->exiting = true;
        queue->changed.notify_all();
        ended = queue->changed.wait_for (lock, std::chrono::milliseconds (leaveAfterMs), [this]
                                         { return !queue->running; });
    }

    const std::lock_guard start (startLock);

    if (!thread.joinable())
        return;

    // An idle thread only has to see the flag: joining it waits however long the host takes
    // to run it, never ends it by force.
    if (ended)
        thread.join();
    else
        thread.detach();
}

void SerialTaskThread::add (std::function<void()> task)
{
    {
        const std::lock_guard start (startLock);

        if (startIfNeeded())
        {
            const std::lock_guard lock (queue->mutex);
            queue->tasks.push_back (std::move (task));
            queue->changed.notify_all();
            return;
        }
    }

    task();
}

bool SerialTaskThread::dropPendingAndWait (int timeoutMs)
{
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock (queue->mutex);
    dropped = queue->takePendingLocked();
    return queue->changed.wait_for (lock, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [this]
                                    { return !queue->running; });
}

bool SerialTaskThread::waitUntilIdle (int timeoutMs)
{
    std::unique_lock lock (queue->mutex);
    return queue->changed.wait_for (lock, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [this]
                                    { return !queue->running && queue->tasks.empty(); });
}

void SerialTaskThread::runTasks (std::shared_ptr<Queue> queue)
{
    std::unique_lock lock (queue->mutex);

    for (;;)
    {
        queue->changed.wait (lock, [&]
                             { return queue->exiting || !queue->tasks.empty(); });

        if (queue->tasks.empty())
            return;

        auto task = std::move (queue->tasks.front());
        queue->tasks.pop_front();
        queue->running = true;
        lock.unlock();

        task();
        task = nullptr;

        lock.lock();
        queue->running = false;
        queue->changed.notify_all();
    }
}
