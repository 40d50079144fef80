#include "engine/naming/ControlCharacters.h"

namespace
{
bool isControl (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// These could show a line's text in another order (a verdict read backwards).
bool isBidirectionalControl (juce::juce_wchar c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// These would hide part of a name. The joiners U+200C and U+200D stay: they belong to
// ordinary Persian and Indic spelling.
bool isInvisible (juce::juce_wchar c)
{
    return c == 0x200b || (c >= 0x2060 && c <= 0x2064) || c == 0xfeff;
}

juce::String escapeWhere (const juce::String& text, bool escapeBackslashes, bool keepLineFeeds)
{
    // A backslash too, so that a name holding "\\n" cannot pass for an escaped line end;
    // a text whose names were escaped already keeps its escapes as they are.
    const auto needsEscape = [escapeBackslashes, keepLineFeeds] (juce::juce_wchar c)
    {
        if (c == '\\')
            return escapeBackslashes;

        if (c == '\n')
            return !keepLineFeeds;

        return isControl (c) || isBidirectionalControl (c) || isInvisible (c);
    };

    bool hasEscape = false;

    for (const auto c : text)
        hasEscape = hasEscape || needsEscape (c);

    if (!hasEscape)
        return text;

    juce::String escaped;

    for (const auto c : text)
    {
        if (!needsEscape (c))
            escaped << juce::String::charToString (c);
        else if (c == '\\')
            escaped << "\\\\";
        else if (c == '\n')
            escaped << "\\n";
        else if (c == '\r')
            escaped << "\\r";
        else if (c == '\t')
            escaped << "\\t";
        else if (c <= 0x7f)
            escaped << "\\x" << juce::String::toHexString ((int)c).paddedLeft ('0', 2).toUpperCase();
        else
            escaped << "\\u" << juce::String::toHexString ((int)c).paddedLeft ('0', 4).toUpperCase();
    }

    return escaped;
}
} // namespace

juce::String ControlCharacters::escape (const juce::String& text)
{
    return escapeWhere (text, true, false);
}

juce::String ControlCharacters::escapeControls (const juce::String& text, bool keepLineFeeds)
{
    return escapeWhere (text, false, keepLineFeeds);
}
