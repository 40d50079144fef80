#pragma once

#include "ui/buttons/CustomizedImageButton.h"

namespace sonorell
{
/** The product logo at the top right of the main content, as a button that triggers the
    command with the id searchCommandId of its owner's command manager, with that command's
    description as its tooltip. Thread: message thread. */
class TitleLogo : public juce::Component
{
public:
    /** The command the logo triggers. */
    static constexpr int searchCommandId = 18;

    /** A logo named "TitleLogo" whose button triggers searchCommandId of commandManager
        (which must outlive it) once the logo has a parent. */
    explicit TitleLogo (juce::ApplicationCommandManager& commandManager);

    /** The button's logical image size (174 x 54 with the embedded logo). */
    juce::Rectangle<int> getLogicalImageBounds() const { return button.getLogicalImageBounds(); }

    CustomizedImageButton& getButton() noexcept { return button; }

    void parentHierarchyChanged() override;

    /** Centres the button at its logical size. */
    void resized() override;

private:
    juce::ApplicationCommandManager& commandManager;
    CustomizedImageButton button{{}};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleLogo)
};
} // namespace sonorell
