#pragma once

#include <juce_core/juce_core.h>

/** What a job's failure comes from, as far as telling it again is concerned: the step that
    failed ("write", "copy", "move", "sync"), the folder it failed in and the system's cause
    (the text of the error number, "No space left on device"). Two tries that fail alike
    give equal causes even when their texts name other files (each try writes a pass file
    of another name). A failure given only as text has that text as its cause.

    Thread: a plain value. */
struct FailureCause
{
    juce::String step;
    juce::String folder;
    juce::String systemError;

    bool isEmpty() const noexcept { return step.isEmpty() && folder.isEmpty() && systemError.isEmpty(); }

    bool operator== (const FailureCause& other) const noexcept
    {
        return step == other.step && folder == other.folder && systemError == other.systemError;
    }

    bool operator!= (const FailureCause& other) const noexcept { return !operator== (other); }

    /** The cause of a failure known only by its text: the text itself. */
    static FailureCause ofText (const juce::String& text) { return {{}, {}, text}; }
};
