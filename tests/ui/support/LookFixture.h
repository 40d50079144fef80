#pragma once

#include "support/GlyphPixels.h"
#include "ui/look/SonorellLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ui_test
{
/** One product look-and-feel for a whole test suite (building it decodes all the artwork and
    creates four typefaces), installed as JUCE's default with the typeface cache cleared, as
    the main window does: JUCE resolves every font through the default look-and-feel and
    keeps the answer in that cache. */
class LookFixture : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<sonorell::SonorellLookAndFeel>();
    }

    static void TearDownTestSuite()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        lookAndFeel.reset();
        juceInitialiser.reset();
    }

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        juce::Typeface::clearTypefaceCache();
    }

    static sonorell::SonorellLookAndFeel& look() { return *lookAndFeel; }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    static inline std::unique_ptr<sonorell::SonorellLookAndFeel> lookAndFeel;
};

/** A transparent software image of the given size, painted by draw. */
inline juce::Image drawImage (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** Channel difference at most tolerance (alpha included). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** True when every pixel of area is fully transparent. */
inline bool isBlank (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

/** True when every pixel of area in a equals the pixel in b within tolerance. */
inline bool sameRegion (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 0)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!near (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                return false;
    return true;
}

/** How many pixels of the two images differ by more than tolerance in a channel of their
    premultiplied colour (alpha included), over the part both images cover. */
inline int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance = 48)
{
    int different = 0;
    for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
        {
            const auto p = a.getPixelAt (x, y).getPixelARGB(), q = b.getPixelAt (x, y).getPixelARGB();
            different += std::abs (p.getAlpha() - q.getAlpha()) > tolerance || std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance || std::abs (p.getBlue() - q.getBlue()) > tolerance ? 1 : 0;
        }
    return different;
}

using glyph_pixels::withMissingGlyphs;

/** The number of non-ASCII characters of the text. */
inline int countNonAscii (const juce::String& text)
{
    int count = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        count += *p > 0x7f ? 1 : 0;
    return count;
}

/** The smallest rectangle of area holding every pixel whose alpha is above threshold. */
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, int threshold = 0)
{
    juce::Rectangle<int> bounds;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > threshold)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                bounds = any ? bounds.getUnion (pixel) : pixel;
                any = true;
            }
    return bounds;
}
} // namespace ui_test
