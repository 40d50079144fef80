#include "core/StderrLogger.h"

#include "engine/naming/ControlCharacters.h"

#include <iostream>

void StderrLogger::logMessage (const juce::String& message)
{
    // The line and its end in one write: a line another thread prints meanwhile on the same
    // stream (sonorell-bench's JSON lines) is never cut into.
    const auto line = (ControlCharacters::escapeControls (message, true) + "\n").toStdString();
    std::cerr.write (line.data(), (std::streamsize)line.size());
    std::cerr.flush();
}
