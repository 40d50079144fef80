#pragma once

#include <juce_core/juce_core.h>

/** The log of the window and of sonorell-bench: each message on standard error, as JUCE's
    default does, but with its control characters escaped and its own line feeds kept
    (ControlCharacters::escapeControls), so that a name that reached a log line unescaped
    never sends a terminal an escape sequence or turns a line around. The names themselves
    are escaped whole where the lines are written.

    Install with juce::Logger::setCurrentLogger and remove before it goes. Thread: any (one
    write per message, as JUCE's default). */
class StderrLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override;
};
