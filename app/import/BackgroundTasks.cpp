#include "app/import/BackgroundTasks.h"

namespace sonorell
{
BackgroundTasks& BackgroundTasks::getInstance()
{
    static BackgroundTasks instance;
    return instance;
}

int BackgroundTasks::adopt (std::unique_ptr<juce::Thread> task)
{
    const int id = nextId++;
    tasks.emplace (id, std::move (task));
    return id;
}

void BackgroundTasks::release (int id)
{
    // Taken out first: the task's destructor may post or release further work.
    auto found = tasks.find (id);
    if (found == tasks.end())
        return;

    auto task = std::move (found->second);
    tasks.erase (found);
    task.reset();
}

void BackgroundTasks::stopAndDeleteAll()
{
    for (auto& entry : tasks)
        entry.second->signalThreadShouldExit();

    for (auto& entry : tasks)
        entry.second->waitForThreadToExit (-1);

    auto stopped = std::move (tasks);
    tasks.clear();
    stopped.clear();
}
} // namespace sonorell
