#include "toolkit/look/DrawHelpers.h"

namespace quorix
{
namespace
{
    constexpr int connectedLeft = juce::Button::ConnectedOnLeft;
    constexpr int connectedRight = juce::Button::ConnectedOnRight;
    constexpr int connectedTop = juce::Button::ConnectedOnTop;
    constexpr int connectedBottom = juce::Button::ConnectedOnBottom;

    void fillWithGradient (juce::Graphics& g, const juce::Path& path, juce::Colour colour, juce::Point<float> start,
                           juce::Point<float> end)
    {
        g.setGradientFill (juce::ColourGradient (colour, start, juce::Colours::transparentBlack, end, false));
        g.fillPath (path);
    }
} // namespace

DrawHelpers::ScopedConfiguration::ScopedConfiguration (DrawHelpers& helpersToUse)
    : helpers (&helpersToUse)
{
    helpers->pushConfiguration();
}

DrawHelpers::ScopedConfiguration::~ScopedConfiguration() { helpers->popConfiguration(); }

DrawHelpers::Configuration& DrawHelpers::ScopedConfiguration::getConfiguration() { return helpers->getConfiguration(); }

DrawHelpers::Configuration DrawHelpers::getStandardConfiguration()
{
    Configuration configuration;
    auto& style = configuration.enabled;
    style.background = juce::Colour (0x00000000);
    style.topShade = juce::Colour (0xcc171817);
    style.sideShade = juce::Colour (0x33171817);
    style.outline = juce::Colour (0xff666666);
    style.outlineHighlighted = juce::Colour (0xffa5a5a5);
    style.outlineOn = juce::Colour (0xfff1f1f1);
    style.cornerRadius = 4.0f;
    style.shadeDepth = 5.0f;
    style.outlineThickness = 1.0f;
    return configuration;
}

DrawHelpers::DrawHelpers (const Configuration& configuration) { stack.push_back (configuration); }

void DrawHelpers::pushConfiguration() { stack.push_back (stack.back()); }

void DrawHelpers::popConfiguration()
{
    if (stack.size() > 1)
        stack.pop_back();
}

DrawHelpers::Configuration& DrawHelpers::getConfiguration() { return stack.back(); }

const DrawHelpers::Configuration& DrawHelpers::getConfiguration() const { return stack.back(); }

const DrawHelpers::Style& DrawHelpers::selectStyle (bool isEnabled) const
{
    return isEnabled ? stack.back().enabled : stack.back().disabled;
}

DrawHelpers::Style DrawHelpers::getStyle (bool isEnabled) const { return selectStyle (isEnabled); }

juce::Colour DrawHelpers::getOutlineColour (bool isOn, bool isHighlighted, bool isEnabled) const
{
    const auto& style = selectStyle (isEnabled);
    if (isOn)
        return style.outlineOn;
    return isHighlighted ? style.outlineHighlighted : style.outline;
}

juce::Path DrawHelpers::createBoxPath (const juce::Rectangle<float>& area, int edgeFlags, bool isEnabled) const
{
    const auto has = [edgeFlags] (int flag)
    { return (edgeFlags & flag) != 0; };
    const auto radius = selectStyle (isEnabled).cornerRadius;

    juce::Path path;
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius, radius,
                              !(has (connectedLeft) || has (connectedTop)),
                              !(has (connectedRight) || has (connectedTop)),
                              !(has (connectedLeft) || has (connectedBottom)),
                              !(has (connectedRight) || has (connectedBottom)));
    return path;
}

void DrawHelpers::fillBackground (juce::Graphics& g, const juce::Path& path, bool isEnabled) const
{
    g.setColour (selectStyle (isEnabled).background);
    g.fillPath (path);
}

void DrawHelpers::drawShading (juce::Graphics& g, const juce::Path& path, bool isEnabled) const
{
    for (const auto edge : {juce::Justification::top, juce::Justification::left, juce::Justification::right})
        drawEdgeShade (g, path, edge, isEnabled);
}

void DrawHelpers::drawEdgeShade (juce::Graphics& g, const juce::Path& path, int edge, bool isEnabled) const
{
    const auto& style = selectStyle (isEnabled);
    const auto b = path.getBounds();
    const auto depth = style.shadeDepth;

    // The gradients start at 0, not at the path's origin: boxes are drawn at their component's origin.
    switch (edge)
    {
        case juce::Justification::top:
            fillWithGradient (g, path, style.topShade, {0.0f, 0.0f}, {0.0f, b.getY() + depth});
            break;
        case juce::Justification::left:
            fillWithGradient (g, path, style.sideShade, {0.0f, 0.0f}, {b.getX() + depth, 0.0f});
            break;
        case juce::Justification::right:
            fillWithGradient (g, path, style.sideShade, {b.getWidth(), 0.0f}, {b.getWidth() - depth, 0.0f});
            break;
        case juce::Justification::bottom:
            fillWithGradient (g, path, style.topShade, {0.0f, b.getHeight()}, {0.0f, b.getHeight() - depth});
            break;
        default:
            fillWithGradient (g, path, style.topShade, {0.0f, 0.0f}, {0.0f, 0.0f});
            break;
    }
}

void DrawHelpers::drawOutline (juce::Graphics& g, bool isOn, bool isHighlighted, bool isEnabled, juce::Path path)
{
    const auto b = path.getBounds();
    path.scaleToFit (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                     juce::jmax (b.getHeight() - 1.0f, 0.0f), false);
    g.setColour (getOutlineColour (isOn, isHighlighted, isEnabled));
    g.strokePath (path, juce::PathStrokeType (selectStyle (isEnabled).outlineThickness, juce::PathStrokeType::mitered,
                                              juce::PathStrokeType::butt));
}

void DrawHelpers::drawBox (juce::Graphics& g, const juce::Rectangle<float>& area, bool isOn, bool isHighlighted,
                           bool isEnabled, int edgeFlags)
{
    const auto path = createBoxPath (area, edgeFlags, isEnabled);
    fillBackground (g, path, isEnabled);

    if ((edgeFlags & connectedTop) == 0)
        drawEdgeShade (g, path, juce::Justification::top, isEnabled);
    if ((edgeFlags & connectedLeft) == 0)
        drawEdgeShade (g, path, juce::Justification::left, isEnabled);
    if ((edgeFlags & connectedRight) == 0)
        drawEdgeShade (g, path, juce::Justification::right, isEnabled);

    drawOutline (g, isOn, isHighlighted, isEnabled, path);
}

void DrawHelpers::drawBox (juce::Graphics& g, const juce::Rectangle<float>& area, bool isOn, bool isHighlighted,
                           int edgeFlags)
{
    drawBox (g, area, isOn, isHighlighted, true, edgeFlags);
}
} // namespace quorix
