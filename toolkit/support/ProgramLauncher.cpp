#include "toolkit/support/ProgramLauncher.h"

#include <unistd.h>

namespace quorix
{
namespace
{
    bool isExecutableFile (const juce::File& file)
    {
        return file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
    }
} // namespace

juce::String findProgram (const juce::String& program)
{
    if (program.isEmpty())
        return {};

    if (program.containsChar ('/'))
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (program);
        return isExecutableFile (file) ? file.getFullPathName() : juce::String();
    }

    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    // Relative folders would make the result depend on the working folder: skipped.
    for (const auto& folder : folders)
    {
        if (!juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (program);
        if (isExecutableFile (candidate))
            return candidate.getFullPathName();
    }
    return {};
}

SystemProgramLauncher::~SystemProgramLauncher()
{
    stopTimer();
}

std::unique_ptr<juce::ChildProcess> SystemProgramLauncher::start (const juce::StringArray& arguments)
{
    // The child only fails after the fork when the program is missing, and the start would
    // still count as a success; so the program is found first and started by that path.
    const auto program = findProgram (arguments[0]);
    if (program.isEmpty())
        return {};

    auto resolved = arguments;
    resolved.set (0, program);

    auto process = std::make_unique<juce::ChildProcess>();
    if (!process->start (resolved, 0))
        return {};

    return process;
}

void SystemProgramLauncher::reapFinishedLocked()
{
    // isRunning() collects an ended child by its own id (waitpid without blocking), so
    // none is left behind as a zombie and no other child's exit is taken.
    for (int i = detached.size(); --i >= 0;)
        if (!detached.getUnchecked (i)->isRunning())
            detached.remove (i);

    if (detached.isEmpty())
        stopTimer();
}

void SystemProgramLauncher::timerCallback()
{
    // waitForDetached may hold the lock for long on another thread: the message thread
    // never waits for it and looks again at the next tick.
    const std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (guard.owns_lock())
        reapFinishedLocked();
}

bool SystemProgramLauncher::startDetached (const juce::StringArray& arguments)
{
    const std::lock_guard<std::mutex> guard (lock);
    reapFinishedLocked();

    auto process = start (arguments);
    if (process == nullptr)
        return false;

    detached.add (process.release());

    // Without a message loop no timer runs (JUCE's timer thread would never start): the
    // next start reaps then.
    if (!isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (reapIntervalMs);
    return true;
}

bool SystemProgramLauncher::waitForDetached (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);
    const std::lock_guard<std::mutex> guard (lock);

    for (auto* process : detached)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (!process->waitForProcessToFinish (deadline > now ? (int)(deadline - now) : 0))
            return false;
    }

    detached.clear();
    stopTimer();
    return true;
}

SystemProgramLauncher& SystemProgramLauncher::getInstance()
{
    static SystemProgramLauncher instance;
    return instance;
}
} // namespace quorix
