#include "core/StderrLogger.h"

#include "engine/naming/ControlCharacters.h"

#include <iostream>

void StderrLogger::logMessage (const juce::String& message)
{
    std::cerr << ControlCharacters::escapeControls (message, true) << std::endl;
}
