#include "toolkit/input/TouchGestureRecognizer.h"

#include "GestureTestWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using quorix::MouseTracker;
using quorix::MultiFingerTapAggregator;
using quorix::TouchGestureRecognizer;

namespace
{
constexpr juce::int64 t0 = 1700000000000;
using Calls = juce::StringArray;

/** Closes the click window of e's press in one click aggregator, as its timer would. */
void closeClickWindow (quorix::ConsecutiveClickAggregator& aggregator, const juce::MouseEvent& e)
{
    if (auto* pending = aggregator.findPendingMouseDown (e))
        pending->timerCallback();
}

class RecordingTapListener : public MultiFingerTapAggregator::Listener
{
public:
    void fingersDown (MultiFingerTapAggregator&, int count, const MouseTracker::Touch&) override
    {
        calls.add ("down " + juce::String (count));
    }

    void fingersUp (MultiFingerTapAggregator&, int count, const MouseTracker::Touch&) override
    {
        calls.add ("up " + juce::String (count));
    }

    Calls calls;
};

class RecordingGestureListener : public TouchGestureRecognizer::Listener
{
public:
    void touchPressed (TouchGestureRecognizer&) override { calls.add ("pressed"); }
    void gestureHeld (TouchGestureRecognizer&) override { calls.add ("held"); }
    void gestureChanged (TouchGestureRecognizer& r) override { calls.add ("changed " + describe (r)); }
    void gestureEnded (TouchGestureRecognizer& r) override
    {
        calls.add ("ended " + describe (r));
        lastInfo = r.getGestureInfo (nullptr);
    }

    static juce::String describe (TouchGestureRecognizer& r)
    {
        const auto info = r.getGestureInfo (nullptr);
        const char* names[] = {"none", "tap", "pan", "swipe", "pinch"};
        return juce::String (names[juce::jlimit (0, 4, info.gesture)]) + " " + juce::String (info.maxTouches);
    }

    Calls calls;
    TouchGestureRecognizer::GestureInfo lastInfo;
};

class GestureTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    quorix::test::GestureTestWindow ui;
};

class MultiFingerTapAggregatorTest : public GestureTest
{
protected:
    MultiFingerTapAggregatorTest() { taps.addListener (&listener); }
    ~MultiFingerTapAggregatorTest() override { taps.removeListener (&listener); }

    MultiFingerTapAggregator taps{2};
    RecordingTapListener listener;
};

class TouchGestureRecognizerTest : public GestureTest
{
protected:
    TouchGestureRecognizerTest() { recognizer.addListener (&listener); }
    ~TouchGestureRecognizerTest() override { recognizer.removeListener (&listener); }

    /** Closes the click windows of e's press in both click aggregators of the recognizer. */
    void closeClickWindows (const juce::MouseEvent& e)
    {
        closeClickWindow (recognizer.getClickAggregator(), e);
        closeClickWindow (recognizer.getTapAggregator().getClickAggregator(), e);
    }

    /** Moves a press from its start by (dxMm, dyMm) in the given number of equal steps,
        stepMs apart, starting at startMs. */
    void drag (const juce::MouseEvent& press, double dxMm, double dyMm, int steps, juce::int64 startMs, int stepMs)
    {
        const auto start = press.position;
        for (int i = 1; i <= steps; ++i)
        {
            const auto offset = juce::Point<int> (ui.pixels (dxMm * i / steps), ui.pixels (dyMm * i / steps));
            recognizer.mouseDrag (ui.event (press.source, start + offset.toFloat(), startMs + i * stepMs, start,
                                            press.eventTime.toMilliseconds(), true));
        }
    }

    void release (const juce::MouseEvent& press, juce::Point<float> at, juce::int64 t)
    {
        recognizer.mouseUp (ui.event (press.source, at, t, press.position, press.eventTime.toMilliseconds(), true));
    }

    TouchGestureRecognizer recognizer{3};
    RecordingGestureListener listener;
};
} // namespace

TEST_F (MultiFingerTapAggregatorTest, ATapReleasedInsideTheWindowGivesOnlyFingersUp)
{
    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    taps.mouseDown (press);
    const auto up = ui.event (ui.mouse, press.position, t0 + 40, press.position, t0, false);
    taps.mouseUp (up);
    closeClickWindow (taps.getClickAggregator(), up);

    EXPECT_EQ (listener.calls, Calls ({"up 1"}));
    EXPECT_FALSE (taps.isTimerRunning());
}

TEST_F (MultiFingerTapAggregatorTest, ATwoPressHoldGivesFingersDownThenFingersUpWithTwo)
{
    const auto mousePress = ui.press (ui.mouse, ui.at (-10, 0), t0);
    const auto penPress = ui.press (ui.pen, ui.at (10, 0), t0 + 10);
    taps.mouseDown (mousePress);
    taps.mouseDown (penPress);
    closeClickWindow (taps.getClickAggregator(), mousePress);
    closeClickWindow (taps.getClickAggregator(), penPress);
    EXPECT_EQ (taps.getTracker().getNumActiveTouches(), 2);

    taps.timerCallback(); // the window for further fingers closes
    EXPECT_EQ (listener.calls, Calls ({"down 2"}));

    taps.mouseUp (ui.event (ui.mouse, mousePress.position, t0 + 600, mousePress.position, t0, false));
    EXPECT_EQ (listener.calls, Calls ({"down 2"}));
    taps.mouseUp (ui.event (ui.pen, penPress.position, t0 + 610, penPress.position, t0 + 10, false));
    EXPECT_EQ (listener.calls, Calls ({"down 2", "up 2"}));
}

TEST_F (TouchGestureRecognizerTest, ATapIsReportedAsATapWithOneFinger)
{
    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    recognizer.mouseDown (press);
    EXPECT_EQ (listener.calls, Calls ({"pressed"}));

    release (press, press.position, t0 + 50);
    closeClickWindows (press);

    EXPECT_EQ (listener.calls, Calls ({"pressed", "changed tap 1", "ended tap 1"}));
    EXPECT_TRUE (listener.lastInfo.isTap (1));
    EXPECT_FALSE (listener.lastInfo.isDoubleTap (1));
    EXPECT_TRUE (listener.lastInfo.isMouse());
    EXPECT_EQ (recognizer.getGestureInfo (nullptr).gesture, (int)TouchGestureRecognizer::Gesture::none); // reset
}

TEST_F (TouchGestureRecognizerTest, AHoldIsReportedWhileStillATap)
{
    EXPECT_TRUE (std::isnan (recognizer.getConfidence())); // nothing counted yet

    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    recognizer.mouseDown (press);
    closeClickWindows (press);
    EXPECT_DOUBLE_EQ (recognizer.getConfidence(), 1.0);
    EXPECT_TRUE (recognizer.isTimerRunning());

    recognizer.timerCallback(); // the hold timer fires
    EXPECT_TRUE (recognizer.getGestureInfo (nullptr).held);

    release (press, press.position, t0 + 700);
    EXPECT_EQ (listener.calls, Calls ({"pressed", "changed tap 1", "held", "ended tap 1"}));
    EXPECT_TRUE (listener.lastInfo.held);
}

TEST_F (TouchGestureRecognizerTest, MovementsUnderFiveMillimetresStayATap)
{
    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    recognizer.mouseDown (press);
    drag (press, 4.0, 0.0, 4, t0, 30); // 4 mm in all
    EXPECT_EQ (recognizer.getGestureInfo (nullptr).gesture, (int)TouchGestureRecognizer::Gesture::tap);

    release (press, press.position + juce::Point<float> ((float)ui.pixels (4.0), 0.0f), t0 + 200);
    EXPECT_TRUE (listener.lastInfo.isTap());
}

TEST_F (TouchGestureRecognizerTest, AVerticalFlickNeedsHalfTheSpeedOfAHorizontalSwipe)
{
    // 30 mm in six steps of 40 ms: 125 mm/s, above half the vertical limit of 100 mm/s but
    // only a quarter of the way from 100 to the horizontal limit of 200 mm/s.
    struct Case
    {
        const char* name;
        double dxMm, dyMm;
        TouchGestureRecognizer::Gesture expected;
        MouseTracker::Direction direction;
    };

    const Case cases[] = {
        {"vertical", 0.0, 30.0, TouchGestureRecognizer::Gesture::swipe, MouseTracker::down},
        {"horizontal", 30.0, 0.0, TouchGestureRecognizer::Gesture::pan, MouseTracker::right},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto press = ui.press (ui.mouse, ui.at (-15, -15), t0);
        recognizer.mouseDown (press);
        drag (press, c.dxMm, c.dyMm, 6, t0, 40);

        EXPECT_EQ (recognizer.getGestureInfo (nullptr).gesture, (int)c.expected);
        EXPECT_EQ (recognizer.getDirection(), (int)c.direction);
        EXPECT_EQ (recognizer.isVertical(), c.dyMm != 0.0);
        EXPECT_TRUE (recognizer.getGestureInfo (nullptr).isSingleFingerPanOrSwipe());

        release (press, press.position + juce::Point<int> (ui.pixels (c.dxMm), ui.pixels (c.dyMm)).toFloat(), t0 + 300);
        EXPECT_TRUE (listener.calls.contains ("ended " + juce::String (c.expected == TouchGestureRecognizer::Gesture::swipe ? "swipe" : "pan") + " 1"));
        listener.calls.clear();
    }
}

TEST_F (TouchGestureRecognizerTest, TwoPressesMovingApartOrTogetherPinch)
{
    struct Case
    {
        const char* name;
        double startMm, endMm; // distance of each press from the centre
        bool grows;
    };

    const Case cases[] = {{"apart", 20.0, 40.0, true}, {"together", 40.0, 20.0, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mousePress = ui.press (ui.mouse, ui.at (-c.startMm, 0), t0);
        const auto penPress = ui.press (ui.pen, ui.at (c.startMm, 0), t0 + 5);
        recognizer.mouseDown (mousePress);
        recognizer.mouseDown (penPress);

        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i)
        {
            const auto d = c.startMm + (c.endMm - c.startMm) * i / steps;
            const auto t = t0 + 20 * i;
            recognizer.mouseDrag (ui.event (ui.mouse, ui.at (-d, 0), t, mousePress.position, t0, true));
            recognizer.mouseDrag (ui.event (ui.pen, ui.at (d, 0), t + 5, penPress.position, t0 + 5, true));
        }

        const auto info = recognizer.getGestureInfo (nullptr);
        EXPECT_TRUE (info.isPinch());
        EXPECT_EQ (info.maxTouches, 2);
        EXPECT_EQ (recognizer.getPinchAxis(), (int)TouchGestureRecognizer::Axis::horizontal);
        if (c.grows)
            EXPECT_GT (recognizer.getScale(), 1.0);
        else
            EXPECT_LT (recognizer.getScale(), 1.0);

        recognizer.mouseUp (ui.event (ui.mouse, ui.at (-c.endMm, 0), t0 + 400, mousePress.position, t0, true));
        recognizer.mouseUp (ui.event (ui.pen, ui.at (c.endMm, 0), t0 + 405, penPress.position, t0 + 5, true));
        EXPECT_TRUE (listener.calls.contains ("ended pinch 2"));
        listener.calls.clear();
    }
}

TEST_F (TouchGestureRecognizerTest, GestureInfoIsInScreenOrComponentCoordinates)
{
    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    recognizer.mouseDown (press);
    closeClickWindows (press);

    const auto onScreen = recognizer.getGestureInfo (nullptr);
    const auto local = recognizer.getGestureInfo (&ui.window);
    EXPECT_EQ (onScreen.startPosition, press.getScreenPosition());
    EXPECT_EQ (local.startPosition, press.getPosition());
    EXPECT_EQ (local.currentPosition, press.getPosition());
    EXPECT_EQ (onScreen.component.get(), &ui.window);
}

TEST_F (TouchGestureRecognizerTest, GestureInfoPredicates)
{
    using G = TouchGestureRecognizer::Gesture;
    struct Case
    {
        G gesture;
        int maxTouches, clicks, inputType;
        // isTap(), isTap(1), isTap(2), isDoubleTap(1), isPan, isSwipe, isPanOrSwipe,
        // isSingleFingerPan, isSingleFingerPanOrSwipe, isPinch, isMouse, isTouch
        std::array<bool, 12> expected;
    };

    const Case cases[] = {
        {G::tap, 1, 1, 0, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {G::tap, 2, 1, 1, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {G::tap, 1, 2, 1, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {G::pan, 1, 1, 0, {0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0}},
        {G::pan, 2, 1, 1, {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}},
        {G::swipe, 1, 1, 2, {0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0}},
        {G::swipe, 1, 2, 0, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0}},
        {G::pinch, 2, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}},
        {G::none, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
    };

    for (const auto& c : cases)
    {
        TouchGestureRecognizer::GestureInfo info;
        info.gesture = (int)c.gesture;
        info.maxTouches = c.maxTouches;
        info.numberOfClicks = c.clicks;
        info.inputType = c.inputType;
        const std::array<bool, 12> actual = {info.isTap(), info.isTap (1), info.isTap (2), info.isDoubleTap (1),
                                             info.isPan(), info.isSwipe(), info.isPanOrSwipe(), info.isSingleFingerPan(),
                                             info.isSingleFingerPanOrSwipe(), info.isPinch(), info.isMouse(), info.isTouch()};
        EXPECT_EQ (actual, c.expected) << "gesture " << info.gesture << ", " << c.maxTouches << " touches, "
                                       << c.clicks << " clicks, input " << c.inputType;
    }
}

TEST_F (TouchGestureRecognizerTest, ADisabledRecognizerIgnoresPresses)
{
    recognizer.setEnabled (false);
    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    recognizer.mouseDown (press);
    EXPECT_TRUE (listener.calls.isEmpty());
    EXPECT_EQ (recognizer.getClickAggregator().findPendingMouseDown (press), nullptr);
    EXPECT_EQ (recognizer.getTapAggregator().getClickAggregator().findPendingMouseDown (press), nullptr);

    recognizer.setEnabled (true);
    recognizer.mouseDown (press);
    EXPECT_EQ (listener.calls, Calls ({"pressed"}));
}
