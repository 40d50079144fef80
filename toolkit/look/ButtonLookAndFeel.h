#pragma once

#include "toolkit/look/DrawHelperLookAndFeel.h"

namespace quorix
{
/** Draws a plain button's background as the toolkit's box, joined to its neighbours along
    its connected edges. The button's colour is not used, and a disabled button looks like
    an enabled one in the same state. Text buttons keep the base look's text. Message thread. */
class ButtonLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit ButtonLookAndFeel (const DrawHelpers& drawHelpersToCopy);
    ~ButtonLookAndFeel() override;

    /** The box over the button; on = toggle state, highlighted as given. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** Draws a toggle button as the toolkit's box with a caption for its state ("on" and "off"
    unless given others); no tick box. A disabled button uses the disabled style and its
    caption 30 % of the text colour's alpha. Message thread. */
class ToggleButtonLookAndFeel : public DrawHelperLookAndFeel
{
public:
    /** Captions "on" and "off". */
    explicit ToggleButtonLookAndFeel (const DrawHelpers& drawHelpersToCopy);

    /** Captions of one's own; both empty draws the box only. */
    ToggleButtonLookAndFeel (const DrawHelpers& drawHelpersToCopy, const juce::String& onText,
                             const juce::String& offText);
    ~ToggleButtonLookAndFeel() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

private:
    juce::String onText, offText;
};

/** Draws a pair of joined icon buttons: the gear (settings) on a button not connected on
    its left, the question mark (help) on one connected on its left only, and no icon when
    connected on both sides. The icon takes the outline colour of the button's state and is
    drawn at its own size halved until it fits. Message thread. */
class ProductInformationLookAndFeel : public DrawHelperLookAndFeel
{
public:
    /** Decodes the two embedded 28 x 28 icons. */
    explicit ProductInformationLookAndFeel (const DrawHelpers& drawHelpersToCopy);
    ~ProductInformationLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The icon drawn for a button with these connected-edge flags; invalid for none. */
    juce::Image getIconForEdges (int connectedEdgeFlags) const;

private:
    juce::Image settingsIcon, helpIcon;
};
} // namespace quorix
