#pragma once

#include "toolkit/input/MouseTracker.h"

namespace quorix
{
/** Counts the fingers (or other presses) that go down together and come up together, and
    reports the count with an averaged touch: once when the window for further fingers
    (tapWindowMs after the first) closes with fingers still down, and once when all of them
    have been lifted.

    Attach it to a component as a mouse listener. Inside, a ConsecutiveClickAggregator feeds
    a MouseTracker, so a finger counts as down once its click window has closed, it moves or
    its release reaches the click limit. Thread: message thread. */
class MultiFingerTapAggregator : public juce::MouseListener, public MouseTracker::Listener, public juce::Timer
{
public:
    /** Both callbacks have an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The window for further fingers has closed; combined is the mean of the started touches. */
        virtual void fingersDown (MultiFingerTapAggregator&, int /*count*/, const MouseTracker::Touch& /*combined*/) {}
        /** All fingers are up; count is the number that went down, combined the mean of the
            ended touches. */
        virtual void fingersUp (MultiFingerTapAggregator&, int /*count*/, const MouseTracker::Touch& /*combined*/) {}
    };

    explicit MultiFingerTapAggregator (int maxClicks);
    ~MultiFingerTapAggregator() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Sets the click window of the inner click aggregator, in ms. */
    void setClickInterval (int ms);

    /** Ignored when null or already added; the most recently added is called first. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void touchStarted (MouseTracker&, const MouseTracker::Touch& touch) override;
    void touchEnded (MouseTracker&, const MouseTracker::Touch& touch) override;
    void allTouchesEnded (MouseTracker&) override;
    /** The window for further fingers has closed. */
    void timerCallback() override;

    /** Sends fingersUp and returns to idle. */
    void finishTap();

    /** For tests: the inner members, whose windows tests close by hand. */
    ConsecutiveClickAggregator& getClickAggregator() noexcept { return clickAggregator; }
    MouseTracker& getTracker() noexcept { return tracker; }

    /** How long after the first finger further fingers still count as going down together. */
    int tapWindowMs = 100;

private:
    ConsecutiveClickAggregator clickAggregator;
    MouseTracker tracker;
    juce::ListenerList<Listener> listeners;
    int downCount = 0;
    int upCount = 0;
    MouseTracker::Touch combinedDown{false};
    MouseTracker::Touch combinedUp{false};

    JUCE_DECLARE_NON_COPYABLE (MultiFingerTapAggregator)
};
} // namespace quorix
