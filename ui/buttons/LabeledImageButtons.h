#pragma once

#include "ui/buttons/CustomizedImageButton.h"

namespace sonorell
{
/** An artwork button with a short label centred over its image ("In", "Out", "LR", ...):
    0xffcdcdcd while on or pressed, 0xff9c9c9c at rest, 0xff4f4f4f when disabled.
    Thread: message thread. */
class LabeledImageButton : public CustomizedImageButton
{
public:
    LabeledImageButton (const juce::String& labelText, const juce::String& name);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::String labelText;
    juce::Font labelFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledImageButton)
};

/** A two-position switch: the artwork with two label lines beside it (such as "LU" over
    "LUFS"). It takes the width of its texts when it is put into a parent and when its texts
    change; every point of its bounds hits. Thread: message thread. */
class LabeledImageToogleButton : public CustomizedImageButton
{
public:
    LabeledImageToogleButton (const juce::String& topText, const juce::String& bottomText, const juce::String& name);

    /** Shows new texts: when either differs, the button takes the width of the new texts
        (as when it is put into a parent, position and height kept) and repaints. */
    void setTexts (const juce::String& newTopText, const juce::String& newBottomText);

    const juce::String& getTopText() const noexcept { return topText; }
    const juce::String& getBottomText() const noexcept { return bottomText; }

    /** Keeps position and height and takes the width of image, gap and the wider text. */
    void parentHierarchyChanged() override;
    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    void fitWidthToTexts();

    juce::String topText, bottomText;
    juce::Font labelFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledImageToogleButton)
};

/** A check box: the check-box artwork and, when the description is not empty, a label
    beside it that lets clicks through to the box. A click toggles it; every point of its
    bounds hits. Thread: message thread. */
class LabeledImageCheckBoxButton : public CustomizedImageButton
{
public:
    LabeledImageCheckBoxButton (const juce::String& description, const juce::String& name);

    /** (0, 0, text width + image width + 6, max (image height, font height)). */
    juce::Rectangle<float> getRequiredArea() const;

    /** The label holding the description. */
    juce::Label& getLabel() noexcept { return label; }

    bool hitTest (int x, int y) override;
    void resized() override;

private:
    juce::Label label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledImageCheckBoxButton)
};
} // namespace sonorell
