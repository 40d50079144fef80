#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The note that tells the user a crash report was kept: "Sonorell quit unexpectedly",
    "A crash report was saved in <folder>.", with the buttons "Open folder" (result 1)
    and "Close" (result 0, also Escape). Thread: message thread. */
std::unique_ptr<juce::AlertWindow> createCrashNote (const juce::File& reportFolder);

/** Shows the note modally and, when the user asks for it, opens the folder through the
    desktop's opener (xdg-open with an argument list, never a shell).
    @returns false when the folder was asked for and the opener is missing or did not start.
    Needs a display. Thread: message thread. */
bool showCrashNote (const juce::File& reportFolder);
