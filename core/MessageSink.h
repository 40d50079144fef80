#pragma once

#include "core/DialogMessage.h"

/** Where the model's messages to the user go: the main window shows them as dialogs; tests
    collect them. Whoever shows messages registers one with the Core; without one, messages
    are only logged.

    Thread: showMessage() is always called on the message thread. */
class MessageSink
{
public:
    virtual ~MessageSink() = default;

    /** Shows (or records) one message. Must not block waiting for the user. */
    virtual void showMessage (const DialogMessage& message) = 0;

    /** Whether the messages shown go where the log goes (sonorell-bench's standard error):
        then a message is not also logged line by line, so that each reaches it once. */
    virtual bool showsOnTheLog() const { return false; }
};
