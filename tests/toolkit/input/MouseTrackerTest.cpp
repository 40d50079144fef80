#include "toolkit/input/MouseTracker.h"

#include "MouseEventFactory.h"

#include <gtest/gtest.h>

using quorix::MouseTracker;
using quorix::ScreenMouseEvent;
using quorix::test::EventSpec;
using quorix::test::makeEvent;
using quorix::test::makePress;
using Touch = quorix::MouseTracker::Touch;

namespace
{
constexpr juce::int64 t0 = 1700000000000;

class RecordingTrackerListener : public MouseTracker::Listener
{
public:
    void touchStarted (MouseTracker&, const Touch&) override { calls.add ("started"); }
    void touchMoved (MouseTracker&, const Touch&) override { calls.add ("moved"); }
    void touchEnded (MouseTracker&, const Touch&) override { calls.add ("ended"); }
    void allTouchesEnded (MouseTracker& t) override { calls.add ("all ended " + juce::String (t.getNumTouches())); }
    juce::StringArray calls;
};

class MouseTrackerTest : public testing::Test
{
protected:
    MouseTrackerTest() { component.setBounds (0, 0, 400, 300); }

    /** A touch pressed at p at time t (component coordinates are screen coordinates here). */
    Touch touchAt (juce::Point<int> p, juce::int64 t, bool keepAll)
    {
        return Touch (ScreenMouseEvent (makePress (component, p.toFloat(), t)), keepAll);
    }

    /** The drag or release record of a press that began at down (time downMs). */
    ScreenMouseEvent moveOf (juce::Point<int> down, juce::int64 downMs, juce::Point<int> to, juce::int64 ms)
    {
        return ScreenMouseEvent (makeEvent (EventSpec{juce::Desktop::getInstance().getMainMouseSource(), &component,
                                                      to.toFloat(), ms, down.toFloat(), downMs, 1, true, 0}));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component component;
};
} // namespace

TEST_F (MouseTrackerTest, DirectionOfAStepCountsDiagonalsAsHorizontal)
{
    struct Case
    {
        juce::Point<int> step;
        MouseTracker::Direction expected;
    };

    const Case cases[] = {
        {{0, -5}, MouseTracker::up},
        {{0, 5}, MouseTracker::down},
        {{-5, 0}, MouseTracker::left},
        {{5, 0}, MouseTracker::right},
        {{2, -3}, MouseTracker::up},
        {{-2, 3}, MouseTracker::down},
        {{3, 3}, MouseTracker::right},
        {{-3, 3}, MouseTracker::left},
        {{3, -3}, MouseTracker::right},
        {{-4, -4}, MouseTracker::left},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step.toString());
        EXPECT_EQ (Touch::directionOf (c.step), c.expected);
    }
}

TEST_F (MouseTrackerTest, SamplesGrowDistanceDirectionAndSpeed)
{
    auto touch = touchAt ({100, 100}, t0, false);
    ASSERT_EQ (touch.samples.size(), 2u); // first and latest, both the press

    touch.addSample ({juce::Time (t0 + 100), {110, 100}});
    EXPECT_DOUBLE_EQ (touch.totalDistance, 10.0);
    EXPECT_DOUBLE_EQ (touch.speed, 100.0); // 10 px in 0.1 s
    EXPECT_EQ (touch.lastDirection, MouseTracker::right);

    touch.addSample ({juce::Time (t0 + 300), {110, 80}});
    EXPECT_DOUBLE_EQ (touch.totalDistance, 30.0);
    EXPECT_DOUBLE_EQ (touch.distancePerDirection[MouseTracker::right], 10.0);
    EXPECT_DOUBLE_EQ (touch.distancePerDirection[MouseTracker::up], 20.0);
    EXPECT_EQ (touch.getMainDirection(), MouseTracker::up);
    EXPECT_EQ (touch.getDurationMs(), 300);
    ASSERT_EQ (touch.samples.size(), 2u);
    EXPECT_EQ (touch.samples.front().position, juce::Point<int> (100, 100));
    EXPECT_EQ (touch.samples.back().position, juce::Point<int> (110, 80));
}

TEST_F (MouseTrackerTest, AZeroStepStoresNothingAndAPauseStopsTheSpeed)
{
    auto touch = touchAt ({100, 100}, t0, false);
    touch.addSample ({juce::Time (t0 + 100), {110, 100}});

    // Within 0.2 s of the latest sample: nothing changes, not even the latest time.
    touch.addSample ({juce::Time (t0 + 250), {110, 100}});
    EXPECT_DOUBLE_EQ (touch.speed, 100.0);
    EXPECT_EQ (touch.getLatestSampleTime(), juce::Time (t0 + 100));

    // More than 0.2 s after the latest stored sample: the touch has stopped.
    touch.addSample ({juce::Time (t0 + 301), {110, 100}});
    EXPECT_DOUBLE_EQ (touch.speed, 0.0);
    EXPECT_EQ (touch.getLatestSampleTime(), juce::Time (t0 + 100));
    EXPECT_DOUBLE_EQ (touch.totalDistance, 10.0);
}

TEST_F (MouseTrackerTest, KeepingAllSamplesAppendsEveryMovement)
{
    auto still = touchAt ({100, 100}, t0, true);
    EXPECT_EQ (still.samples.size(), 1u);

    auto moving = touchAt ({100, 100}, t0, true);
    moving.addSample ({juce::Time (t0 + 10), {101, 100}});
    moving.addSample ({juce::Time (t0 + 20), {101, 100}}); // zero step: not stored
    moving.addSample ({juce::Time (t0 + 30), {103, 100}});
    ASSERT_EQ (moving.samples.size(), 3u);
    EXPECT_EQ (moving.samples[1].position, juce::Point<int> (101, 100));
}

TEST_F (MouseTrackerTest, AverageSpeedIsZeroWhenAllSamplesShareOneTime)
{
    auto touch = touchAt ({100, 100}, t0, false);
    touch.addSample ({juce::Time (t0), {150, 100}});
    EXPECT_DOUBLE_EQ (touch.totalDistance, 50.0);
    EXPECT_DOUBLE_EQ (touch.getAverageSpeedMm(), 0.0);
    EXPECT_DOUBLE_EQ (touch.speed, 0.0); // no time passed: no speed measured
}

TEST_F (MouseTrackerTest, OppositeMovementsAverageToNoDominantDirection)
{
    MouseTracker tracker;
    tracker.clickDown (ScreenMouseEvent (makePress (component, {100.0f, 100.0f}, t0)));
    tracker.clickDown (ScreenMouseEvent (makePress (component, {200.0f, 100.0f}, t0 + 5)));
    tracker.clickDrag (moveOf ({100, 100}, t0, {110, 100}, t0 + 50));
    tracker.clickDrag (moveOf ({200, 100}, t0 + 5, {190, 100}, t0 + 55));

    const auto combined = tracker.getCombinedTouch();
    EXPECT_EQ (combined.distancePerDirection[0], 1.0);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ (combined.distancePerDirection[k], 0.0) << "direction " << k;
    EXPECT_EQ (combined.getMainDirection(), MouseTracker::none);
    // The averaged distances (5 px left, 5 px right) tie: the lower index wins.
    EXPECT_EQ (combined.lastDirection, MouseTracker::left);
    EXPECT_DOUBLE_EQ (combined.totalDistance, 10.0);
    EXPECT_EQ (combined.samples.front().position, juce::Point<int> (150, 100));
    EXPECT_EQ (combined.samples.back().position, juce::Point<int> (150, 100));
    EXPECT_EQ (combined.samples.front().time, juce::Time (t0));
    EXPECT_EQ (combined.samples.back().time, juce::Time (t0 + 55));
}

TEST_F (MouseTrackerTest, MovementsInOneDirectionKeepIt)
{
    MouseTracker tracker;
    tracker.clickDown (ScreenMouseEvent (makePress (component, {100.0f, 100.0f}, t0)));
    tracker.clickDown (ScreenMouseEvent (makePress (component, {200.0f, 100.0f}, t0 + 5)));
    tracker.clickDrag (moveOf ({100, 100}, t0, {100, 60}, t0 + 50));
    tracker.clickDrag (moveOf ({200, 100}, t0 + 5, {200, 80}, t0 + 55));

    const auto combined = tracker.getCombinedTouch();
    EXPECT_EQ (combined.getMainDirection(), MouseTracker::up);
    EXPECT_DOUBLE_EQ (combined.distancePerDirection[MouseTracker::up], 30.0);
    EXPECT_EQ (combined.samples.back().position, juce::Point<int> (150, 70));
}

TEST_F (MouseTrackerTest, FindTouchNeedsTheExactDownTimeAndAPointWithinTwoPixels)
{
    struct Case
    {
        const char* name;
        juce::int64 downTimeMs;
        juce::Point<int> downScreenPosition;
        bool found;
    };

    const Case cases[] = {
        {"same point", t0, {100, 100}, true},
        {"two pixels away", t0, {102, 100}, true},
        {"diagonal 2.24 px, truncated to 2", t0, {102, 101}, true},
        {"three pixels away", t0, {103, 100}, false},
        {"one millisecond later", t0 + 1, {100, 100}, false},
        {"one millisecond earlier", t0 - 1, {100, 100}, false},
    };

    MouseTracker tracker;
    tracker.clickDown (ScreenMouseEvent (makePress (component, {100.0f, 100.0f}, t0)));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto e = makeEvent (EventSpec{juce::Desktop::getInstance().getMainMouseSource(), &component, {150.0f, 150.0f}, t0 + 500, c.downScreenPosition.toFloat(), c.downTimeMs, 1, true, 0});
        EXPECT_EQ (tracker.findTouch (e, c.downScreenPosition) != nullptr, c.found);
    }
}

TEST_F (MouseTrackerTest, AnUnmatchedReleaseChangesNothing)
{
    MouseTracker tracker;
    RecordingTrackerListener listener;
    tracker.addListener (&listener);
    tracker.clickDown (ScreenMouseEvent (makePress (component, {100.0f, 100.0f}, t0)));

    // A press that began before the tracker saw it.
    tracker.clickUp (moveOf ({100, 100}, t0 - 300, {120, 100}, t0 + 10));
    EXPECT_EQ (listener.calls, juce::StringArray ({"started"}));
    ASSERT_EQ (tracker.getNumActiveTouches(), 1);
    EXPECT_DOUBLE_EQ (tracker.getTouches().front().totalDistance, 0.0);
    tracker.removeListener (&listener);
}

TEST_F (MouseTrackerTest, TouchesStayUntilTheLastOneEnds)
{
    MouseTracker tracker;
    RecordingTrackerListener listener;
    tracker.addListener (&listener);

    // Straight from a component, as a mouse listener.
    tracker.mouseDown (makePress (component, {100.0f, 100.0f}, t0));
    tracker.clickDown (ScreenMouseEvent (makePress (component, {300.0f, 100.0f}, t0 + 5)));
    tracker.mouseDrag (makeEvent (EventSpec{juce::Desktop::getInstance().getMainMouseSource(), &component, {130.0f, 100.0f}, t0 + 40, {100.0f, 100.0f}, t0, 1, true, 0}));
    tracker.clickUp (moveOf ({100, 100}, t0, {130, 100}, t0 + 60));

    EXPECT_EQ (tracker.getNumTouches(), 2);
    EXPECT_EQ (tracker.getNumActiveTouches(), 1);
    EXPECT_DOUBLE_EQ (tracker.getTouches().front().totalDistance, 30.0);

    tracker.clickUp (moveOf ({300, 100}, t0 + 5, {300, 100}, t0 + 70));
    EXPECT_EQ (listener.calls, juce::StringArray ({"started", "started", "moved", "ended", "ended", "all ended 2"}));
    EXPECT_EQ (tracker.getNumTouches(), 0);
    tracker.removeListener (&listener);
}
