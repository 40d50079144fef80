#pragma once

#include "toolkit/input/MultiFingerTapAggregator.h"

namespace quorix
{
/** Turns a component's mouse, pen or touch events into one running gesture: a tap (with
    its click and finger counts), a tap held past the click interval, a pan or swipe in one
    of four directions, or a pinch with a scale factor.

    The gesture kind is the one during which the touches have spent the most time; swipes
    weigh double. Thresholds are in millimetres at the display under the touch.
    Attach it to a component as a mouse listener. Thread: message thread. */
class TouchGestureRecognizer : public juce::MouseListener,
                               public ConsecutiveClickAggregator::Listener,
                               public MouseTracker::Listener,
                               public MultiFingerTapAggregator::Listener,
                               public juce::Timer
{
public:
    enum class Gesture
    {
        none = 0,
        tap = 1,
        pan = 2,
        swipe = 3,
        pinch = 4
    };

    enum class Axis
    {
        none = 0,
        horizontal = 1,
        vertical = 2
    };

    /** Every callback has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A press has begun a new click sequence (sent at once). */
        virtual void touchPressed (TouchGestureRecognizer&) {}
        /** The gesture is still a tap when the hold timer fires. */
        virtual void gestureHeld (TouchGestureRecognizer&) {}
        /** The first touch has started, or a movement changed a gesture other than a tap. */
        virtual void gestureChanged (TouchGestureRecognizer&) {}
        /** All fingers are up; the state is reset right after this call. */
        virtual void gestureEnded (TouchGestureRecognizer&) {}
    };

    /** A snapshot of the gesture. Positions in screen pixels unless asked relative to a component. */
    struct GestureInfo
    {
        int gesture = (int)Gesture::none;
        bool held = false;
        int numberOfClicks = 0;
        int maxTouches = 0;
        int inputType = 0; ///< 0 mouse, 1 touch, 2 pen
        juce::WeakReference<juce::Component> component;
        juce::Point<int> startPosition;
        juce::Point<int> currentPosition;
        int modifiers = 0;

        bool isMouse() const noexcept { return inputType == 0; }
        bool isTouch() const noexcept { return inputType == 1; }
        bool isTap() const noexcept { return gesture == (int)Gesture::tap; }
        /** A single tap with exactly this many fingers. */
        bool isTap (int fingers) const noexcept { return isTap() && maxTouches == fingers && numberOfClicks == 1; }
        /** A double tap with exactly this many fingers. */
        bool isDoubleTap (int fingers) const noexcept { return isTap() && maxTouches == fingers && numberOfClicks == 2; }
        bool isPan() const noexcept { return gesture == (int)Gesture::pan; }
        bool isSwipe() const noexcept { return gesture == (int)Gesture::swipe; }
        bool isPanOrSwipe() const noexcept { return isPan() || isSwipe(); }
        bool isSingleFingerPan() const noexcept { return isPan() && maxTouches == 1 && numberOfClicks == 1; }
        bool isSingleFingerPanOrSwipe() const noexcept { return isPanOrSwipe() && maxTouches == 1 && numberOfClicks == 1; }
        bool isPinch() const noexcept { return gesture == (int)Gesture::pinch; }
    };

    explicit TouchGestureRecognizer (int maxClicks);
    ~TouchGestureRecognizer() override;

    /** Ignored when null or already added; the most recently added is called first. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** While false every mouse callback is ignored. */
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    /** Click window in ms for one input type (0 mouse, 1 touch, 2 pen), or for all. */
    void setClickInterval (int ms, int inputType);
    void setClickInterval (int ms);
    void clearHeld() noexcept { held = false; }

    double getScale() const noexcept { return scale; }
    int getDirection() const noexcept { return direction; }
    int getPinchAxis() const noexcept { return pinchAxis; }
    bool isVertical() const noexcept { return direction == MouseTracker::up || direction == MouseTracker::down; }
    bool isHorizontal() const noexcept { return direction == MouseTracker::left || direction == MouseTracker::right; }
    const std::vector<MouseTracker::Touch>& getTouches() const noexcept { return tracker.getTouches(); }

    /** Time counted into all gesture kinds, in seconds. */
    double getGestureDuration() const noexcept;
    /** Share of the counted time that the current kind holds, 0 to 1; NaN while no time is counted. */
    double getConfidence() const noexcept;
    /** The snapshot; with relativeTo, positions are in relativeTo's coordinates. */
    GestureInfo getGestureInfo (juce::Component* relativeTo) const;

    /** Counts the time up to the touches' latest sample into the given kind. */
    void accumulateTime (int kind);
    /** Reclassifies the gesture after a movement. */
    void update();
    /** Back to no gesture; the time counted so far is dropped. */
    void reset();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void clickStarted (const ScreenMouseEvent&) override;
    void touchStarted (MouseTracker&, const MouseTracker::Touch& touch) override;
    void touchMoved (MouseTracker&, const MouseTracker::Touch&) override;
    void fingersDown (MultiFingerTapAggregator&, int count, const MouseTracker::Touch&) override;
    void fingersUp (MultiFingerTapAggregator&, int count, const MouseTracker::Touch&) override;
    /** The hold timer. */
    void timerCallback() override;

    /** For tests: the owned members, whose windows tests close by hand. */
    ConsecutiveClickAggregator& getClickAggregator() noexcept { return clickAggregator; }
    MouseTracker& getTracker() noexcept { return tracker; }
    MultiFingerTapAggregator& getTapAggregator() noexcept { return tapAggregator; }

    double tapMaxDistanceMm = 5.0;
    double swipeMinDistanceMm = 30.0;
    double swipeMinSpeed = 200.0; ///< mm per second, halved for vertical movement
    double pinchMinDistanceChangeMm = 5.0;

private:
    bool isSwipeTouch (const MouseTracker::Touch& touch) const;
    bool isWithinTapDistance (const MouseTracker::Touch& touch) const;
    int largestGestureTimeIndex() const noexcept;
    juce::int64 latestSampleTimeMs() const;

    bool enabled = true;
    juce::ListenerList<Listener> listeners;
    ConsecutiveClickAggregator clickAggregator;
    MouseTracker tracker;
    MultiFingerTapAggregator tapAggregator;
    int gesture = (int)Gesture::none;
    bool held = false;
    int numberOfClicks = 0;
    int maxTouches = 0;
    int inputType = 0;
    juce::WeakReference<juce::Component> component;
    juce::Point<int> startPosition;
    juce::Point<int> currentPosition;
    int modifiers = 0;
    int direction = MouseTracker::none;
    int pinchAxis = (int)Axis::none;
    double scale = 1.0;
    juce::int64 lastUpdateTime = 0;
    juce::int64 gestureTime[6] = {};
    int clickIntervalMs[3] = {300, 300, 300};

    JUCE_DECLARE_NON_COPYABLE (TouchGestureRecognizer)
};
} // namespace quorix
