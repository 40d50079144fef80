#pragma once

#include "toolkit/support/DesktopOpener.h"

#include <juce_core/juce_core.h>

/** Opens a written document (a report) in the program the desktop assigns to it.
    Tests give the Core a fake; the benchmark programs never open anything.

    Thread: any. */
class DocumentOpener
{
public:
    virtual ~DocumentOpener() = default;

    /** Starts opening the file without waiting for the program.
        @returns false when the file does not exist or the opener could not be started. */
    virtual bool openDocument (const juce::File& document) = 0;
};

/** Opens documents with the desktop's opener ("xdg-open"), started with an argument list,
    never through a shell, so no character of the path is ever interpreted; a missing
    opener is a failed start.

    The opener's finished processes are reaped at the next call. Destroying the object
    leaves running openers alone. Thread: any. */
class SystemDocumentOpener : public DocumentOpener
{
public:
    /** @param programToRun  the opener; found on the PATH unless it holds a "/". */
    explicit SystemDocumentOpener (juce::String programToRun = quorix::desktopOpenerProgram);

    bool openDocument (const juce::File& document) override;

    /** Waits until every opener started so far has ended, at most timeoutMs in all.
        @returns true when none is left running. */
    bool waitForStartedOpeners (int timeoutMs);

private:
    quorix::SystemDesktopOpener desktop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemDocumentOpener)
};
