#include "core/reports/DocumentOpener.h"

SystemDocumentOpener::SystemDocumentOpener (juce::String programToRun)
    : desktop (std::move (programToRun))
{
}

bool SystemDocumentOpener::openDocument (const juce::File& document) { return desktop.openDocument (document); }

bool SystemDocumentOpener::waitForStartedOpeners (int timeoutMs) { return desktop.waitForStartedOpeners (timeoutMs); }
