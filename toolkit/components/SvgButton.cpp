#include "toolkit/components/SvgButton.h"

#include "toolkit/components/SvgButtonImages.h"

namespace quorix
{
SvgButton::Options::Options (juce::String nameToUse, const char* normal, int normalColour, juce::DropShadow shadowToUse)
    : Options (std::move (nameToUse), normal, nullptr, false, normalColour, -1, std::move (shadowToUse),
               juce::Justification::centred)
{
}

SvgButton::Options::Options (juce::String nameToUse, const char* normal, const char* second, bool secondIsHover,
                             int normalColour, int secondColour, juce::DropShadow shadowToUse, int justificationToUse)
    : name (std::move (nameToUse))
    , normalSvg (normal)
    , secondSvg (second)
    , normalColourId (normalColour)
    , secondColourId (secondColour)
    , shadow (std::move (shadowToUse))
    , secondIsHoverImage (secondIsHover)
    , justification (justificationToUse)
{
}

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
    setSvgButtonImages (*this, {options.normalSvg, options.secondSvg, options.secondIsHoverImage, options.normalColourId,
                                options.secondColourId, options.shadow});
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
