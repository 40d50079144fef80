/*
 * Passes each folder request and each wait straight to the desktop opener it holds, adding no
 * checks itself.
 */
#include "app/table/FolderOpener.h"

SystemFolderOpener::SystemFolderOpener (juce::String programToRun)
    : desktop (std::move (programToRun))
{
}

bool SystemFolderOpener::openFolder (const juce::File& folder) { return desktop.openFolder (folder); }

bool SystemFolderOpener::waitForStartedOpeners (int timeoutMs) { return desktop.waitForStartedOpeners (timeoutMs); }
