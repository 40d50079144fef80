#include "core/SerialTaskThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int generousMs = 10000;

/** A task that holds the thread until released. */
struct HeldTask
{
    juce::WaitableEvent started, release;

    std::function<void()> task()
    {
        return [this]
        {
            started.signal();
            release.wait (generousMs);
        };
    }
};
} // namespace

TEST (SerialTaskThread, RunsItsTasksInTheOrderGivenAndSaysWhenAllHaveRun)
{
    SerialTaskThread thread ("TestTasks");
    std::mutex mutex;
    std::vector<int> order;

    for (int i = 0; i < 100; ++i)
        thread.add ([&, i]
                    { const std::lock_guard lock (mutex); order.push_back (i); });

    ASSERT_TRUE (thread.waitUntilIdle (generousMs));

    const std::lock_guard lock (mutex);
    ASSERT_EQ (order.size(), 100u);
    EXPECT_TRUE (std::is_sorted (order.begin(), order.end()));
}

TEST (SerialTaskThread, DropsTheTasksNotStartedAndWaitsOnlyAsLongAsAskedForTheOneRunning)
{
    HeldTask held;
    std::atomic<bool> laterRan{false};
    SerialTaskThread thread ("TestTasks");
    thread.add (held.task());
    thread.add ([&]
                { laterRan = true; });
    ASSERT_TRUE (held.started.wait (generousMs));

    EXPECT_FALSE (thread.dropPendingAndWait (20));
    EXPECT_FALSE (thread.waitUntilIdle (20));

    held.release.signal();
    EXPECT_TRUE (thread.dropPendingAndWait (generousMs));
    EXPECT_TRUE (thread.waitUntilIdle (generousMs));
    EXPECT_FALSE (laterRan);

    // The thread takes tasks again after a drop.
    thread.add ([&]
                { laterRan = true; });
    EXPECT_TRUE (thread.waitUntilIdle (generousMs));
    EXPECT_TRUE (laterRan);
}

TEST (SerialTaskThread, GoingWhileATaskRunsLetsItEndAndDropsTheRest)
{
    HeldTask held;
    std::atomic<bool> laterRan{false};
    std::atomic<bool> heldEnded{false};
    std::thread releaser;

    {
        SerialTaskThread thread ("TestTasks");
        thread.add ([&]
                    { held.task()(); heldEnded = true; });
        thread.add ([&]
                    { laterRan = true; });
        ASSERT_TRUE (held.started.wait (generousMs));

        // Released from another thread while the destructor waits for it.
        releaser = std::thread ([&]
                                { juce::Thread::sleep (50); held.release.signal(); });
    }

    releaser.join();

    EXPECT_TRUE (heldEnded);
    EXPECT_FALSE (laterRan);
}
