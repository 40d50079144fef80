#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

namespace quorix
{
/** The full path of the executable file that program names, or an empty text when there is
    none. A program that holds a "/" is a path (a relative one counts from the working
    folder); a bare name is looked for in the absolute folders of PATH, in their order.
    Thread: any. */
juce::String findProgram (const juce::String& program);

/** Starts programs with an argument list, never through a shell, so no character of an
    argument is ever interpreted. Tests replace it with a recorder. Thread: any. */
class ProgramLauncher
{
public:
    virtual ~ProgramLauncher() = default;

    /** Starts arguments[0] with the rest as its arguments; the caller owns the process.
        @returns null when it could not be started. */
    virtual std::unique_ptr<juce::ChildProcess> start (const juce::StringArray& arguments) = 0;

    /** Starts a helper that nobody waits for (the launcher keeps it).
        @returns false when it could not be started. */
    virtual bool startDetached (const juce::StringArray& arguments) = 0;
};

/** Starts real processes. The program is looked up first (findProgram) and started by its
    full path: a missing one is reported as a failed start, not left to fail unseen after
    the fork. Detached helpers are kept, and while any is kept a timer on the message
    thread reaps the finished ones, each by its own process id, so none stays a zombie for
    long (without a message manager, the next start reaps them); other children of the
    program are never waited for, so their exit codes stay readable. Destroying the launcher leaves running helpers alone.
    Thread: any (one lock guards the list of helpers). */
class SystemProgramLauncher : public ProgramLauncher, private juce::Timer
{
public:
    /** How often the kept helpers are looked at while there are any. */
    static constexpr int reapIntervalMs = 200;

    SystemProgramLauncher() = default;
    ~SystemProgramLauncher() override;

    std::unique_ptr<juce::ChildProcess> start (const juce::StringArray& arguments) override;
    bool startDetached (const juce::StringArray& arguments) override;

    /** Waits until every helper started detached so far has ended, at most timeoutMs in all.
        @returns true when none is left running. */
    bool waitForDetached (int timeoutMs);

    /** The launcher used where none is given. */
    static SystemProgramLauncher& getInstance();

private:
    void reapFinishedLocked();
    void timerCallback() override;

    std::mutex lock;
    juce::OwnedArray<juce::ChildProcess> detached;

    JUCE_DECLARE_NON_COPYABLE (SystemProgramLauncher)
};
} // namespace quorix
