#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** The base of the program's artwork buttons: draws the image of its state at half its
    pixel size, left-aligned and vertically centred, with a white veil under the mouse;
    fires on mouse down; shows a tooltip per toggle state. Give it its images with
    setImageButtonImagesFromPng. Thread: message thread. */
class CustomizedImageButton : public juce::ImageButton
{
public:
    explicit CustomizedImageButton (const juce::String& name);

    /** The tooltips shown while the toggle state is on and off. */
    void setToggleStateTooltips (const juce::String& onTooltip, const juce::String& offTooltip);

    /** Half the size of the image of the toggle state, as whole pixels, at (0, 0). */
    juce::Rectangle<int> getLogicalImageBounds() const;

    /** The tooltip of the toggle state; when that is empty, the button's own tooltip (such
        as the one made for a command it triggers). */
    juce::String getTooltip() override;

    /** Inside the image of the toggle state, measured in its full pixel size; never without
        an image. */
    bool hitTest (int x, int y) override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

protected:
    /** The down image while the toggle state is on, else the normal image. */
    juce::Image getToggleStateImage() const;

    int imageX = 0, imageY = 0;

private:
    juce::String onTooltip, offTooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomizedImageButton)
};
} // namespace sonorell
