#include "toolkit/components/SvgButtonImages.h"

#include "toolkit/components/ComponentPath.h"

namespace quorix
{
namespace
{
    std::unique_ptr<juce::Drawable> buildImage (juce::Component& button, const char* svg, int colourId,
                                                const juce::DropShadow& shadow)
    {
        if (svg == nullptr)
            return {};

        const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (svg));
        if (xml == nullptr)
            return {}; // not a document: no image rather than a crash

        auto drawable = juce::Drawable::createFromSVG (*xml);
        if (drawable == nullptr)
            return {};

        if (colourId >= 0)
            recolourDrawable (*drawable, button.findColour (colourId, true));
        addPathShadows (*drawable, shadow);
        return drawable;
    }
} // namespace

SvgButtonOptions::SvgButtonOptions (juce::String nameToUse, const char* normal, int normalColour,
                                    juce::DropShadow shadowToUse)
    : SvgButtonOptions (std::move (nameToUse), normal, nullptr, false, normalColour, -1, std::move (shadowToUse),
                        juce::Justification::centred)
{
}

SvgButtonOptions::SvgButtonOptions (juce::String nameToUse, const char* normal, const char* second, bool secondIsHover,
                                    int normalColour, int secondColour, juce::DropShadow shadowToUse,
                                    int justificationToUse)
    : SvgButtonImageSources{normal, second, secondIsHover, normalColour, secondColour, std::move (shadowToUse)}
    , name (std::move (nameToUse))
    , justification (justificationToUse)
{
}

void setSvgButtonImages (juce::DrawableButton& button, const SvgButtonImageSources& sources)
{
    const auto normal = buildImage (button, sources.normalSvg, sources.normalColourId, sources.shadow);
    const auto second = buildImage (button, sources.secondSvg, sources.secondColourId, sources.shadow);

    if (second == nullptr)
        button.setImages (normal.get());
    else if (sources.secondIsHoverImage)
        button.setImages (normal.get(), second.get(), second.get());
    else
        button.setImages (normal.get(), nullptr, nullptr, nullptr, second.get());
}

juce::Rectangle<float> placeSvgButtonImage (juce::Rectangle<float> area, int edgeIndent, int buttonWidth,
                                            int buttonHeight, int justification)
{
    const auto e = (float)edgeIndent;
    const auto aw = (float)juce::jmax (buttonWidth - 2 * edgeIndent, 0);
    const auto ah = (float)juce::jmax (buttonHeight - 2 * edgeIndent, 0);
    const auto left = e - area.getX();
    const auto right = e + aw - area.getRight();
    const auto top = e - area.getY();
    const auto bottom = e + ah - area.getBottom();
    const auto middleX = e + aw / 2.0f - area.getCentreX();
    const auto middleY = e + ah / 2.0f - area.getCentreY();
    const auto whole = [] (float v)
    { return std::trunc (v); };

    switch (justification)
    {
        case juce::Justification::topLeft:
            return area.translated (left, top);
        case juce::Justification::topRight:
            return area.translated (right, top);
        case juce::Justification::bottomLeft:
            return area.translated (left, bottom);
        case juce::Justification::bottomRight:
            return area.translated (right, bottom);
        case juce::Justification::centredLeft:
            return area.translated (whole (left), whole (middleY));
        case juce::Justification::centredRight:
            return area.translated (whole (right), whole (middleY));
        case juce::Justification::centred:
            return area.translated (whole (middleX), whole (middleY));
        default:
            return area;
    }
}
} // namespace quorix
