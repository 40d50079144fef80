#pragma once

#include <juce_core/juce_core.h>

/** A message to the user: what the dialog factory turns into a message dialog with one
    "OK" button. Passed by value; any thread may build one, only the message thread shows it. */
struct DialogMessage
{
    /** The dialog's icon: 0, 1, 2 and 4 each choose one of four icons, 3 shows none.
        Failures use errorKind. */
    int kind = 0;
    juce::String title;
    juce::String message;

    static constexpr int errorKind = 2;

    bool operator== (const DialogMessage& other) const
    {
        return kind == other.kind && title == other.title && message == other.message;
    }
};
