#include "core/StderrLogger.h"

#include "engine/naming/ControlCharacters.h"

#include <iostream>

juce::String StderrLogger::lineOf (const juce::String& message)
{
    // Backslashes stay: a name escaped where the message was made keeps its escapes.
    return ControlCharacters::escapeControls (message, false);
}

void StderrLogger::logMessage (const juce::String& message)
{
    std::cerr << lineOf (message) << std::endl;
}
