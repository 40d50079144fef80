#include "toolkit/look/DrawingFunctions.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;

const juce::Colour fillColour (0xff406080);
const juce::Colour shadeColour (0xffff0000);
const juce::Colour outlineColour (0xff00ff00);

class DrawingFunctionsTest : public testing::Test
{
protected:
    static juce::Image shadedBox (float width, float thickness, juce::FillType outline, float depth, juce::Colour shade)
    {
        return drawImage (60, 40, [&] (juce::Graphics& g)
                          { quorix::drawShadedRoundedRectangle (g, {0.0f, 0.0f, width, 40.0f}, 4.0f, thickness, fillColour, outline, depth, shade); });
    }

    /** An opaque white image: drawn tinted, so the tint shows where it lands. */
    static juce::Image opaqueImage (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::white);
        return image;
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (DrawingFunctionsTest, ShadedRoundedRectangleDrawsOnlyWhatIsAskedFor)
{
    EXPECT_TRUE (isBlank (shadedBox (0.0f, 1.0f, outlineColour, 5.0f, shadeColour), {0, 0, 60, 40}));
    EXPECT_TRUE (isBlank (shadedBox (-3.0f, 1.0f, outlineColour, 5.0f, shadeColour), {0, 0, 60, 40}));

    struct Case
    {
        const char* what;
        float depth;
        juce::Colour shade;
        juce::Colour outline;
        bool shaded, outlined;
    };
    for (const auto& c : {Case{"all", 5.0f, shadeColour, outlineColour, true, true},
                          Case{"depth 0", 0.0f, shadeColour, outlineColour, false, true},
                          Case{"transparent shade", 5.0f, shadeColour.withAlpha ((juce::uint8)0), outlineColour, false, true},
                          Case{"outline equals fill", 5.0f, shadeColour, fillColour, true, false}})
    {
        const auto image = shadedBox (60.0f, 3.0f, c.outline, c.depth, c.shade);
        EXPECT_EQ (image.getPixelAt (30, 0) == outlineColour, c.outlined) << c.what;
        const auto top = image.getPixelAt (30, 4); // below the outline, inside the top shade
        EXPECT_EQ (top.getRed() > fillColour.getRed() + 20, c.shaded) << c.what;
        EXPECT_TRUE (near (image.getPixelAt (30, 20), fillColour, 1)) << c.what;
    }
}

TEST_F (DrawingFunctionsTest, TextPathShrinksToItsBoxAndFollowsTheJustification)
{
    quorix::qrxLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const juce::Font font ("Roboto", "Regular", 20.0f);

    const auto natural = quorix::createTextPath ("Loudness", font, 0.0f, 0.0f, 1000.0f, 1000.0f, 9, true).getBounds();
    ASSERT_GT (natural.getWidth(), 40.0f);
    EXPECT_NEAR (natural.getX(), 0.0f, 1e-3f);
    EXPECT_NEAR (natural.getY(), 0.0f, 1e-3f);

    struct Case
    {
        const char* what;
        float x, y, width, height;
        int justification;
        float scale;               // of the natural size
        juce::Point<float> corner; // where the path's top-left corner lands
    };
    const auto w = natural.getWidth();
    const auto h = natural.getHeight();
    for (const auto& c : {Case{"top left", 12.5f, 7.25f, 300.0f, 100.0f, 9, 1.0f, {12.5f, 7.25f}},
                          Case{"bottom right", 10.0f, 20.0f, 300.0f, 100.0f, 18, 1.0f, {310.0f - w, 120.0f - h}},
                          Case{"left and right: right wins", 10.0f, 20.0f, 300.0f, 100.0f, 1 | 2 | 8, 1.0f, {310.0f - w, 20.0f}},
                          Case{"centred", 0.0f, 0.0f, 300.0f, 100.0f, 36, 1.0f, {150.0f - w / 2, 50.0f - h / 2}},
                          Case{"half as wide", 0.0f, 0.0f, w / 2, 100.0f, 9, 0.5f, {0.0f, 0.0f}}})
    {
        const auto b = quorix::createTextPath ("Loudness", font, c.x, c.y, c.width, c.height, c.justification, true).getBounds();
        // Float tolerance: the path is scaled and moved in single precision.
        EXPECT_NEAR (b.getWidth(), w * c.scale, 1e-2f) << c.what;
        EXPECT_NEAR (b.getHeight(), h * c.scale, 1e-2f) << c.what;
        EXPECT_NEAR (b.getX(), c.corner.x, 1e-2f) << c.what;
        EXPECT_NEAR (b.getY(), c.corner.y, 1e-2f) << c.what;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (DrawingFunctionsTest, FittedImageIsHalvedUntilItFitsAndCentred)
{
    const auto icon = opaqueImage (28, 28);
    struct Case
    {
        juce::Rectangle<int> area;
        juce::Rectangle<int> expected;
    };
    for (const auto transformed : {false, true})
        for (const auto& c : {Case{{0, 0, 20, 30}, {3, 8, 14, 14}}, Case{{0, 0, 6, 6}, {2, 2, 3, 3}},
                              Case{{1, 1, 30, 30}, {2, 2, 28, 28}}, Case{{0, 0, 0, 30}, {}},
                              Case{{0, 0, 20, -5}, {}}, Case{{10, 10, -4, -4}, {}}})
        {
            const auto image = drawImage (40, 40, [&] (juce::Graphics& g)
                                          {
                g.setColour (juce::Colours::blue);
                if (transformed)
                    quorix::drawImageFittedTransformed (g, icon, c.area);
                else
                    quorix::drawImageFitted (g, icon, c.area); });
            // Threshold at half alpha: resampling may leave faint edge pixels.
            EXPECT_EQ (paintedBounds (image, 127), c.expected) << c.area.toString() << " transformed " << transformed;
            if (!c.expected.isEmpty())
            {
                EXPECT_EQ (image.getPixelAt (c.expected.getCentreX(), c.expected.getCentreY()), juce::Colours::blue);
            }
        }

    // An invalid image draws nothing.
    const auto image = drawImage (40, 40, [] (juce::Graphics& g)
                                  {
        quorix::drawImageFitted (g, juce::Image(), {0, 0, 20, 20});
        quorix::drawImageFittedTransformed (g, juce::Image(), {0, 0, 20, 20}); });
    EXPECT_TRUE (isBlank (image, image.getBounds()));
}

TEST_F (DrawingFunctionsTest, TriangleArrowPointsTheWayAsked)
{
    for (const auto down : {false, true})
    {
        const auto image = drawImage (40, 40, [&] (juce::Graphics& g)
                                      { quorix::drawTriangleArrow (g, {0.0f, 0.0f, 40.0f, 40.0f}, juce::Colours::red, 0.5f, down, 1.0f); });
        const auto b = paintedBounds (image, 127);
        EXPECT_NEAR (b.getWidth(), 40, 2) << down; // the sharp corners are only partly covered
        EXPECT_NEAR (b.getHeight(), 20, 1) << down;
        // The wide side of the triangle is at the bottom when it points up.
        const auto wideRow = down ? b.getY() + 1 : b.getBottom() - 2;
        const auto tipRow = down ? b.getBottom() - 2 : b.getY() + 1;
        EXPECT_EQ (image.getPixelAt (6, wideRow).getAlpha(), 255) << down;
        EXPECT_EQ (image.getPixelAt (6, tipRow).getAlpha(), 0) << down;
    }
}
} // namespace
