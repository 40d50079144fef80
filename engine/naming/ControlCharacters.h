#pragma once

#include <juce_core/juce_core.h>

/** Names (of files, folders, profiles) made safe to tell: in a report, a message, a dialog or
    on standard error, a name can never start a line of its own, show a line's text in another
    order or send a terminal an escape sequence.

    Thread: any; no state. */
struct ControlCharacters
{
    /** The text with every control character written as an escape: "\\n", "\\r", "\\t",
        "\\xHH" for the other C0 controls and DEL, "\\uHHHH" for the C1 controls, the
        Unicode line and paragraph separators (which some readers take for a line end), the
        bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the
        invisible characters U+200B, U+2060-U+2064 and U+FEFF; a backslash is written
        "\\\\", so that an escape in a name reads as it is. Everything else stays, U+200C and
        U+200D (the joiners of Persian and Indic spelling) included. A name is escaped so
        wherever it is put into a text. */
    static juce::String escape (const juce::String& text);

    /** As escape, but backslashes stay, and so do line feeds when keepLineFeeds is true:
        for a text that may hold escapes already (names escaped before they were put in, a
        name's bytes written "\\xHH" since they are not UTF-8), and whose line feeds, when
        kept, are its own (a message listing files). A name that was not escaped can then
        still add a line where line feeds are kept, but never reach a terminal as an escape
        sequence nor turn the text around. */
    static juce::String escapeControls (const juce::String& text, bool keepLineFeeds);
};
