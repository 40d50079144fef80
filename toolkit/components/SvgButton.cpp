#include "toolkit/components/SvgButton.h"

namespace quorix
{
SvgButton::SvgButton (const Options& optionsToUse)
    : juce::DrawableButton (optionsToUse.name, juce::DrawableButton::ImageFitted)
    , options (optionsToUse)
{
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
}

SvgButton::~SvgButton() = default;

void SvgButton::setOptions (const Options& optionsToUse)
{
    options = optionsToUse;
    rebuildImages();
}

void SvgButton::parentHierarchyChanged()
{
    juce::Button::parentHierarchyChanged(); // keyboard shortcuts register through this call
    rebuildImages();
}

void SvgButton::lookAndFeelChanged() { rebuildImages(); }

void SvgButton::rebuildImages()
{
    setSvgButtonImages (*this, options);
}

juce::Rectangle<float> SvgButton::getImageBounds() const
{
    const auto* image = getCurrentImage();
    if (image == nullptr)
        return {};
    return placeSvgButtonImage (image->getDrawableBounds(), getEdgeIndent(), getWidth(), getHeight(),
                                options.justification);
}
} // namespace quorix
