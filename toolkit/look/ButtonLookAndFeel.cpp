#include "toolkit/look/ButtonLookAndFeel.h"

#include "toolkit/look/DrawingFunctions.h"

#include <ToolkitBinaryData.h>

namespace quorix
{
namespace
{
    juce::Rectangle<float> boxOf (const juce::Component& component) { return component.getLocalBounds().toFloat(); }

    /** The caption colour's alpha at 30 % while disabled. */
    juce::Colour captionColour (const juce::Button& button)
    {
        const auto colour = button.findColour (juce::ToggleButton::textColourId);
        if (button.isEnabled())
            return colour;
        return colour.withAlpha ((juce::uint8)juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.3f)));
    }
} // namespace

ButtonLookAndFeel::ButtonLookAndFeel (const DrawHelpers& drawHelpersToCopy)
    : DrawHelperLookAndFeel (drawHelpersToCopy)
{
}

ButtonLookAndFeel::~ButtonLookAndFeel() = default;

void ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool)
{
    getDrawHelpers().drawBox (g, boxOf (button), button.getToggleState(), shouldDrawButtonAsHighlighted, true,
                              button.getConnectedEdgeFlags());
}

ToggleButtonLookAndFeel::ToggleButtonLookAndFeel (const DrawHelpers& drawHelpersToCopy)
    : ToggleButtonLookAndFeel (drawHelpersToCopy, "on", "off")
{
}

ToggleButtonLookAndFeel::ToggleButtonLookAndFeel (const DrawHelpers& drawHelpersToCopy, const juce::String& onTextToUse,
                                                  const juce::String& offTextToUse)
    : DrawHelperLookAndFeel (drawHelpersToCopy)
    , onText (onTextToUse)
    , offText (offTextToUse)
{
}

ToggleButtonLookAndFeel::~ToggleButtonLookAndFeel() = default;

void ToggleButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                bool shouldDrawButtonAsHighlighted, bool)
{
    const auto textColour = captionColour (button);
    getDrawHelpers().drawBox (g, boxOf (button), button.getToggleState(), shouldDrawButtonAsHighlighted,
                              button.isEnabled(), 0);

    if (onText.isEmpty() && offText.isEmpty())
        return;

    g.setColour (textColour);
    g.drawFittedText (button.getToggleState() ? onText : offText, button.getLocalBounds(), juce::Justification::centred,
                      1);
}

ProductInformationLookAndFeel::ProductInformationLookAndFeel (const DrawHelpers& drawHelpersToCopy)
    : DrawHelperLookAndFeel (drawHelpersToCopy)
    , settingsIcon (loadPngFromMemory (ToolkitBinaryData::settings_png, (size_t)ToolkitBinaryData::settings_pngSize))
    , helpIcon (loadPngFromMemory (ToolkitBinaryData::help_png, (size_t)ToolkitBinaryData::help_pngSize))
{
}

ProductInformationLookAndFeel::~ProductInformationLookAndFeel() = default;

juce::Image ProductInformationLookAndFeel::getIconForEdges (int connectedEdgeFlags) const
{
    if ((connectedEdgeFlags & juce::Button::ConnectedOnLeft) == 0)
        return settingsIcon;
    if ((connectedEdgeFlags & juce::Button::ConnectedOnRight) == 0)
        return helpIcon;
    return {};
}

void ProductInformationLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                          bool shouldDrawButtonAsHighlighted, bool)
{
    auto& helpers = getDrawHelpers();
    const auto edges = button.getConnectedEdgeFlags();
    helpers.drawBox (g, boxOf (button), button.getToggleState(), shouldDrawButtonAsHighlighted, true, edges);

    const auto icon = getIconForEdges (edges);
    if (!icon.isValid())
        return;

    const juce::Rectangle<int> iconArea (0, 1, button.getWidth(), juce::jmax (button.getHeight() - 1, 0));
    g.setColour (helpers.getOutlineColour (button.getToggleState(), shouldDrawButtonAsHighlighted, button.isEnabled()));
    drawImageFitted (g, icon, iconArea);
}
} // namespace quorix
