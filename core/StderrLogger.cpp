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
    // The line and its end in one write: a line another thread prints meanwhile on the same
    // stream (sonorell-bench's JSON lines) is never cut into.
    const auto line = (lineOf (message) + "\n").toStdString();
    std::cerr.write (line.data(), (std::streamsize)line.size());
    std::cerr.flush();
}
