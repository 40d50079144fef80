#pragma once

#include <juce_core/juce_core.h>

/** A message to the user: what the dialog factory turns into a message dialog with one
    "OK" button. Passed by value; any thread may build one, only the message thread shows it. */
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

    static constexpr int errorKind = error;

    bool operator== (const DialogMessage& other) const
    {
        return kind == other.kind && title == other.title && message == other.message;
    }
};
