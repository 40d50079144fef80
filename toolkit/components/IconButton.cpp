#include "toolkit/components/IconButton.h"

#include "toolkit/components/HoverAndDisableStateEffectSetter.h"

namespace quorix
{
IconButton::Properties IconButton::Properties::withScale (float newScale) const
{
    auto copy = *this;
    copy.scale = newScale;
    return copy;
}

IconButton::IconButton (const Properties& propertiesToUse)
    : juce::DrawableButton (propertiesToUse.name, juce::DrawableButton::ImageFitted)
    , properties (propertiesToUse)
{
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
}

IconButton::~IconButton() = default;

void IconButton::setProperties (const Properties& propertiesToUse)
{
    properties = propertiesToUse;
    rebuildImages();
}

void IconButton::parentHierarchyChanged()
{
    juce::Button::parentHierarchyChanged(); // keyboard shortcuts register through this call
    rebuildImages();
    HoverAndDisableStateEffectSetter::attachTo (*this, 0.7f);
}

void IconButton::lookAndFeelChanged() { rebuildImages(); }

void IconButton::rebuildImages()
{
    setSvgButtonImages (*this, properties);
}

juce::Rectangle<float> IconButton::getImageBounds() const
{
    const auto* image = getCurrentImage();
    if (image == nullptr)
        return {};

    const auto b = image->getDrawableBounds();
    const auto f = (properties.scale - 1.0f) * 0.5f;
    const juce::Rectangle<float> grown (b.getX() - b.getWidth() * f, b.getY() - b.getHeight() * f,
                                        juce::jmax (b.getWidth() + 2.0f * b.getWidth() * f, 0.0f),
                                        juce::jmax (b.getHeight() + 2.0f * b.getHeight() * f, 0.0f));
    // The grown bounds in every row, corners included: with the plain bounds a corner
    // placement of an enlarged image would start outside the edge indent.
    return placeSvgButtonImage (grown, getEdgeIndent(), getWidth(), getHeight(), properties.justification);
}
} // namespace quorix
