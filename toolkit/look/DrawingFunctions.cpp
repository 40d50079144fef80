#include "toolkit/look/DrawingFunctions.h"

namespace quorix
{
namespace
{
    bool isVisible (const juce::FillType& fill)
    {
        return fill.isGradient() || fill.isTiledImage() || fill.colour.getAlpha() != 0;
    }

    void fillGradient (juce::Graphics& g, const juce::Path& path, juce::Colour colour, juce::Point<float> start,
                       juce::Point<float> end)
    {
        g.setGradientFill (juce::ColourGradient (colour, start, colour.withAlpha ((juce::uint8)0), end, false));
        g.fillPath (path);
    }

    juce::Path insetByHalfPixel (juce::Path path)
    {
        const auto b = path.getBounds();
        path.scaleToFit (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                         juce::jmax (b.getHeight() - 1.0f, 0.0f), false);
        return path;
    }

    juce::PathStrokeType strokeType (float thickness)
    {
        return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    }

    /** The image's size halved until it fits area; empty for an invalid image. */
    juce::Rectangle<int> fittedImageSize (const juce::Image& image, const juce::Rectangle<int>& area)
    {
        auto r = image.isValid() ? image.getBounds() : juce::Rectangle<int>();
        while (r.getX() < 0 || r.getY() < 0 || area.getWidth() < r.getRight() || area.getHeight() < r.getBottom())
            r = {r.getX() / 2, r.getY() / 2, r.getWidth() / 2, r.getHeight() / 2};
        return r;
    }

    juce::Rectangle<int> centredIn (const juce::Rectangle<int>& area, juce::Rectangle<int> r)
    {
        return {area.getX() + area.getWidth() / 2 - r.getWidth() / 2,
                area.getY() + area.getHeight() / 2 - r.getHeight() / 2, r.getWidth(), r.getHeight()};
    }
} // namespace

void drawShadedRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                                 float outlineThickness, juce::FillType fill, juce::FillType outlineFill,
                                 float shadeDepth, juce::Colour shadeColour)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const auto path = createRoundedRectanglePath (area, cornerSize);

    if (isVisible (fill))
    {
        g.setFillType (fill);
        g.fillPath (path);
    }

    const auto b = path.getBounds();
    if (shadeDepth > 0.0f && shadeColour.getAlpha() != 0)
    {
        const auto side = shadeColour.withAlpha ((juce::uint8)juce::jmin (255, juce::roundToInt (shadeColour.getAlpha() * 0.5f)));
        fillGradient (g, path, shadeColour, {0.0f, 0.0f}, {0.0f, b.getY() + shadeDepth});
        fillGradient (g, path, side, {0.0f, 0.0f}, {b.getX() + shadeDepth, 0.0f});
        fillGradient (g, path, side, {b.getWidth(), 0.0f}, {b.getWidth() - shadeDepth, 0.0f});
    }

    if (outlineThickness > 0.0f && outlineFill != fill)
    {
        g.setFillType (outlineFill);
        g.strokePath (insetByHalfPixel (path), strokeType (outlineThickness));
    }
}

void strokePathInside (juce::Graphics& g, juce::Path path, juce::FillType fill, float thickness)
{
    g.setFillType (fill);
    g.strokePath (insetByHalfPixel (std::move (path)), strokeType (thickness));
}

void drawInnerShadow (juce::Graphics& g, const juce::DropShadow& shadow, juce::Path path)
{
    juce::Graphics::ScopedSaveState state (g);
    const auto b = path.getBounds();
    auto outer = path;
    outer.addRectangle (b.getX() - 10.0f, b.getY() - 10.0f, juce::jmax (b.getWidth() + 20.0f, 0.0f),
                        juce::jmax (b.getHeight() + 20.0f, 0.0f));
    outer.setUsingNonZeroWinding (false);
    g.reduceClipRegion (path);
    shadow.drawForPath (g, outer);
}

void drawEdgeGradient (juce::Graphics& g, const juce::Path& path, int edge, juce::Colour colour, float depth)
{
    const auto b = path.getBounds();
    juce::Point<float> start, end;
    switch (edge)
    {
        case juce::Justification::left:
            end = {b.getX() + depth, 0.0f};
            break;
        case juce::Justification::right:
            start = {b.getWidth(), 0.0f};
            end = {b.getWidth() - depth, 0.0f};
            break;
        case juce::Justification::top:
            end = {0.0f, b.getY() + depth};
            break;
        case juce::Justification::bottom:
            start = {0.0f, b.getHeight()};
            end = {0.0f, b.getHeight() - depth};
            break;
        default:
            break;
    }
    fillGradient (g, path, colour, start, end);
}

juce::Path createTextPath (const char* utf8Text, juce::Font font, float x, float y, float width, float height,
                           int justificationFlags, bool shrinkToFit)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, juce::String::fromUTF8 (utf8Text != nullptr ? utf8Text : ""), 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);

    if (shrinkToFit)
    {
        const auto b = path.getBounds();
        const auto ratio = juce::jmax (b.getHeight() / height, b.getWidth() / width);
        if (ratio > 1.0f)
            path.applyTransform (juce::AffineTransform::scale (1.0f / ratio));
    }

    const auto b = path.getBounds();
    auto tx = x + width / 2.0f - (b.getX() + b.getWidth() / 2.0f);
    if ((justificationFlags & juce::Justification::left) != 0)
        tx = x - b.getX();
    if ((justificationFlags & juce::Justification::right) != 0)
        tx = x + width - b.getRight();

    auto ty = y + height / 2.0f - (b.getY() + b.getHeight() / 2.0f);
    if ((justificationFlags & juce::Justification::top) != 0)
        ty = y - b.getY();
    if ((justificationFlags & juce::Justification::bottom) != 0)
        ty = y + height - b.getBottom();

    path.applyTransform (juce::AffineTransform::translation (tx, ty));
    return path;
}

void drawTriangleArrow (juce::Graphics& g, const juce::Rectangle<float>& area, const juce::Colour& colour,
                        float heightRatio, bool pointsDown, float scale)
{
    g.setColour (colour);
    juce::Path arrow;
    arrow.startNewSubPath (0.5f, 0.0f);
    arrow.lineTo (0.0f, heightRatio);
    arrow.lineTo (1.0f, heightRatio);
    arrow.closeSubPath();

    if (pointsDown)
        arrow.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f));

    if (!area.isEmpty() && !arrow.getBounds().isEmpty())
        arrow.applyTransform (arrow.getTransformToScaleToFit (area, true, juce::Justification::centred));

    const auto centre = arrow.getBounds().getCentre();
    arrow.applyTransform (juce::AffineTransform::scale (scale, scale, centre.x, centre.y));
    g.fillPath (arrow);
}

void drawImageFitted (juce::Graphics& g, const juce::Image& image, const juce::Rectangle<int>& area)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return; // nothing fits; halving would never end for a negative size

    const auto r = fittedImageSize (image, area);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto target = centredIn (area, r);
    g.drawImageWithin (image, target.getX(), target.getY(), target.getWidth(), target.getHeight(),
                       juce::RectanglePlacement::centred, true);
}

void drawImageFittedTransformed (juce::Graphics& g, const juce::Image& image, const juce::Rectangle<int>& area)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const auto r = fittedImageSize (image, area);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (!image.isValid())
        return;

    const auto target = centredIn (area, r).toFloat();
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .getTransformToFit (image.getBounds().toFloat(), target);
    if (g.getClipBounds().isEmpty())
        return;

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (image, transform);
    g.fillAll();
}

void drawImageWithin (juce::Graphics& g, const juce::Image& image, const juce::Rectangle<int>& area,
                      juce::RectanglePlacement placement)
{
    g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), placement, true);
}
} // namespace quorix
