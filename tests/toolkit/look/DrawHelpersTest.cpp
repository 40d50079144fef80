#include "toolkit/look/DrawHelpers.h"
#include "toolkit/look/DrawHelperLookAndFeel.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;
using quorix::DrawHelpers;

constexpr juce::uint32 background = 0xff404040;
constexpr juce::uint32 red = 0xffff0000;
constexpr juce::uint32 blue = 0xff0000ff;
constexpr juce::uint32 green = 0xff00ff00;

/** Opaque, clearly told apart: red top shade, blue side shades, green outlines. */
DrawHelpers::Style probeStyle()
{
    DrawHelpers::Style style;
    style.background = juce::Colour (background);
    style.topShade = juce::Colour (red);
    style.sideShade = juce::Colour (blue);
    style.outline = juce::Colour (green);
    style.outlineHighlighted = juce::Colour (0xff00ff80);
    style.outlineOn = juce::Colour (0xff80ff00);
    style.cornerRadius = 6.0f;
    style.shadeDepth = 5.0f;
    style.outlineThickness = 1.0f;
    return style;
}

class DrawHelpersTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (DrawHelpersTest, StackKeepsItsLastEntryAndNestedScopesRestoreInOrder)
{
    DrawHelpers helpers (DrawHelpers::getStandardConfiguration());
    helpers.popConfiguration();
    helpers.popConfiguration();
    ASSERT_EQ (helpers.getStackSize(), 1u);
    EXPECT_EQ (helpers.getConfiguration().enabled.outline, juce::Colour (0xff666666));

    helpers.getConfiguration().enabled.background = juce::Colour (0xff000001);
    {
        DrawHelpers::ScopedConfiguration outer (helpers);
        outer.getConfiguration().enabled.background = juce::Colour (0xff000002);
        {
            DrawHelpers::ScopedConfiguration inner (helpers);
            inner.getConfiguration().enabled.background = juce::Colour (0xff000003);
            EXPECT_EQ (helpers.getStyle (true).background, juce::Colour (0xff000003));
        }
        EXPECT_EQ (helpers.getStyle (true).background, juce::Colour (0xff000002));
    }
    EXPECT_EQ (helpers.getStyle (true).background, juce::Colour (0xff000001));
    EXPECT_EQ (helpers.getStackSize(), 1u);
}

TEST_F (DrawHelpersTest, OutlineColourOfEachState)
{
    DrawHelpers::Configuration configuration;
    configuration.enabled = probeStyle();
    configuration.disabled.outline = juce::Colour (0xff000010);
    configuration.disabled.outlineHighlighted = juce::Colour (0xff000020);
    configuration.disabled.outlineOn = juce::Colour (0xff000030);
    const DrawHelpers helpers (configuration);

    struct Case
    {
        bool on, highlighted, enabled;
        juce::uint32 expected;
    };
    for (const auto& c : {Case{false, false, true, green}, Case{false, true, true, 0xff00ff80},
                          Case{true, false, true, 0xff80ff00}, Case{true, true, true, 0xff80ff00}, // on wins
                          Case{false, false, false, 0xff000010}, Case{false, true, false, 0xff000020},
                          Case{true, true, false, 0xff000030}})
        EXPECT_EQ (helpers.getOutlineColour (c.on, c.highlighted, c.enabled), juce::Colour (c.expected))
            << c.on << c.highlighted << c.enabled;
}

/** A 60 x 40 box drawn with the probe style and the given connected edges. */
juce::Image drawProbeBox (int edgeFlags)
{
    DrawHelpers helpers (DrawHelpers::Configuration{probeStyle(), {}});
    return drawImage (60, 40, [&] (juce::Graphics& g)
                      { helpers.drawBox (g, {0.0f, 0.0f, 60.0f, 40.0f}, false, false, true, edgeFlags); });
}

TEST_F (DrawHelpersTest, ConnectedEdgesAreStraightAndUnshaded)
{
    // Probes: a corner pixel (transparent where the corner is rounded), the middle of the
    // top edge two pixels in (red while the top gradient is drawn) and the middle of the left
    // and right edges two pixels in (blue while the side gradients are drawn).
    struct Case
    {
        int edgeFlags;
        bool roundCorners, topShade, sideShades;
    };
    for (const auto& c : {Case{0, true, true, true}, Case{1 | 2, false, true, false}, Case{4 | 8, false, false, true}})
    {
        const auto image = drawProbeBox (c.edgeFlags);
        const auto base = juce::Colour (background);
        for (const auto& corner : {juce::Point<int> (0, 0), juce::Point<int> (59, 0), juce::Point<int> (0, 39), juce::Point<int> (59, 39)})
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha() == 0, c.roundCorners) << c.edgeFlags << " " << corner.toString();

        const auto top = image.getPixelAt (30, 2);
        EXPECT_EQ (top.getRed() > base.getRed() + 40, c.topShade) << c.edgeFlags << " " << top.toDisplayString (true);
        for (const auto x : {2, 57})
        {
            const auto side = image.getPixelAt (x, 20);
            EXPECT_EQ (side.getBlue() > base.getBlue() + 40, c.sideShades) << c.edgeFlags << " x " << x;
            if (!c.sideShades)
            {
                EXPECT_TRUE (near (side, base, 1)) << c.edgeFlags << " x " << x;
            }
        }
        EXPECT_TRUE (near (image.getPixelAt (30, 20), base, 1)) << c.edgeFlags;    // the middle is plain background
        EXPECT_EQ (image.getPixelAt (30, 0), juce::Colour (green)) << c.edgeFlags; // outline half a pixel inside
    }
}

TEST_F (DrawHelpersTest, DisabledBoxTakesEverythingFromTheDisabledStyle)
{
    DrawHelpers::Style disabled;
    disabled.background = juce::Colour (0xff203040);
    disabled.outline = juce::Colour (0xffffff00);
    disabled.outlineOn = juce::Colour (0xffffff00);
    disabled.outlineHighlighted = juce::Colour (0xffffff00);
    disabled.cornerRadius = 0.0f; // square corners, where the enabled style rounds them
    disabled.shadeDepth = 0.0f;
    disabled.outlineThickness = 3.0f;
    DrawHelpers helpers (DrawHelpers::Configuration{probeStyle(), disabled});

    const auto image = drawImage (60, 40, [&] (juce::Graphics& g)
                                  { helpers.drawBox (g, {0.0f, 0.0f, 60.0f, 40.0f}, true, true, false, 0); });
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xffffff00));  // square corner, disabled outline
    EXPECT_EQ (image.getPixelAt (30, 1), juce::Colour (0xffffff00)); // three pixels thick
    EXPECT_EQ (image.getPixelAt (30, 20), juce::Colour (0xff203040));
    EXPECT_EQ (image.getPixelAt (4, 20), juce::Colour (0xff203040)); // no shades
}

TEST_F (DrawHelpersTest, LookAndFeelKeepsTheStackItCopied)
{
    DrawHelpers helpers (DrawHelpers::getStandardConfiguration());
    quorix::DrawHelperLookAndFeel lookAndFeel (helpers);

    helpers.getConfiguration().enabled.background = juce::Colour (red);
    EXPECT_EQ (lookAndFeel.getDrawHelpers().getStyle (true).background, juce::Colour (0x00000000));

    lookAndFeel.getDrawHelpers().getConfiguration().enabled.outline = juce::Colour (blue);
    EXPECT_EQ (helpers.getStyle (true).outline, juce::Colour (0xff666666));
}
} // namespace
