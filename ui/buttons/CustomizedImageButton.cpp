#include "ui/buttons/CustomizedImageButton.h"

#include "ui/InterfaceConstants.h"

namespace sonorell
{
namespace
{
    juce::Rectangle<int> halfSize (const juce::Image& image)
    {
        if (!image.isValid())
            return {};
        return juce::Rectangle<float> ((float)image.getWidth() * 0.5f, (float)image.getHeight() * 0.5f)
            .getSmallestIntegerContainer();
    }
} // namespace

CustomizedImageButton::CustomizedImageButton (const juce::String& name)
    : juce::ImageButton (name)
{
    setPaintingIsUnclipped (true);
    setOpaque (false);
    setTriggeredOnMouseDown (true);
}

void CustomizedImageButton::setToggleStateTooltips (const juce::String& on, const juce::String& off)
{
    onTooltip = on;
    offTooltip = off;
}

juce::Image CustomizedImageButton::getToggleStateImage() const
{
    return getToggleState() ? getDownImage() : getNormalImage();
}

juce::Rectangle<int> CustomizedImageButton::getLogicalImageBounds() const
{
    return halfSize (getToggleStateImage());
}

juce::String CustomizedImageButton::getTooltip()
{
    const auto& stateTooltip = getToggleState() ? onTooltip : offTooltip;
    return stateTooltip.isNotEmpty() ? stateTooltip : juce::ImageButton::getTooltip();
}

bool CustomizedImageButton::hitTest (int x, int y)
{
    const auto image = getToggleStateImage();
    if (!image.isValid())
        return false;
    return juce::Rectangle<int> (imageX, imageY, image.getWidth(), image.getHeight()).contains (x, y);
}

void CustomizedImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto image = getToggleState() || down ? getDownImage() : getNormalImage();
    const auto bounds = getLogicalImageBounds();
    imageX = 0;
    imageY = getHeight() / 2 - bounds.getHeight() / 2 - bounds.getY();

    if (!image.isValid())
        return;

    const auto overlay = juce::Colour (highlighted ? SharedColours::highlightVeil : 0x00000000u);
    getLookAndFeel().drawImageButton (g, &image, imageX, imageY, bounds.getWidth(), bounds.getHeight(), overlay, 1.0f,
                                      *this);
}
} // namespace sonorell
