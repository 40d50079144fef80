#pragma once

#include "toolkit/input/ConsecutiveClickAggregator.h"

#include <vector>

namespace quorix
{
/** Follows every press (mouse button, finger or pen) from down to up and keeps, per press,
    a Touch: where it began, where it is, how far it went in each direction and how fast it
    last moved, in screen pixels and time.

    Takes events straight from a component (as a juce::MouseListener) or aggregated by a
    ConsecutiveClickAggregator (as its listener). Touches stay, finished, until every touch
    has ended, so counts cover the whole multi-touch episode.
    Thread: message thread; listeners may read the touches during their calls. */
class MouseTracker : public juce::MouseListener, public ConsecutiveClickAggregator::Listener
{
public:
    enum Direction
    {
        none = 0,
        up = 1,
        down = 2,
        left = 3,
        right = 4
    };

    /** The path of one press. */
    class Touch
    {
    public:
        struct Sample
        {
            juce::Time time;           ///< millisecond resolution
            juce::Point<int> position; ///< screen pixels
        };

        /** An empty touch: no sample, nothing travelled, not finished. */
        explicit Touch (bool keepAllSamples);
        /** A touch that begins at r's mouse-down point at r's event time. */
        Touch (const ScreenMouseEvent& r, bool keepAllSamples);

        /** Adds a movement to s: distance, direction and speed grow; a zero step stores
            nothing and, after more than 0.2 s without movement, sets the speed to 0. */
        void addSample (const Sample& s);

        /** Folds other into this touch as the running mean over touches 0..index (index 0:
            this touch becomes a copy of other). Touches whose main directions differ leave
            distances {1, 0, 0, 0, 0}: no dominant direction. */
        void mergeAverage (const Touch& other, int index);

        bool isActive() const noexcept { return !finished; }
        /** The direction with the longest path (none when nothing moved; lower on ties). */
        Direction getMainDirection() const noexcept;
        /** Up or down when the step is mostly vertical; a diagonal step counts as horizontal. */
        static Direction directionOf (juce::Point<int> step) noexcept;

        /** Latest sample time minus first, in ms (0 without samples). */
        juce::int64 getDurationMs() const noexcept;
        /** Path length in mm at the display under the latest position. */
        double getTotalDistanceMm() const;
        /** Speed of the last movement in mm per second. */
        double getSpeedMm() const;
        /** Path length over duration in mm per second; 0 when the duration is 0. */
        double getAverageSpeedMm() const;
        juce::Time getLatestSampleTime() const noexcept;

        int inputType = 0; ///< 0 mouse, 1 touch, 2 pen
        int numberOfClicks = 0;
        int modifiers = 0; ///< raw juce::ModifierKeys flags of the press
        juce::WeakReference<juce::Component> component;
        double totalDistance = 0.0;          ///< pixels
        double distancePerDirection[5] = {}; ///< pixels, by Direction
        double speed = 0.0;                  ///< pixels per second
        Direction lastDirection = none;
        std::vector<Sample> samples; ///< first: the press; last: the latest
        bool finished = false;
        bool keepAllSamples = false;

    private:
        juce::Point<int> latestPosition() const noexcept;
    };

    /** Told of every touch; all callbacks have an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void touchStarted (MouseTracker&, const Touch&) {}
        virtual void touchMoved (MouseTracker&, const Touch&) {}
        virtual void touchEnded (MouseTracker&, const Touch&) {}
        /** No touch is left; the touches are dropped after this call. */
        virtual void allTouchesEnded (MouseTracker&) {}
    };

    MouseTracker();
    ~MouseTracker() override;

    /** Ignored when null or already added; the most recently added is called first. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void clickDown (const ScreenMouseEvent& r) override;
    void clickDrag (const ScreenMouseEvent& r) override;
    void clickUp (const ScreenMouseEvent& r) override;

    /** The first unfinished touch that began at e's mouse-down time exactly, within 2 pixels
        of downScreenPosition, with e's input type; null when none. */
    Touch* findTouch (const juce::MouseEvent& e, juce::Point<int> downScreenPosition);

    int getNumTouches() const noexcept { return (int)touches.size(); }
    int getNumActiveTouches() const noexcept;
    const std::vector<Touch>& getTouches() const noexcept { return touches; }

    /** The mean of all touches (finished), built with mergeAverage. */
    Touch getCombinedTouch() const;

    /** When false, touches keep only their first and latest samples. */
    bool keepAllSamples = false;

private:
    juce::ListenerList<Listener> listeners;
    std::vector<Touch> touches;

    JUCE_DECLARE_NON_COPYABLE (MouseTracker)
};
} // namespace quorix
