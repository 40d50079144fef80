#pragma once

#include "ui/dialogs/TextInputDialog.h"

namespace sonorell
{
/** The password entry of the administrator lock: a text-input dialog whose entry shows '*'
    for every character, with the look's key image between the prompt and the entry. The
    result callback receives the real text, blanks included. Thread: message thread. */
class AdministratorDialog : public TextInputDialog
{
public:
    AdministratorDialog (const juce::AttributedString& prompt, TextCallback onResult);

    /** Runs the deletion callback, when one is set. */
    ~AdministratorDialog() override;

    /** Called from the destructor: the lock learns that a prompt ended even when it was
        replaced in the overlay without an answer. */
    void setDeletionCallback (std::function<void()> callback) { onDeletion = std::move (callback); }

    /** The key image's component. */
    juce::ImageComponent& getImageComponent() noexcept { return image; }

    /** The text-input layout first, then: the prompt in the top third of the inner area
        (x 20, y 10, W - 40 by H - 20), the image centred in the second third, the entry in
        the third, and "OK" at the left and "Cancel" at the right of the bottom row, each
        40 % of the inner width. */
    void resized() override;

private:
    juce::ImageComponent image;
    std::function<void()> onDeletion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdministratorDialog)
};
} // namespace sonorell
