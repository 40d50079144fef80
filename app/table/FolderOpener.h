#pragma once

#include "toolkit/support/DesktopOpener.h"

#include <juce_core/juce_core.h>

/** Opens a folder in the desktop's file browser. Tests replace it by a recorder.
    Thread: message thread. */
class FolderOpener
{
public:
    virtual ~FolderOpener() = default;

    /** Starts opening the folder without waiting.
        @returns false when it is not an existing folder or the opener could not start. */
    virtual bool openFolder (const juce::File& folder) = 0;
};

/** Opens folders with the desktop's opener ("xdg-open"), started with the argument list
    {program, folder}: never through a shell, so no character of the path is interpreted
    (unlike juce::File::revealToUser, which pastes the path into a shell command); a
    missing opener is a failed start. Finished openers are reaped at the next call.
    Thread: any. */
class SystemFolderOpener : public FolderOpener
{
public:
    /** @param programToRun  the opener; found on the PATH unless it holds a "/". */
    explicit SystemFolderOpener (juce::String programToRun = quorix::desktopOpenerProgram);

    bool openFolder (const juce::File& folder) override;

    /** Waits until every opener started so far has ended, at most timeoutMs in all.
        @returns true when none is left running. */
    bool waitForStartedOpeners (int timeoutMs);

private:
    quorix::SystemDesktopOpener desktop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemFolderOpener)
};
