#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** The toolkit's panel and control colours (ARGB). */
namespace PanelColours
{
    constexpr juce::uint32 panelTop = 0xff333333;
    constexpr juce::uint32 panelBottom = 0xff333333;
    constexpr juce::uint32 shade = 0xff171817;
    constexpr juce::uint32 outlineNormal = 0xff666666;
    constexpr juce::uint32 outlineHighlighted = 0xffa5a5a5;
    constexpr juce::uint32 outlineDown = 0xfff1f1f1;
} // namespace PanelColours

/** Fills the rounded rectangle (0, 0, width, height), corner size 6, with the panel's
    vertical gradient. Thread: message thread, inside a paint call (as all drawing here). */
void fillPanelBackground (juce::Graphics& g, int width, int height);

/** Strokes the panel's hairline outline (0.5 pixel inside, corner size 6, thickness 0.5)
    with a gradient from 0xff808080 at the top to 0xff1a1a1a at the bottom. */
void drawPanelOutline (juce::Graphics& g, int width, int height);

/** fillPanelBackground then drawPanelOutline over the component's size. */
void drawPanelFrame (juce::Graphics& g, const juce::Component& component);

/** A rounded rectangle with corner size 6, all corners curved. */
juce::Path createPanelPath (float x, float y, float width, float height);

/** A rounded rectangle over area with the given corner size, all corners curved. */
juce::Path createRoundedRectanglePath (juce::Rectangle<float> area, float cornerSize);

/** The control outline colour: down wins over highlighted, else the normal outline. */
juce::Colour getControlOutlineColour (bool down, bool highlighted);

/** Strokes the one-pixel control outline (corner size 4) in the colour for the state. */
void drawControlOutline (juce::Graphics& g, const juce::Component& component, bool highlighted, bool down);

/** Fills the soft shade along the inside of the top, right and left edges of area;
    the bottom edge and the inside stay untouched. */
void drawControlShading (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** (0, 0, width / 2, height / 2) of a double-resolution image; all zero when invalid. */
juce::Rectangle<float> getHalfSizeImageBounds (const juce::Image& image);

/** Draws three images side by side over area: left and right caps of their width times
    scale, the middle stretched between them. A tint with alpha 0 draws the images only,
    alpha 255 only their silhouettes in the tint, anything between both. Invalid images
    are skipped. */
void drawThreePartImage (juce::Graphics& g, juce::Image left, juce::Image middle, juce::Image right, float scale,
                         juce::Colour tint, juce::Rectangle<float> area);
} // namespace quorix
