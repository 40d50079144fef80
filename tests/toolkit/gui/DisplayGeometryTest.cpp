#include "toolkit/input/ScreenMouseEvent.h"
#include "toolkit/support/RepaintAreaOptimizer.h"

#include <gtest/gtest.h>

namespace
{
class DisplayGeometryGuiTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (DisplayGeometryGuiTest, ConvertsWithTheDensityOfTheDisplayUnderThePoint)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    ASSERT_FALSE (displays.isEmpty());
    const auto& display = displays.getReference (0);
    const auto centre = display.totalArea.getCentre();

    EXPECT_EQ (quorix::getDisplayForPoint (centre.x, centre.y), &display);
    EXPECT_DOUBLE_EQ (quorix::pixelsToMillimetres (100.0, centre.x, centre.y),
                      quorix::pixelsToMillimetresAt (100.0, display.dpi, display.scale));
    EXPECT_EQ (quorix::millimetresToPixels (10.0, centre), quorix::millimetresToPixelsAt (10.0, display.dpi, display.scale));
}

TEST_F (DisplayGeometryGuiTest, APointOffEveryDisplayHasNoDisplay)
{
    const auto far = juce::Point<int> (-1000000, -1000000);
    // JUCE itself answers the nearest display here.
    EXPECT_NE (juce::Desktop::getInstance().getDisplays().getDisplayForPoint (far), nullptr);
    EXPECT_EQ (quorix::getDisplayForPoint (far.x, far.y), nullptr);
    EXPECT_DOUBLE_EQ (quorix::pixelsToMillimetres (300.0, far.x, far.y), 25.4);
}

TEST (ComponentTargetTest, IsVisibleWhileAnyCornerPixelShows)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component window, element, cover;
    window.setBounds (60, 60, 200, 200);
    element.setBounds (10, 10, 20, 20);
    window.addAndMakeVisible (element);
    window.addAndMakeVisible (cover); // in front of the element
    quorix::ComponentTarget target (&element);

    EXPECT_FALSE (target.isVisibleOnScreen()); // not on the desktop yet
    window.addToDesktop (0);
    window.setVisible (true);

    struct Case
    {
        const char* name;
        juce::Rectangle<int> coverBounds;
        bool visible;
    };

    const Case cases[] = {
        {"uncovered", {}, true},
        {"all covered", {0, 0, 100, 100}, false},
        // Only the last column and row of the element show: its far corner pixel is visible.
        {"all but the far edges covered", {0, 0, 29, 29}, true},
        {"all but the right edge covered", {0, 0, 29, 100}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cover.setBounds (c.coverBounds);
        EXPECT_EQ (target.isVisibleOnScreen(), c.visible);
    }

    EXPECT_EQ (target.getLocalBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_EQ (target.localAreaToGlobal ({0, 0, 5, 5}).getPosition(), element.getScreenPosition());
    EXPECT_EQ (target.globalAreaToLocal (target.localAreaToGlobal ({3, 4, 5, 6})), juce::Rectangle<int> (3, 4, 5, 6));
    window.removeFromDesktop();
}
