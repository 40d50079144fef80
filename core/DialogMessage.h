#pragma once

#include <juce_core/juce_core.h>

/** A message to the user: what the dialog factory turns into a message dialog with one
    "OK" button. Passed by value; any thread may build one, only the message thread shows it.

    A message of a cause (cause not empty) lists what that cause hit, one line each (a file
    left in the watch input, a file that waits for its output folder): messages of one cause
    that wait to be shown join into one (joinsWith, join), so that a cause met by hundreds of
    files is one message, however many turns told it. */
struct DialogMessage
{
    /** The icon kinds. Any other value shows no icon. */
    enum Kind
    {
        information = 0, ///< a notice
        warning = 1,     ///< a failed check or a question
        error = 2,       ///< a failure
        plain = 3,       ///< no icon
        input = 4        ///< a text-input dialog (a key)
    };

    /** The dialog's icon, a Kind value: 0, 1, 2 and 4 each choose one of four icons, 3
        shows none. Failures use errorKind. */
    int kind = information;
    juce::String title;
    juce::String message;

    /** What the message tells of (a key, never shown); empty: a message of its own that
        joins no other. */
    juce::String cause{};

    /** The text above the lines once the message lists more than one (lines.size() > 1). */
    juce::String heading{};

    /** What the cause hit, one line each; the message is their heading and lines, or, with
        one line, the text it was built with. */
    juce::StringArray lines{};

    static constexpr int errorKind = error;

    bool operator== (const DialogMessage& other) const
    {
        return kind == other.kind && title == other.title && message == other.message;
    }

    /** A message of the cause listing lines: the heading, a line feed and the lines, one per
        line; with one line, single when it is given, else the line itself. */
    static DialogMessage list (int kind, const juce::String& title, const juce::String& cause,
                               const juce::String& heading, const juce::StringArray& lines,
                               const juce::String& single = {});

    /** Whether other tells of the same cause (both non-empty) under the same title and kind. */
    bool joinsWith (const DialogMessage& other) const noexcept;

    /** Adds the lines of other (of the same cause) that this one does not list yet, and
        makes the message its heading and all its lines. */
    void join (const DialogMessage& other);

    /** The text ended as a sentence: a full stop is added unless it ends with one, a
        question mark or an exclamation mark ("…is its disk connected?" takes none). */
    static juce::String endSentence (const juce::String& text);
};
