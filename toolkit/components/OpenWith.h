#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace quorix
{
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

/** Starts real processes. Detached ones are kept and the finished ones reaped at the next
    call, so none is left behind as a zombie. Thread: any (one lock guards the list). */
class SystemProgramLauncher : public ProgramLauncher
{
public:
    std::unique_ptr<juce::ChildProcess> start (const juce::StringArray& arguments) override;
    bool startDetached (const juce::StringArray& arguments) override;

    /** The launcher used by the overloads without one. */
    static SystemProgramLauncher& getInstance();

private:
    std::mutex lock;
    juce::OwnedArray<juce::ChildProcess> detached;
};

/** Shows the file in the desktop's file manager ("xdg-open" on the file's folder), since
    Linux desktops have no open-with dialog. Reports no failure. Thread: any. */
void showOpenWithDialog (const juce::File& file);
void showOpenWithDialog (const juce::File& file, ProgramLauncher& launcher);

/** Starts a program on the file, its command line written as a template.

    The template is split into arguments first (blanks separate, double-quoted parts stay
    together, the enclosing quotes are dropped); then "\"%s\"" or "%s" inside an argument is
    replaced by the file's full path, which thus stays one argument whatever it holds. A
    template without "%s" is the program itself, the path its one argument.

    The program must exist: a path (absolute, or relative to the working folder when it
    holds a "/") to an executable file, or a name found as an executable file on PATH.
    When the template is empty, the program is missing or does not start, nothing is
    started, the file is shown as by showOpenWithDialog and the result is null.
    @returns the started process, owned by the caller. Thread: any. */
std::unique_ptr<juce::ChildProcess> openWith (const juce::String& command, const juce::File& file);
std::unique_ptr<juce::ChildProcess> openWith (const juce::String& command, const juce::File& file,
                                              ProgramLauncher& launcher);

/** The argument list that openWith starts for command and path (empty for an empty command). */
juce::StringArray buildOpenWithArguments (const juce::String& command, const juce::String& path);
} // namespace quorix
