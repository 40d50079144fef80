#include "toolkit/look/PanelDrawing.h"

namespace quorix
{
namespace
{
    constexpr float panelCornerSize = 6.0f;
    constexpr float controlCornerSize = 4.0f;

    /** An open four-point line with rounded corners, closed into a shape. */
    juce::Path roundedPolyline (std::initializer_list<juce::Point<float>> points, float cornerSize)
    {
        juce::Path line;
        auto it = points.begin();
        line.startNewSubPath (*it);
        for (++it; it != points.end(); ++it)
            line.lineTo (*it);

        auto shape = line.createPathWithRoundedCorners (cornerSize);
        shape.closeSubPath();
        return shape;
    }

    void drawStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> target, bool alphaOnly)
    {
        if (!image.isValid())
            return;

        const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                   .getTransformToFit (image.getBounds().toFloat(), target);
        g.drawImageTransformed (image, transform, alphaOnly);
    }
} // namespace

void fillPanelBackground (juce::Graphics& g, int width, int height)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (PanelColours::panelTop), 0.0f, 0.0f,
                                             juce::Colour (PanelColours::panelBottom), 0.0f, (float)height, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, panelCornerSize);
}

void drawPanelOutline (juce::Graphics& g, int width, int height)
{
    const auto top = juce::Colour (PanelColours::panelTop).withBrightness (0.5f);
    const auto bottom = juce::Colour (PanelColours::panelBottom).withBrightness (0.1f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float)height, false));

    juce::Path outline;
    outline.addRoundedRectangle (0.5f, 0.5f, (float)juce::jmax (0, width - 1), (float)juce::jmax (0, height - 1),
                                 panelCornerSize);
    g.strokePath (outline, juce::PathStrokeType (0.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void drawPanelFrame (juce::Graphics& g, const juce::Component& component)
{
    fillPanelBackground (g, component.getWidth(), component.getHeight());
    drawPanelOutline (g, component.getWidth(), component.getHeight());
}

juce::Path createPanelPath (float x, float y, float width, float height)
{
    juce::Path path;
    path.addRoundedRectangle (x, y, width, height, panelCornerSize, panelCornerSize, true, true, true, true);
    return path;
}

juce::Path createRoundedRectanglePath (juce::Rectangle<float> area, float cornerSize)
{
    juce::Path path;
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), cornerSize, cornerSize,
                              true, true, true, true);
    return path;
}

juce::Colour getControlOutlineColour (bool down, bool highlighted)
{
    if (down)
        return juce::Colour (PanelColours::outlineDown);
    if (highlighted)
        return juce::Colour (PanelColours::outlineHighlighted);
    return juce::Colour (PanelColours::outlineNormal);
}

void drawControlOutline (juce::Graphics& g, const juce::Component& component, bool highlighted, bool down)
{
    juce::Path outline;
    outline.addRoundedRectangle (0.5f, 0.5f, (float)juce::jmax (0, component.getWidth() - 1),
                                 (float)juce::jmax (0, component.getHeight() - 1), controlCornerSize);
    g.setColour (getControlOutlineColour (down, highlighted));
    g.strokePath (outline, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawControlShading (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto x = area.getX() + 0.5f;
    const auto y = area.getY() + 0.5f;
    const auto w = juce::jmax (0.0f, area.getWidth() - 1.0f);
    const auto h = juce::jmax (0.0f, area.getHeight() - 1.0f);
    const auto shade = juce::Colour (PanelColours::shade);
    const auto clear = juce::Colours::transparentBlack;

    g.setGradientFill (juce::ColourGradient (shade.withAlpha ((juce::uint8)0x99), x, y, clear, x, y + 5.0f, false));
    g.fillPath (roundedPolyline ({{x, y + 5.0f}, {x, y}, {x + w, y}, {x + w, y + 5.0f}}, cornerSize));

    const auto rightInner = x + w - 3.0f;
    const auto bottom = y + 1.0f + (h - 2.0f);
    g.setGradientFill (juce::ColourGradient (clear, rightInner, 0.0f, shade.withAlpha ((juce::uint8)0x33), x + w, 0.0f, false));
    g.fillPath (roundedPolyline (
        {{rightInner, y + 1.0f}, {rightInner, bottom}, {x + w, bottom}, {x + w, y + 1.0f}}, cornerSize));

    g.setGradientFill (juce::ColourGradient (clear, x + 3.0f, 0.0f, shade.withAlpha ((juce::uint8)0x33), x, 0.0f, false));
    g.fillPath (roundedPolyline ({{x, y + 1.0f}, {x, bottom}, {x + 3.0f, bottom}, {x + 3.0f, y + 1.0f}}, cornerSize));
}

juce::Rectangle<float> getHalfSizeImageBounds (const juce::Image& image)
{
    if (!image.isValid())
        return {};
    return {0.0f, 0.0f, (float)image.getWidth() * 0.5f, (float)image.getHeight() * 0.5f};
}

void drawThreePartImage (juce::Graphics& g, juce::Image left, juce::Image middle, juce::Image right, float scale,
                         juce::Colour tint, juce::Rectangle<float> area)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto leftWidth = left.isValid() ? (float)left.getWidth() * scale : 0.0f;
    const auto rightWidth = right.isValid() ? (float)right.getWidth() * scale : 0.0f;
    const auto height = juce::jmax (0.0f, area.getHeight());

    const juce::Rectangle<float> leftArea (area.getX(), area.getY(), leftWidth, height);
    const juce::Rectangle<float> rightArea (area.getRight() - rightWidth, area.getY(), rightWidth, height);
    const juce::Rectangle<float> middleArea (
        area.getX() + leftWidth, area.getY(),
        juce::jmax (0.0f, juce::jmax (0.0f, area.getRight() - area.getX() - leftWidth) - rightWidth), height);

    if (tint.getAlpha() < 255)
    {
        g.setOpacity (1.0f);
        drawStretched (g, left, leftArea, false);
        drawStretched (g, middle, middleArea, false);
        drawStretched (g, right, rightArea, false);
    }

    if (tint.getAlpha() > 0)
    {
        g.setColour (tint);
        drawStretched (g, left, leftArea, true);
        drawStretched (g, middle, middleArea, true);
        drawStretched (g, right, rightArea, true);
    }
}
} // namespace quorix
