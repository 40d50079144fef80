#include "app/table/FolderOpener.h"

SystemFolderOpener::SystemFolderOpener (juce::String programToRun)
    : program (std::move (programToRun))
{
}

SystemFolderOpener::~SystemFolderOpener() = default;

bool SystemFolderOpener::openFolder (const juce::File& folder)
{
    // A juce::File path is absolute and starts with "/", so it is never taken for an option.
    if (!folder.isDirectory())
        return false;

    const std::lock_guard<std::mutex> guard (lock);

    // isRunning() collects an ended child, so none stays behind as a zombie.
    for (int i = processes.size(); --i >= 0;)
        if (!processes.getUnchecked (i)->isRunning())
            processes.remove (i);

    auto process = std::make_unique<juce::ChildProcess>();

    if (!process->start (juce::StringArray{program, folder.getFullPathName()}, 0))
        return false;

    processes.add (process.release());
    return true;
}

bool SystemFolderOpener::waitForStartedOpeners (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);
    const std::lock_guard<std::mutex> guard (lock);

    for (auto* process : processes)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (!process->waitForProcessToFinish (deadline > now ? (int)(deadline - now) : 0))
            return false;
    }

    processes.clear();
    return true;
}
