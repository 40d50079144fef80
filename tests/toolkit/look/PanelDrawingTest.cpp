#include "toolkit/look/PanelDrawing.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;

class PanelDrawingTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

struct OutlineCase
{
    bool down, highlighted;
    juce::uint32 expected;
};

class ControlOutlineColourTest : public PanelDrawingTest, public testing::WithParamInterface<OutlineCase>
{
};

TEST_P (ControlOutlineColourTest, DownWinsOverHighlighted)
{
    const auto c = GetParam();
    EXPECT_EQ (quorix::getControlOutlineColour (c.down, c.highlighted), juce::Colour (c.expected));

    // The outline drawn around a control has that colour in the middle of its left edge.
    juce::Component control;
    control.setSize (40, 20);
    const auto image = drawImage (40, 20, [&] (juce::Graphics& g)
                                  { quorix::drawControlOutline (g, control, c.highlighted, c.down); });
    EXPECT_TRUE (near (image.getPixelAt (0, 10), juce::Colour (c.expected), 2)) << image.getPixelAt (0, 10).toString();
    EXPECT_TRUE (isBlank (image, {2, 2, 36, 16})); // nothing inside the frame
}

INSTANTIATE_TEST_SUITE_P (States, ControlOutlineColourTest,
                          testing::Values (OutlineCase{false, false, 0xff666666},
                                           OutlineCase{false, true, 0xffa5a5a5},
                                           OutlineCase{true, false, 0xfff1f1f1},
                                           OutlineCase{true, true, 0xfff1f1f1}));

TEST_F (PanelDrawingTest, PanelFillsGreyWithALighterTopAndDarkerBottomOutline)
{
    const auto image = drawImage (100, 60, [] (juce::Graphics& g)
                                  {
        quorix::fillPanelBackground (g, 100, 60);
        quorix::drawPanelOutline (g, 100, 60); });

    EXPECT_EQ (image.getPixelAt (50, 30), juce::Colour (0xff333333));
    // The hairline (0.5 wide, 0.5 in) half-covers the edge pixel: it blends its colour with
    // the fill, so the top edge is lighter than the fill and the bottom edge darker.
    const auto top = image.getPixelAt (50, 0);
    const auto bottom = image.getPixelAt (50, 59);
    EXPECT_GT (top.getRed(), 0x33);
    EXPECT_LT (bottom.getRed(), 0x33);

    // Stroked alone, the outline shows its gradient ends: 0xff808080 at the top, 0xff1a1a1a at the bottom.
    const auto strokedOutline = drawImage (100, 60, [] (juce::Graphics& g)
                                           { quorix::drawPanelOutline (g, 100, 60); });
    // Only partly covered edge pixels exist, so compare the unpremultiplied colour channels;
    // the gradient moves by less than 1/60 of its range within the top and bottom rows.
    EXPECT_TRUE (near (strokedOutline.getPixelAt (50, 0).withAlpha ((juce::uint8)255), juce::Colour (0xff808080), 4));
    EXPECT_TRUE (near (strokedOutline.getPixelAt (50, 59).withAlpha ((juce::uint8)255), juce::Colour (0xff1a1a1a), 4));

    // Rounded corners (corner size 6) leave the very corner pixel empty.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (PanelDrawingTest, EmptyPanelDrawsNothing)
{
    const auto image = drawImage (10, 10, [] (juce::Graphics& g)
                                  {
        quorix::fillPanelBackground (g, 0, 0);
        quorix::drawPanelOutline (g, 0, 0); });
    EXPECT_TRUE (isBlank (image, image.getBounds()));
}

TEST_F (PanelDrawingTest, ShadingDarkensTopAndSidesButNotTheMiddleOrBottom)
{
    const auto image = drawImage (60, 30, [] (juce::Graphics& g)
                                  { quorix::drawControlShading (g, {0, 0, 60, 30}, 4.0f); });
    EXPECT_GT (image.getPixelAt (30, 1).getAlpha(), 0x40); // top shade starts at alpha 0x99
    EXPECT_GT (image.getPixelAt (59, 15).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (0, 15).getAlpha(), 0);
    EXPECT_TRUE (isBlank (image, {5, 8, 50, 22})); // inside and along the bottom: untouched
}

TEST_F (PanelDrawingTest, HalfSizeImageBounds)
{
    EXPECT_EQ (quorix::getHalfSizeImageBounds (juce::Image (juce::Image::ARGB, 30, 11, true)),
               juce::Rectangle<float> (0, 0, 15, 5.5f));
    EXPECT_TRUE (quorix::getHalfSizeImageBounds ({}).isEmpty());
}

struct TintCase
{
    juce::uint8 tintAlpha;
    bool showsImages;
    bool showsTint;
};

class ThreePartImageTest : public PanelDrawingTest, public testing::WithParamInterface<TintCase>
{
protected:
    static juce::Image solid (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), colour);
        return image;
    }
};

TEST_P (ThreePartImageTest, CapsKeepTheirScaledWidthAndTheMiddleStretches)
{
    const auto c = GetParam();
    const auto left = solid (20, 40, juce::Colours::red);
    const auto middle = solid (4, 40, juce::Colours::lime);
    const auto right = solid (20, 40, juce::Colours::blue);
    const auto tint = juce::Colours::white.withAlpha (c.tintAlpha);

    const auto image = drawImage (120, 20, [&] (juce::Graphics& g)
                                  { quorix::drawThreePartImage (g, left, middle, right, 0.5f, tint, {10, 0, 100, 20}); });

    EXPECT_TRUE (isBlank (image, {0, 0, 10, 20}));
    EXPECT_TRUE (isBlank (image, {110, 0, 10, 20}));

    // Probe each part a pixel or two away from the resampled seams at x 20 and 100.
    struct Probe
    {
        int x;
        juce::Colour imageColour;
    };
    for (const auto& probe : {Probe{11, juce::Colours::red}, Probe{18, juce::Colours::red},
                              Probe{22, juce::Colours::lime}, Probe{60, juce::Colours::lime},
                              Probe{98, juce::Colours::lime}, Probe{102, juce::Colours::blue},
                              Probe{108, juce::Colours::blue}})
    {
        const auto pixel = image.getPixelAt (probe.x, 10);
        EXPECT_EQ (pixel.getAlpha(), 255) << probe.x;
        if (c.showsImages && !c.showsTint)
            EXPECT_EQ (pixel, probe.imageColour) << probe.x;
        else if (c.showsTint && !c.showsImages)
            EXPECT_EQ (pixel, juce::Colours::white) << probe.x;
        else // the tint blended over the image: neither alone
            EXPECT_TRUE (pixel != juce::Colours::white && pixel != probe.imageColour) << probe.x;
    }
}

INSTANTIATE_TEST_SUITE_P (Tints, ThreePartImageTest,
                          testing::Values (TintCase{0, true, false}, TintCase{255, false, true},
                                           TintCase{128, true, true}));
} // namespace
