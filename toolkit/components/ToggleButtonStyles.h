#pragma once

#include "toolkit/components/ToggleButton.h"

namespace quorix
{
/** The toolkit's toggle-button styles: paint functions for Components::ToggleButton, and for
    two of them a style setter and a factory. Colours follow findStateColour with each
    style's own fallbacks; the caption font comes from the button's font properties (JUCE's
    default sans-serif face when no name is set). Message thread. */

/** A narrow upright box at the left (0.4 of the height wide at most) with a thumb at its top
    when on and at its bottom when off; both captions to its right (on level with the top,
    off with the bottom) when the rest of the width exceeds the height. */
void paintVerticalSwitch (juce::Graphics& g, juce::Button& button);

/** A rounded box over the whole button with the caption of the state centred in it; the
    outline takes the hover colour while the mouse is over the button. */
void paintTextToggle (juce::Graphics& g, juce::Button& button);

/** The off caption at the left, the on caption at the right (each a quarter of the width at
    most) and between them a wide box whose thumb sits at the right when on, at the left
    when off. */
void paintHorizontalSwitch (juce::Graphics& g, juce::Button& button);

/** Sets the vertical switch's colours and properties on component; returns component. */
juce::Component& applyVerticalSwitchStyle (juce::Component& component);

/** Sets the framed text toggle's colours and properties on component; returns component. */
juce::Component& applyTextToggleStyle (juce::Component& component);

/** A new vertical switch with its style applied; the caller owns it. */
Components::ToggleButton* createVerticalSwitch (const juce::String& onText, const juce::String& offText);

/** A new framed text toggle with its style applied; the caller owns it. */
Components::ToggleButton* createTextToggle (const juce::String& onText, const juce::String& offText);
} // namespace quorix
