#pragma once

// What the glyph tests compare: a text drawn as the face's missing-glyph boxes, and how
// many pixels two paintings differ in. Header only, for the tests of every folder.

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace glyph_pixels
{
/** The last code point, a noncharacter that no font has: every face draws its box for it. */
constexpr juce::juce_wchar noFontHasIt = 0x10ffff;

/** The text with each non-ASCII character replaced by the noncharacter: what it looks like
    when no font is found for them, as Roboto draws Japanese when nothing else is asked. */
inline juce::String withMissingGlyphs (const juce::String& text)
{
    juce::String boxed;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        boxed += juce::String::charToString (*p > 0x7f ? noFontHasIt : *p);
    return boxed;
}

/** How many pixels of the area both images share differ by more than tolerance levels in a
    colour channel. */
inline int countChangedPixels (const juce::Image& a, const juce::Image& b, int tolerance = 48)
{
    int changed = 0;
    for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            changed += std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance || std::abs (p.getBlue() - q.getBlue()) > tolerance
                           ? 1
                           : 0;
        }
    return changed;
}
} // namespace glyph_pixels
