#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The note that tells the user a crash report was kept: "Sonorell quit unexpectedly",
    "A crash report was saved in <folder>.", with the buttons "Open folder" (result 1)
    and "Close" (result 0, also Escape). Thread: message thread. */
std::unique_ptr<juce::AlertWindow> createCrashNote (const juce::File& reportFolder);

/** Shows the note modally and opens the folder with xdg-open (an argument list, never a
    shell) when the user asks for it. Needs a display. Thread: message thread. */
void showCrashNote (const juce::File& reportFolder);
