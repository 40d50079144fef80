// juce::ListenerList registers a local iterator while it calls the listeners and removes it
// afterwards; GCC 12 and later cannot see the removal and warn of a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "toolkit/input/MultiFingerTapAggregator.h"

namespace quorix
{
MultiFingerTapAggregator::MultiFingerTapAggregator (int maxClicks)
    : clickAggregator (maxClicks)
{
    clickAggregator.addListener (&tracker);
    tracker.addListener (this);
}

MultiFingerTapAggregator::~MultiFingerTapAggregator()
{
    stopTimer();
    tracker.removeListener (this);
    clickAggregator.removeListener (&tracker);
}

void MultiFingerTapAggregator::mouseDown (const juce::MouseEvent& e) { clickAggregator.mouseDown (e); }
void MultiFingerTapAggregator::mouseDrag (const juce::MouseEvent& e) { clickAggregator.mouseDrag (e); }
void MultiFingerTapAggregator::mouseUp (const juce::MouseEvent& e) { clickAggregator.mouseUp (e); }

void MultiFingerTapAggregator::setClickInterval (int ms) { clickAggregator.clickIntervalMs = ms; }

void MultiFingerTapAggregator::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void MultiFingerTapAggregator::removeListener (Listener* listener) { listeners.remove (listener); }

void MultiFingerTapAggregator::touchStarted (MouseTracker&, const MouseTracker::Touch& touch)
{
    combinedDown.mergeAverage (touch, downCount);
    ++downCount;

    if (!isTimerRunning())
        startTimer (tapWindowMs);
}

void MultiFingerTapAggregator::touchEnded (MouseTracker&, const MouseTracker::Touch& touch)
{
    combinedUp.mergeAverage (touch, upCount);
    ++upCount;
}

void MultiFingerTapAggregator::allTouchesEnded (MouseTracker&) { finishTap(); }

void MultiFingerTapAggregator::timerCallback()
{
    stopTimer();
    const auto count = downCount;
    listeners.call ([&] (Listener& l)
                    { l.fingersDown (*this, count, combinedDown); });

    if (tracker.getNumActiveTouches() == 0)
        finishTap();
}

void MultiFingerTapAggregator::finishTap()
{
    stopTimer();
    const auto count = downCount;
    listeners.call ([&] (Listener& l)
                    { l.fingersUp (*this, count, combinedUp); });

    downCount = 0;
    upCount = 0;
    combinedDown = MouseTracker::Touch (false);
    combinedUp = MouseTracker::Touch (false);
}
} // namespace quorix
