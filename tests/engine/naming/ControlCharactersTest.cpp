// A text told as a whole (a message, a log line) keeps what is its own: its line feeds, and
// the backslashes of the names escaped before they were put in. Everything else that could
// reach a terminal as a control, or turn a line around, is escaped as in a name.

#include "engine/naming/ControlCharacters.h"

#include <gtest/gtest.h>

TEST (ControlCharacters, AWholeTextKeepsItsOwnLineFeedsAndEscapesTheRest)
{
    const auto ch = [] (juce::juce_wchar c)
    { return juce::String::charToString (c); };

    struct Case
    {
        const char* what;
        juce::String text;
        bool keepLineFeeds;
        juce::String expected;
    };

    const Case cases[] = {
        {"a list keeps its lines", "These files:\na.wav\nb.wav", true, "These files:\na.wav\nb.wav"},
        {"one line loses them", "a\nb.wav", false, "a\\nb.wav"},
        {"escapes already written stay", "caf\\xE9.wav and a\\nb.wav", true, "caf\\xE9.wav and a\\nb.wav"},
        // A terminal's title set and its screen cleared.
        {"terminal escapes", "x" + ch (0x1b) + "]0;title" + ch (0x07) + ch (0x1b) + "[2J.wav", true, "x\\x1B]0;title\\x07\\x1B[2J.wav"},
        {"carriage return and tab", "a\rb\tc", true, "a\\rb\\tc"},
        {"C1 controls and Unicode line ends", ch (0x9b) + "2J" + ch (0x2028), true, "\\u009B2J\\u2028"},
        {"bidirectional and invisible controls", "a" + ch (0x202e) + "b" + ch (0x200b), false, "a\\u202Eb\\u200B"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ControlCharacters::escapeControls (c.text, c.keepLineFeeds), c.expected) << c.what;
}
