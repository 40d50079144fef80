#include "toolkit/input/ConsecutiveClickAggregator.h"

#include "GestureTestWindow.h"

#include <gtest/gtest.h>

using quorix::ConsecutiveClickAggregator;
using quorix::ScreenMouseEvent;

namespace
{
constexpr juce::int64 t0 = 1700000000000;

/** Writes each callback as "<kind> <clicks>". */
class RecordingClickListener : public ConsecutiveClickAggregator::Listener
{
public:
    void clickStarted (const ScreenMouseEvent& r) override { add ("started", r); }
    void clickDown (const ScreenMouseEvent& r) override { add ("down", r); }
    void clickDrag (const ScreenMouseEvent& r) override { add ("drag", r); }
    void clickUp (const ScreenMouseEvent& r) override { add ("up", r); }

    void add (const juce::String& kind, const ScreenMouseEvent& r)
    {
        calls.add (kind + " " + juce::String (r.event.getNumberOfClicks()));
        records.push_back (r);
    }

    juce::StringArray calls;
    std::vector<ScreenMouseEvent> records;
};

class ConsecutiveClickAggregatorTest : public testing::Test
{
protected:
    ConsecutiveClickAggregatorTest() { aggregator.addListener (&listener); }
    ~ConsecutiveClickAggregatorTest() override { aggregator.removeListener (&listener); }

    /** Closes the click window of the press that e belongs to, as its timer would. */
    void closeWindow (const juce::MouseEvent& e)
    {
        auto* pending = aggregator.findPendingMouseDown (e);
        ASSERT_NE (pending, nullptr);
        pending->timerCallback();
    }

    juce::MouseEvent releaseOf (const juce::MouseEvent& press, juce::int64 t)
    {
        return ui.event (press.source, press.position, t, press.position, press.eventTime.toMilliseconds(), false);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quorix::test::GestureTestWindow ui;
    RecordingClickListener listener;
    ConsecutiveClickAggregator aggregator{3};
};

using Calls = juce::StringArray;
} // namespace

TEST_F (ConsecutiveClickAggregatorTest, ASingleClickIsReportedWhenTheWindowCloses)
{
    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    aggregator.mouseDown (press);
    const auto release = ui.event (ui.mouse, ui.at (0.5, 0), t0 + 80, press.position, t0, false);
    aggregator.mouseUp (release);
    EXPECT_EQ (listener.calls, Calls ({"started 1"}));

    closeWindow (release);
    EXPECT_EQ (listener.calls, Calls ({"started 1", "down 1", "up 1"}));
    EXPECT_EQ (aggregator.findPendingMouseDown (release), nullptr);

    const auto pressScreen = press.getScreenPosition();
    EXPECT_EQ (listener.records[1].screenPosition, pressScreen);
    EXPECT_EQ (listener.records[2].screenPosition, release.getScreenPosition());
    EXPECT_EQ (listener.records[2].mouseDownScreenPosition, pressScreen);
    EXPECT_EQ (listener.records[2].component.get(), &ui.window);
}

TEST_F (ConsecutiveClickAggregatorTest, AHeldPressIsSentWhenTheWindowClosesAndReleasedAtOnce)
{
    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    aggregator.mouseDown (press);
    closeWindow (press);
    EXPECT_EQ (listener.calls, Calls ({"started 1", "down 1"}));

    aggregator.mouseUp (releaseOf (press, t0 + 900));
    EXPECT_EQ (listener.calls, Calls ({"started 1", "down 1", "up 1"}));
}

TEST_F (ConsecutiveClickAggregatorTest, AMovingPressIsSentAtItsFirstMovement)
{
    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    aggregator.mouseDown (press);
    // A drag event of a press that has not moved yet changes nothing.
    aggregator.mouseDrag (ui.event (ui.mouse, press.position, t0 + 10, press.position, t0, false));
    EXPECT_EQ (listener.calls, Calls ({"started 1"}));

    aggregator.mouseDrag (ui.event (ui.mouse, ui.at (20, 0), t0 + 40, press.position, t0, true));
    aggregator.mouseDrag (ui.event (ui.mouse, ui.at (40, 0), t0 + 80, press.position, t0, true));
    EXPECT_EQ (listener.calls, Calls ({"started 1", "down 1", "drag 1", "drag 1"}));

    // Far from where it began, the release still finds its press; the window has closed.
    aggregator.mouseUp (ui.event (ui.mouse, ui.at (40, 0), t0 + 100, press.position, t0, true));
    EXPECT_EQ (listener.calls, Calls ({"started 1", "down 1", "drag 1", "drag 1", "up 1"}));
}

TEST_F (ConsecutiveClickAggregatorTest, ADoubleClickReachingTheLimitIsReportedAtItsRelease)
{
    ConsecutiveClickAggregator doubleClicks (2);
    RecordingClickListener doubleListener;
    doubleClicks.addListener (&doubleListener);

    const auto first = ui.press (ui.mouse, ui.at (0, 0), t0);
    doubleClicks.mouseDown (first);
    doubleClicks.mouseUp (releaseOf (first, t0 + 60));
    const auto second = ui.press (ui.mouse, ui.at (1, 0.5), t0 + 140);
    doubleClicks.mouseDown (second);
    doubleClicks.mouseUp (releaseOf (second, t0 + 200));

    EXPECT_EQ (doubleListener.calls, Calls ({"started 1", "down 2", "up 2"}));
    EXPECT_EQ (doubleClicks.findPendingMouseDown (second), nullptr);
    doubleClicks.removeListener (&doubleListener);
}

TEST_F (ConsecutiveClickAggregatorTest, WithAClickLimitOfOneEveryPressIsReportedAtItsRelease)
{
    ConsecutiveClickAggregator single (1);
    RecordingClickListener singleListener;
    single.addListener (&singleListener);

    const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
    single.mouseDown (press);
    single.mouseUp (releaseOf (press, t0 + 50));
    EXPECT_EQ (singleListener.calls, Calls ({"started 1", "down 1", "up 1"}));
    single.removeListener (&singleListener);
}

TEST_F (ConsecutiveClickAggregatorTest, OnlyNearbyPressesOfOneInputTypeJoin)
{
    struct Case
    {
        const char* name;
        double offsetMm;
        bool secondIsPen;
        bool joins;
    };

    const Case cases[] = {
        {"5 mm apart", 5.0, false, true},
        {"12 mm apart", 12.0, false, false},
        {"mouse and pen at one place", 0.0, true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConsecutiveClickAggregator clicks (3);
        RecordingClickListener recorder;
        clicks.addListener (&recorder);

        const auto first = ui.press (ui.mouse, ui.at (0, 0), t0);
        clicks.mouseDown (first);
        clicks.mouseUp (releaseOf (first, t0 + 50));
        const auto second = ui.press (c.secondIsPen ? ui.pen : ui.mouse, ui.at (c.offsetMm, 0), t0 + 100);
        clicks.mouseDown (second);
        clicks.mouseUp (releaseOf (second, t0 + 150));

        if (c.joins)
        {
            EXPECT_EQ (recorder.calls, Calls ({"started 1"}));
            clicks.findPendingMouseDown (second)->timerCallback();
            EXPECT_EQ (recorder.calls, Calls ({"started 1", "down 2", "up 2"}));
        }
        else
        {
            EXPECT_EQ (recorder.calls, Calls ({"started 1", "started 1"}));
            auto* firstPending = clicks.findPendingMouseDown (releaseOf (first, t0 + 50));
            auto* secondPending = clicks.findPendingMouseDown (releaseOf (second, t0 + 150));
            ASSERT_NE (firstPending, nullptr);
            ASSERT_NE (secondPending, nullptr);
            ASSERT_NE (firstPending, secondPending);
            firstPending->timerCallback();
            secondPending->timerCallback();
            EXPECT_EQ (recorder.calls, Calls ({"started 1", "started 1", "down 1", "up 1", "down 1", "up 1"}));
        }

        clicks.removeListener (&recorder);
    }
}

TEST_F (ConsecutiveClickAggregatorTest, APressJoiningAfterTheDownWasSentSendsNoDownOfItsOwn)
{
    const auto first = ui.press (ui.mouse, ui.at (0, 0), t0);
    aggregator.mouseDown (first);
    closeWindow (first); // held past the window
    const auto second = ui.press (ui.mouse, ui.at (1, 0), t0 + 200);
    aggregator.mouseDown (second);
    aggregator.mouseUp (releaseOf (second, t0 + 260));

    EXPECT_EQ (listener.calls, Calls ({"started 1", "down 1", "up 2"}));
}

TEST_F (ConsecutiveClickAggregatorTest, ADeletedComponentNoLongerMatchesItsPress)
{
    auto child = std::make_unique<juce::Component>();
    child->setBounds (ui.window.getLocalBounds().withSizeKeepingCentre (200, 200));
    ui.window.addAndMakeVisible (*child);

    const auto localPoint = child->getLocalPoint (&ui.window, ui.at (0, 0));
    aggregator.mouseDown (ui.event (ui.mouse, localPoint, t0, localPoint, t0, false, child.get()));
    child.reset();

    // The window gets the rest of that press.
    const auto windowPoint = ui.at (0, 0);
    aggregator.mouseDrag (ui.event (ui.mouse, ui.at (5, 0), t0 + 30, windowPoint, t0, true));
    EXPECT_EQ (listener.calls, Calls ({"started 1"}));

    aggregator.mouseUp (ui.event (ui.mouse, windowPoint, t0 + 60, windowPoint, t0, true));
    EXPECT_EQ (listener.calls, Calls ({"started 1", "up 1"}));
    EXPECT_EQ (listener.records.back().component.get(), &ui.window);
}

TEST_F (ConsecutiveClickAggregatorTest, DestroyingTheAggregatorDuringAWindowSendsNothing)
{
    RecordingClickListener recorder;
    {
        ConsecutiveClickAggregator clicks (3);
        clicks.addListener (&recorder);
        const auto press = ui.press (ui.mouse, ui.at (0, 0), t0);
        clicks.mouseDown (press);
        clicks.mouseUp (releaseOf (press, t0 + 40));
    }

    // Run the message loop past the click window: no timer of the deleted presses may fire.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_EQ (recorder.calls, Calls ({"started 1"}));
}
