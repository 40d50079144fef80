#pragma once

#include <juce_core/juce_core.h>

/** The log of the window and of sonorell-bench: each message on standard error, as JUCE's
    default does, but always on one line: its control characters are escaped, line feeds
    included (ControlCharacters::escapeControls), so that no name and no message can add a
    line, send a terminal an escape sequence or turn a line around. A message meant to span
    lines reads with its line feeds written "\\n". The names themselves are escaped whole
    where the messages are made.

    Install with juce::Logger::setCurrentLogger and remove before it goes. Thread: any (one
    write per message, as JUCE's default). */
class StderrLogger : public juce::Logger
{
public:
    /** The message as it is written, without its line end. */
    static juce::String lineOf (const juce::String& message);

    void logMessage (const juce::String& message) override;
};
