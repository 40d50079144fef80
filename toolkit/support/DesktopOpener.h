#pragma once

#include "toolkit/support/ProgramLauncher.h"

namespace quorix
{
/** The desktop's opener: it shows a file, folder or web address in the program the desktop
    assigns to it. */
constexpr const char* desktopOpenerProgram = "xdg-open";

/** Starts program (the desktop's opener unless a test gives a stand-in) on one target, a
    path or a web address, as the argument list {program, target} through launcher, detached.
    A target that is empty or begins with "-" is refused: the opener would read it as an
    option (absolute paths begin with "/", so they always pass).
    @returns false when the target is refused or the launcher could not start the program
             (a SystemProgramLauncher also when the program is missing). Thread: any. */
bool openOnDesktop (const juce::String& target, ProgramLauncher& launcher,
                    const juce::String& program = desktopOpenerProgram);

/** Opens documents and web addresses in the programs the desktop assigns to them.
    Toolkit components take one so that tests can record what would be opened.
    Thread: any. */
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    /** Starts opening the document without waiting for the program.
        @returns true when the opener was started. */
    virtual bool openDocument (const juce::File& document) = 0;

    /** Starts showing the web address in the default browser without waiting for it.
        @returns true when the opener was started. */
    virtual bool openUrl (const juce::String& address) = 0;
};

/** Opens through "xdg-open" (or the program given), found on the PATH and started with an
    argument list, never through a shell, so no character of a path or address is
    interpreted. A target that begins with "-" is refused (xdg-open would read it as an
    option), as is an empty one; so is a missing opener. Openers are not waited for;
    finished ones are reaped later. Thread: any. */
class SystemDesktopOpener : public DesktopOpener
{
public:
    /** @param programToRun  the opener; a path when it holds a "/", else found on the PATH
                              when it is started. */
    explicit SystemDesktopOpener (juce::String programToRun = desktopOpenerProgram);
    ~SystemDesktopOpener() override;

    /** Opens an existing file. @returns false for a missing one or a failed start. */
    bool openDocument (const juce::File& document) override;
    bool openUrl (const juce::String& address) override;

    /** Shows an existing folder in the desktop's file manager.
        @returns false when it is not a folder or the opener could not be started. */
    bool openFolder (const juce::File& folder);

    /** Waits until every opener this object started has ended, at most timeoutMs in all.
        @returns true when none is left running. */
    bool waitForStartedOpeners (int timeoutMs);

    /** The opener the toolkit uses when it is given none. */
    static SystemDesktopOpener& getInstance();

    /** The full path of program found as an executable file (see findProgram), or an empty
        text. Thread: any. */
    static juce::String findOnPath (const juce::String& program);

private:
    const juce::String openerProgram;
    SystemProgramLauncher launcher;

    JUCE_DECLARE_NON_COPYABLE (SystemDesktopOpener)
};
} // namespace quorix
