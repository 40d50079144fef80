#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class Core;

namespace sonorell
{
class OverlayHost;

/** The questions asked before the program quits. */
namespace QuitQuestions
{
    /** The plain settings property that switches the watch-folder question on; a missing
        property reads as true. */
    constexpr const char* warnIfWatchfolderEnabledKey = "warnOnShutDownIfWatchfolderEnabled";

    /** The batch question while the watch folder is on, and while it is off. */
    constexpr const char* batchWithWatchfolderText =
        "Quitting now will cancel the current batch processing and the Watch Folder will no longer be monitored. Quit anyway?";
    constexpr const char* batchText = "Would you like to exit while processing?";

    /** The watch-folder question. */
    constexpr const char* watchfolderText =
        "Files in the watch folder will no longer be processed automatically if you quit.\n\n Are you sure you want to quit?\n\n";

    /** Decides whether quitting needs the user's consent:
        - a user batch runs: asks "Exit" (with the watch-folder wording when it is on);
          "Yes" quits, "Cancel" keeps running;
        - else the watch folder is on and the settings ask for it (or the settings are
          missing): asks "Exit" with a "Don't ask again" check box, whose opposite is stored
          for both answers; "Yes" quits;
        - else quits at once.
        A question goes to host's overlay; without a host there is nobody to ask and it quits
        at once. Nothing is asked twice: a new question replaces a shown one.
        @param userSettings  the settings file's plain properties; null when unavailable.
                             Must outlive the dialog (the host's overlay).
        @param quit          what quitting means (the application's quit()).
        Thread: message thread. */
    void askBeforeQuitting (Core& core, juce::PropertySet* userSettings, OverlayHost* host, std::function<void()> quit);
} // namespace QuitQuestions
} // namespace sonorell
