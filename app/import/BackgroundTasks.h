#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace sonorell
{
/** The tasks whose threads work on the Core behind a progress window (imports, the session
    restorer). A task is adopted when its thread starts and released (deleted) when it has
    completed. At shutdown the application stops every one that is still held and waits for
    its thread to end before the Core goes: a task's own deletion is posted to a message loop
    that may never run again, so without this its thread would outlive the Core.

    Thread: message thread. */
class BackgroundTasks
{
public:
    /** The application's one registry. */
    static BackgroundTasks& getInstance();

    /** Takes ownership of the task; returns the id to release it with. */
    int adopt (std::unique_ptr<juce::Thread> task);

    /** Deletes the task with the id; nothing when it is gone already (stopped at shutdown). */
    void release (int id);

    /** Asks every held task's thread to stop, waits until each has ended (without a time
        limit: a thread is never killed in the middle of a file) and deletes the tasks. */
    void stopAndDeleteAll();

    int getNumTasks() const noexcept { return (int)tasks.size(); }

private:
    std::map<int, std::unique_ptr<juce::Thread>> tasks;
    int nextId = 1;
};
} // namespace sonorell
