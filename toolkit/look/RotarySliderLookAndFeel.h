#pragma once

#include "toolkit/look/DrawHelperLookAndFeel.h"

#include <memory>
#include <optional>

namespace quorix
{
/** Opens a slider's value editor on a plain double click (not with Shift, which belongs to
    ResetSliderMouseListener). Does nothing for components that are not sliders. */
class RotarySliderLookAndFeelCustomMouseListener : public juce::MouseListener
{
public:
    void mouseDoubleClick (const juce::MouseEvent& event) override;
};

/** Sets a slider back to its "defaultValue" property (a number) on a Shift double click,
    telling the slider's listeners asynchronously. A void or missing property, or a
    component that is not a slider, changes nothing. */
class ResetSliderMouseListener : public juce::MouseListener
{
public:
    void mouseDoubleClick (const juce::MouseEvent& event) override;
};

/** Lets the user reset slider to defaultValue with Shift and a double click: attaches a
    ResetSliderMouseListener, deleted after the slider, and stores the value in the slider's
    "defaultValue" property (void for none, so the listener does nothing). Message thread. */
void enableResetToDefault (juce::Slider& slider, std::optional<double> defaultValue);

/** Draws a rotary slider as a thick shaded ring (a hole of 70 % of its diameter) with the
    value as a coloured arc, a short thumb segment, an outline along the ends and the outer
    edge, and the slider's "unit" property as text at the bottom. Its text box is a centred
    label that lets clicks through to the slider; a plain double click on a slider whose text
    box it made opens the value editor.

    The double-click listener is registered with every slider this look makes a text box
    for and removed from those still alive when the look-and-feel is deleted. Colours: the
    slider's backgroundColourId (ring), trackColourId (value), thumbColourId,
    textBoxTextColourId. Message thread. */
class RotarySliderLookAndFeel : public DrawHelperLookAndFeel
{
public:
    /** Copies the stack and lowers its enabled corner radius by 1.5. */
    explicit RotarySliderLookAndFeel (const DrawHelpers& drawHelpersToCopy);

    /** Removes the double-click listener from every slider still alive, then deletes it. */
    ~RotarySliderLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** A LabelWithoutTextEditorPopup without border, centred, in the slider's text-box text
        colour, transparent to clicks; registers the double-click listener with slider. */
    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    /** A square slider area of the smaller side at the top left; the text box inset from it
        by a fifth (horizontally) and 23 % (vertically) of the slider's height. */
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

private:
    std::unique_ptr<RotarySliderLookAndFeelCustomMouseListener> customMouseListener;
    juce::Array<juce::Component::SafePointer<juce::Slider>> slidersWithListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotarySliderLookAndFeel)
};
} // namespace quorix
