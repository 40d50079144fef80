#include "core/reports/DocumentOpener.h"

SystemDocumentOpener::SystemDocumentOpener (juce::String programToRun)
    : program (std::move (programToRun))
{
}

SystemDocumentOpener::~SystemDocumentOpener() = default;

void SystemDocumentOpener::reapFinishedLocked()
{
    // isRunning() collects an ended child, so none is left behind as a zombie.
    for (int i = processes.size(); --i >= 0;)
        if (!processes.getUnchecked (i)->isRunning())
            processes.remove (i);
}

bool SystemDocumentOpener::openDocument (const juce::File& document)
{
    // Absolute paths start with "/", so the opener can never take one for an option.
    if (!document.existsAsFile())
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    reapFinishedLocked();

    auto process = std::make_unique<juce::ChildProcess>();

    if (!process->start (juce::StringArray{program, document.getFullPathName()}, 0))
        return false;

    processes.add (process.release());
    return true;
}

bool SystemDocumentOpener::waitForStartedOpeners (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);
    const std::lock_guard<std::mutex> guard (lock);

    for (auto* process : processes)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const auto remainingMs = deadline > now ? (int)(deadline - now) : 0;

        if (!process->waitForProcessToFinish (remainingMs))
            return false;
    }

    processes.clear();
    return true;
}
