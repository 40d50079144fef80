#include "app/import/BackgroundTasks.h"
#include "app/import/ImportLoop.h"
#include "app/import/support/ImportFixtures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace sonorell;

namespace
{
/** Records the order of the events of a shutdown. */
struct EventLog
{
    void add (const juce::String& event)
    {
        std::lock_guard<std::mutex> lock (mutex);
        events.add (event);
    }
    std::mutex mutex;
    juce::StringArray events;
};

/** An import thread whose target notes every path into the log, like a Core would be used. */
class SlowImportThread : public juce::Thread
{
public:
    SlowImportThread (import_test::RecordingTarget& targetToUse, EventLog& logToUse)
        : juce::Thread ("import under test")
        , target (targetToUse)
        , log (logToUse)
    {
    }
    ~SlowImportThread() override
    {
        stopThread (-1);
        log.add ("task deleted");
    }
    void run() override
    {
        importPaths (target, import_test::makePaths (5000), [this]
                     { return threadShouldExit(); },
                     {});
        log.add ("thread ended");
    }

private:
    import_test::RecordingTarget& target;
    EventLog& log;
};

TEST (BackgroundTasksThread, StopAndDeleteAllJoinsARunningImportBeforeItsTargetGoes)
{
    EventLog log;
    auto target = std::make_unique<import_test::RecordingTarget>();
    target->holdBeforePath (2); // the test holds the import back after two paths

    auto& tasks = BackgroundTasks::getInstance();
    auto thread = std::make_unique<SlowImportThread> (*target, log);
    auto* running = thread.get();
    tasks.adopt (std::move (thread));
    running->startThread();

    while (target->inImport.load() < 2)
        juce::Thread::yield();

    // Ask everything to stop while the import is held: the held path is let go only once
    // the stop has reached the thread, which must then end before anything else goes.
    std::thread releaser ([&]
                          {
                              while (! running->threadShouldExit())
                                  std::this_thread::yield();
                              target->release(); });
    tasks.stopAndDeleteAll();
    releaser.join();
    const int importedAtStop = target->getNumImported();
    target.reset();
    log.add ("target deleted");

    EXPECT_EQ (log.events, juce::StringArray ({"thread ended", "task deleted", "target deleted"}));
    EXPECT_LT (importedAtStop, 5000);
    EXPECT_EQ (tasks.getNumTasks(), 0);
}

TEST (BackgroundTasksThread, ReleaseDeletesOnceAndIgnoresAGoneId)
{
    EventLog log;
    import_test::RecordingTarget target;
    auto& tasks = BackgroundTasks::getInstance();
    const int id = tasks.adopt (std::make_unique<SlowImportThread> (target, log));
    EXPECT_EQ (tasks.getNumTasks(), 1);

    tasks.release (id);
    tasks.release (id);
    EXPECT_EQ (log.events, juce::StringArray ({"task deleted"}));
    EXPECT_EQ (tasks.getNumTasks(), 0);
}
} // namespace
