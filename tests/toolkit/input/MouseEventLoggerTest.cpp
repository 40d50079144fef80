#include "toolkit/input/MouseEventLogger.h"
#include "toolkit/input/ScreenMouseEvent.h"

#include "MouseEventFactory.h"

#include <gtest/gtest.h>

#include <functional>

using quorix::test::EventSpec;
using quorix::test::makeEvent;

namespace
{
class RecordingLogger : public quorix::MouseEventLogger
{
public:
    void log (const juce::String& line) override { lines.add (line); }
    juce::StringArray lines;
};

class MouseEventLoggerTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component component;
};

constexpr juce::int64 t0 = 1700000000000; // any plausible epoch time in ms

struct LineCase
{
    const char* name;
    juce::int64 timeMs;
    juce::int64 downTimeMs;
    bool dragged;
    int modifierFlags;
    std::function<void (quorix::MouseEventLogger&, const juce::MouseEvent&)> log;
    const char* expectedAfterTime;
};
} // namespace

TEST_F (MouseEventLoggerTest, WritesOneLinePerEventInTheDocumentedForm)
{
    juce::MouseWheelDetails wheelWithFlags{0.5f, -2.25f, true, true, true};
    juce::MouseWheelDetails plainWheel{1.0f, 0.0f, false, false, false};

    const LineCase cases[] = {
        {"plain press", t0, t0, false, 16, [] (auto& l, auto& e)
         { l.logMouseDown (e); },
         "mouse[0] down ; pos (10, 20); mods 16; clicked;  pressed 0 ms;"},
        {"drag 250 ms into the press", t0 + 250, t0, true, 16, [] (auto& l, auto& e)
         { l.logMouseDrag (e); },
         "mouse[0] drag ; pos (10, 20); mods 16; dragged;  pressed 250 ms;"},
        {"down time of 0", t0, 0, false, 0, [] (auto& l, auto& e)
         { l.logMouseUp (e); },
         "mouse[0] up   ; pos (10, 20); mods 0; clicked;  pressed 0 ms;"},
        {"event before its down time", t0 - 40, t0, false, 0, [] (auto& l, auto& e)
         { l.logMouseUp (e); },
         "mouse[0] up   ; pos (10, 20); mods 0; clicked;  pressed 0 ms;"},
        {"double click", t0, t0, false, 17, [] (auto& l, auto& e)
         { l.logDoubleClick (e); },
         "mouse[0] doubleclick; pos (10, 20); mods 17; clicked;  pressed 0 ms;"},
        {"wheel with every flag", t0, t0, false, 0, [&] (auto& l, auto& e)
         { l.logMouseWheel (e, wheelWithFlags); },
         "mouse[0] wheel; pos (10, 20); mods 0; clicked;  pressed 0 ms; delta (0.5, -2.25); inertial; reversed; smooth;"},
        {"wheel without flags", t0, t0, false, 0, [&] (auto& l, auto& e)
         { l.logMouseWheel (e, plainWheel); },
         "mouse[0] wheel; pos (10, 20); mods 0; clicked;  pressed 0 ms; delta (1, 0);"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingLogger logger;
        const auto e = makeEvent (EventSpec{juce::Desktop::getInstance().getMainMouseSource(), &component, {10.0f, 20.0f}, c.timeMs, {10.0f, 20.0f}, c.downTimeMs, 1, c.dragged, c.modifierFlags});
        c.log (logger, e);

        ASSERT_EQ (logger.lines.size(), 1);
        EXPECT_EQ (logger.lines[0], juce::String (c.timeMs) + " " + c.expectedAfterTime);
    }
}

TEST_F (MouseEventLoggerTest, CopyWithClickCountChangesOnlyTheCount)
{
    const auto original = makeEvent (EventSpec{juce::Desktop::getInstance().getMainMouseSource(), &component, {12.5f, 7.25f}, t0 + 80, {3.0f, 6.0f}, t0, 1, true, 16});
    const auto copy = quorix::copyWithClickCount (original, 3);

    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getNumberOfClicks(), 3);
    EXPECT_EQ (copy->position, original.position);
    EXPECT_EQ (copy->mods, original.mods);
    EXPECT_EQ (copy->eventTime, original.eventTime);
    EXPECT_EQ (copy->mouseDownTime, original.mouseDownTime);
    EXPECT_EQ (copy->getMouseDownPosition(), original.getMouseDownPosition());
    EXPECT_EQ (copy->eventComponent, original.eventComponent);
    EXPECT_EQ (copy->originalComponent, original.originalComponent);
    EXPECT_EQ (copy->source, original.source);
    EXPECT_TRUE (copy->mouseWasDraggedSinceMouseDown());
}

TEST_F (MouseEventLoggerTest, CopyWithClickCountRoundsTheDownPositionToWholePixels)
{
    const auto original = makeEvent (EventSpec{juce::Desktop::getInstance().getMainMouseSource(), &component, {5.0f, 5.0f}, t0, {3.4f, 5.6f}, t0, 1, false, 0});
    const auto copy = quorix::copyWithClickCount (original, 1);
    EXPECT_EQ (copy->mouseDownPosition, juce::Point<float> (3.0f, 6.0f));
}

TEST (DisplayGeometryTest, OffEveryDisplayThreeHundredDpiAndScaleOneAreAssumed)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Far beyond any screen that a test machine or virtual display can have.
    constexpr int farAway = -1000000;

    EXPECT_EQ (quorix::getDisplayForPoint (farAway, farAway), nullptr);
    EXPECT_DOUBLE_EQ (quorix::pixelsToMillimetres (300.0, farAway, farAway), 25.4);
    EXPECT_EQ (quorix::millimetresToPixels (25.4, {farAway, farAway}), 300);
    EXPECT_EQ (quorix::millimetresToPixels (10.0, {farAway, farAway}), 118); // 118.1 rounded
}

TEST (DisplayGeometryTest, ConvertsThroughTheDensityAndScaleOfTheDisplay)
{
    struct Case
    {
        double millimetres, dpi, scale;
        int pixels;
    };

    const Case cases[] = {
        {10.0, 96.0, 1.0, 38},  // 37.8 rounded
        {10.0, 192.0, 2.0, 38}, // twice the physical pixels at twice the scale: the same logical size
        {10.0, 192.0, 1.0, 76},
        {25.4, 300.0, 1.0, 300},
        {0.0, 96.0, 1.0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.millimetres) + " mm at " + juce::String (c.dpi) + " dpi, scale " + juce::String (c.scale));
        EXPECT_EQ (quorix::millimetresToPixelsAt (c.millimetres, c.dpi, c.scale), c.pixels);
        // Back again: within half a pixel, the rounding of the way there.
        const auto halfPixelMm = quorix::pixelsToMillimetresAt (0.5, c.dpi, c.scale);
        EXPECT_NEAR (quorix::pixelsToMillimetresAt (c.pixels, c.dpi, c.scale), c.millimetres, halfPixelMm);
    }
}

TEST (DisplayGeometryTest, AveragePointKeepsARunningMean)
{
    const juce::Point<float> points[] = {{2.0f, 4.0f}, {6.0f, -8.0f}, {10.0f, 1.0f}, {-3.0f, 7.0f}};
    juce::Point<float> mean, meanXY, meanScalar;
    juce::Point<float> sum;

    for (int n = 0; n < (int)std::size (points); ++n)
    {
        const auto p = points[n];
        mean = quorix::averagePoint (mean, p, n);
        meanXY = quorix::averagePoint (meanXY, p.x, p.y, n);
        meanScalar = quorix::averagePoint (n, meanScalar.x, meanScalar.y, p.x, p.y);
        sum += p;

        const auto expected = sum / (float)(n + 1);
        EXPECT_NEAR (mean.x, expected.x, 1.0e-5f); // float rounding of a few additions
        EXPECT_NEAR (mean.y, expected.y, 1.0e-5f);
        EXPECT_EQ (meanXY, mean);
        EXPECT_EQ (meanScalar, mean);
    }
}
