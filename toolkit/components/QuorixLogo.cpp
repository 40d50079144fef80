#include "toolkit/components/QuorixLogo.h"

#include "toolkit/components/ComponentPath.h"

#include <ToolkitBinaryData.h>

namespace quorix
{
namespace
{
    void recolourChild (juce::Drawable& logo, const juce::String& id, juce::Colour colour)
    {
        if (auto* part = dynamic_cast<juce::Drawable*> (logo.findChildWithID (id)))
            recolourDrawable (*part, colour);
    }
} // namespace

std::unique_ptr<juce::Drawable> createLogoDrawable (juce::FillType bubblesFill, juce::FillType wordMarkFill)
{
    const auto text = juce::String::fromUTF8 (ToolkitBinaryData::logo_svg, ToolkitBinaryData::logo_svgSize);
    const auto svg = juce::XmlDocument::parse (text);
    if (svg == nullptr)
        return nullptr;

    auto logo = juce::Drawable::createFromSVG (*svg);
    if (logo == nullptr)
        return nullptr;

    recolourChild (*logo, "quorix", wordMarkFill.colour);
    recolourChild (*logo, "bubbles", bubblesFill.colour);
    return logo;
}

QuorixLogo::QuorixLogo (juce::FillType bubblesFill, juce::FillType wordMarkFill)
    : drawable (createLogoDrawable (bubblesFill, wordMarkFill))
{
    if (drawable != nullptr)
        addAndMakeVisible (*drawable);
}

QuorixLogo::~QuorixLogo()
{
    drawable.reset();
}

float QuorixLogo::getHeightForWidth (float width) const
{
    if (drawable == nullptr || drawable->getWidth() <= 0)
        return 0.0f;
    return width * (float)drawable->getHeight() / (float)drawable->getWidth();
}

void QuorixLogo::resized()
{
    if (drawable != nullptr && getWidth() > 0 && getHeight() > 0)
        drawable->setTransformToFit (getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
} // namespace quorix
