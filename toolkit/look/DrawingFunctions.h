#pragma once

#include "toolkit/look/PanelDrawing.h" // createRoundedRectanglePath

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** Free drawing functions of the toolkit's looks and widgets. They hold no state. Edges are
    juce::Justification flags (1 left, 2 right, 8 top, 16 bottom). Message thread, inside a
    paint call. */

/** A rounded rectangle over area, filled with fill (when visible), shaded along its inner
    top (shadeColour) and sides (shadeColour at half alpha) over shadeDepth pixels (when the
    depth is above 0 and the colour not transparent), and outlined half a pixel inside with
    outlineFill (when outlineThickness is above 0 and outlineFill differs from fill).
    An area of zero or negative width or height draws nothing. */
void drawShadedRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                                 float outlineThickness, juce::FillType fill, juce::FillType outlineFill,
                                 float shadeDepth, juce::Colour shadeColour);

/** Strokes path scaled half a pixel inside its bounds, mitered joints, butt ends. */
void strokePathInside (juce::Graphics& g, juce::Path path, juce::FillType fill, float thickness);

/** The part of shadow's drop shadow of the area around path that falls inside path. */
void drawInnerShadow (juce::Graphics& g, const juce::DropShadow& shadow, juce::Path path);

/** One linear gradient from colour to its transparent version over depth pixels from the
    edge, filling path. An edge other than 1, 2, 8 or 16 gives a gradient of zero length. */
void drawEdgeGradient (juce::Graphics& g, const juce::Path& path, int edge, juce::Colour colour, float depth);

/** The glyph outlines of one line of text (UTF-8) in font, shrunk about the origin to fit
    width and height when shrinkToFit and it is larger, and placed in (x, y, width, height)
    by the justification flags (centred on an axis without a flag; right and bottom win
    over left and top). */
juce::Path createTextPath (const char* utf8Text, juce::Font font, float x, float y, float width, float height,
                           int justificationFlags, bool shrinkToFit);

/** A filled triangle fitted into area (proportions kept, centred), pointing up or down,
    heightRatio its height over its width, scaled by scale about its centre. */
void drawTriangleArrow (juce::Graphics& g, const juce::Rectangle<float>& area, const juce::Colour& colour,
                        float heightRatio, bool pointsDown, float scale);

/** The image's alpha channel filled with the current colour, at its own size halved until
    it fits area, centred in area. Nothing for an area of zero or negative width or height. */
void drawImageFitted (juce::Graphics& g, const juce::Image& image, const juce::Rectangle<int>& area);

/** As drawImageFitted, through a clip to the image's alpha channel under a transform
    (sub-pixel placement). Nothing for an area of zero or negative width or height. */
void drawImageFittedTransformed (juce::Graphics& g, const juce::Image& image, const juce::Rectangle<int>& area);

/** The image's alpha channel filled with the current colour, placed in area. */
void drawImageWithin (juce::Graphics& g, const juce::Image& image, const juce::Rectangle<int>& area,
                      juce::RectanglePlacement placement);
} // namespace quorix
