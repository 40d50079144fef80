/*
 * Builds the message text from heading and lines, first in list and again in join when lines were
 * added, so the two must use the same layout.
 */
#include "core/DialogMessage.h"

DialogMessage DialogMessage::list (int kind, const juce::String& title, const juce::String& cause,
                                   const juce::String& heading, const juce::StringArray& lines,
                                   const juce::String& single)
{
    DialogMessage message;
    message.kind = kind;
    message.title = title;
    message.cause = cause;
    message.heading = heading;
    message.lines = lines;

    // An empty list takes the else branch too and yields the heading and a line feed.
    if (lines.size() == 1)
        message.message = single.isNotEmpty() ? single : lines[0];
    else
        message.message = heading + "\n" + lines.joinIntoString ("\n");

    return message;
}

bool DialogMessage::joinsWith (const DialogMessage& other) const noexcept
{
    return cause.isNotEmpty() && cause == other.cause && title == other.title && kind == other.kind;
}

void DialogMessage::join (const DialogMessage& other)
{
    const auto before = lines.size();

    for (const auto& line : other.lines)
        lines.addIfNotAlreadyThere (line);

    // If other brought nothing new, a one-line message keeps its single wording; growing from one
    // line to two replaces it with the heading form.
    if (lines.size() != before)
        message = heading + "\n" + lines.joinIntoString ("\n");
}

juce::String DialogMessage::endSentence (const juce::String& text)
{
    const auto last = text.getLastCharacter();
    return last == '.' || last == '?' || last == '!' ? text : text + ".";
}
