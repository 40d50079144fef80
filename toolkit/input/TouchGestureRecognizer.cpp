// juce::ListenerList registers a local iterator while it calls the listeners and removes it
// afterwards; GCC 12 and later cannot see the removal and warn of a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "toolkit/input/TouchGestureRecognizer.h"

namespace quorix
{
namespace
{
    constexpr int numGestureSlots = 6; // the five kinds and a spare slot

    int toIndex (TouchGestureRecognizer::Gesture g) noexcept { return (int)g; }

    TouchGestureRecognizer::Axis axisOf (MouseTracker::Direction d) noexcept
    {
        switch (d)
        {
            case MouseTracker::up:
            case MouseTracker::down:
                return TouchGestureRecognizer::Axis::vertical;
            case MouseTracker::left:
            case MouseTracker::right:
                return TouchGestureRecognizer::Axis::horizontal;
            case MouseTracker::none:
                break;
        }

        return TouchGestureRecognizer::Axis::none;
    }

    int truncatedDistance (juce::Point<int> a, juce::Point<int> b)
    {
        return (int)a.toDouble().getDistanceFrom (b.toDouble());
    }
} // namespace

TouchGestureRecognizer::TouchGestureRecognizer (int maxClicks)
    : clickAggregator (maxClicks)
    , tapAggregator (maxClicks)
{
    clickAggregator.addListener (&tracker);
    clickAggregator.addListener (this);
    tracker.addListener (this);
    tapAggregator.addListener (this);
    reset();
}

TouchGestureRecognizer::~TouchGestureRecognizer()
{
    stopTimer();
    tapAggregator.removeListener (this);
    tracker.removeListener (this);
    clickAggregator.removeListener (this);
    clickAggregator.removeListener (&tracker);
}

void TouchGestureRecognizer::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void TouchGestureRecognizer::removeListener (Listener* listener) { listeners.remove (listener); }

void TouchGestureRecognizer::setClickInterval (int ms, int type)
{
    if (juce::isPositiveAndBelow (type, 3))
        clickIntervalMs[type] = ms;
}

void TouchGestureRecognizer::setClickInterval (int ms)
{
    for (auto& interval : clickIntervalMs)
        interval = ms;
}

double TouchGestureRecognizer::getGestureDuration() const noexcept
{
    juce::int64 sum = 0;

    for (auto t : gestureTime)
        sum += t;

    return (double)sum / 1000.0;
}

double TouchGestureRecognizer::getConfidence() const noexcept
{
    double sum = 0.0;

    for (auto t : gestureTime)
        sum += (double)t;

    return (double)gestureTime[largestGestureTimeIndex()] / sum;
}

TouchGestureRecognizer::GestureInfo TouchGestureRecognizer::getGestureInfo (juce::Component* relativeTo) const
{
    GestureInfo info;
    info.gesture = gesture;
    info.held = held;
    info.numberOfClicks = numberOfClicks;
    info.maxTouches = maxTouches;
    info.inputType = inputType;
    info.component = component;
    info.startPosition = startPosition;
    info.currentPosition = currentPosition;
    info.modifiers = modifiers;

    if (relativeTo != nullptr)
    {
        info.startPosition = relativeTo->getLocalPoint (nullptr, startPosition);
        info.currentPosition = relativeTo->getLocalPoint (nullptr, currentPosition);
    }

    return info;
}

int TouchGestureRecognizer::largestGestureTimeIndex() const noexcept
{
    int best = 0;

    for (int i = 1; i < numGestureSlots; ++i)
        if (gestureTime[i] > gestureTime[best])
            best = i;

    return best;
}

juce::int64 TouchGestureRecognizer::latestSampleTimeMs() const
{
    juce::int64 latest = 0;
    bool found = false;

    for (auto& touch : tracker.getTouches())
    {
        const auto t = touch.getLatestSampleTime().toMilliseconds();

        if (!found || t > latest)
        {
            latest = t;
            found = true;
        }
    }

    return latest;
}

void TouchGestureRecognizer::accumulateTime (int kind)
{
    if (!juce::isPositiveAndBelow (kind, numGestureSlots))
        return;

    const auto latest = latestSampleTimeMs();
    gestureTime[kind] += latest - lastUpdateTime;

    if (largestGestureTimeIndex() != toIndex (Gesture::tap))
        gestureTime[toIndex (Gesture::tap)] = 0;

    lastUpdateTime = latest;

    // A swipe-like movement weighs double; a pan takes over the swipe time.
    auto& panTime = gestureTime[toIndex (Gesture::pan)];
    auto& swipeTime = gestureTime[toIndex (Gesture::swipe)];

    if (kind == toIndex (Gesture::pan))
    {
        panTime += swipeTime;
        swipeTime = 0;
    }
    else if (kind == toIndex (Gesture::swipe))
    {
        swipeTime *= 2;
        panTime = 0;
    }
}

bool TouchGestureRecognizer::isWithinTapDistance (const MouseTracker::Touch& touch) const
{
    return tapMaxDistanceMm > touch.getTotalDistanceMm();
}

bool TouchGestureRecognizer::isSwipeTouch (const MouseTracker::Touch& touch) const
{
    const auto horizontalMove = touch.lastDirection == MouseTracker::left || touch.lastDirection == MouseTracker::right;
    const auto speedLimit = swipeMinSpeed * (horizontalMove ? 1.0 : 0.5);

    auto speedMm = touch.getSpeedMm();

    if (speedMm == 0.0)
        speedMm = touch.getAverageSpeedMm();

    const auto distanceMm = touch.getTotalDistanceMm();
    const auto halfDistance = swipeMinDistanceMm / 2.0;
    const auto m = juce::jlimit (0.0, 1.0, (distanceMm - halfDistance) / (swipeMinDistanceMm - halfDistance));
    const auto u = juce::jlimit (0.0, 1.0, (speedMm - speedLimit / 2.0) / (speedLimit - speedLimit / 2.0));

    return u * m * 0.5 + (u + m) * 0.25 > 0.66;
}

void TouchGestureRecognizer::update()
{
    const auto& touches = tracker.getTouches();

    if (largestGestureTimeIndex() == toIndex (Gesture::tap))
    {
        bool allWithinTap = true;

        for (auto& touch : touches)
            allWithinTap = allWithinTap && isWithinTapDistance (touch);

        if (allWithinTap)
            return;
    }

    const auto combined = tracker.getCombinedTouch();
    const auto mainDirection = combined.getMainDirection();
    auto kind = Gesture::none;

    if (mainDirection != MouseTracker::none)
    {
        direction = mainDirection;
        bool allSwipe = true;

        for (auto& touch : touches)
            allSwipe = allSwipe && isSwipeTouch (touch);

        kind = allSwipe ? Gesture::swipe : Gesture::pan;
    }
    else if (!touches.empty() && !combined.samples.empty())
    {
        // The touches disagree: test whether they move apart or together.
        const auto centre = combined.samples.front().position;
        const auto r0 = touches.front().samples.front().position;
        const auto r1 = touches.front().samples.back().position;
        double sumStart = 1.0, sumNow = 1.0;
        int count = 0;
        auto axis = axisOf (touches.front().getMainDirection());

        for (auto& touch : touches)
        {
            const auto first = touch.samples.front().position;
            const auto latest = touch.samples.back().position;
            const auto change = std::abs (truncatedDistance (centre, latest) - truncatedDistance (centre, first));

            if (pixelsToMillimetres (change, latest.x, latest.y) > pinchMinDistanceChangeMm)
            {
                sumStart += truncatedDistance (r0, first);
                sumNow += truncatedDistance (r1, latest);
                ++count;

                if (axisOf (touch.getMainDirection()) != axis)
                    axis = Axis::none;
            }
        }

        kind = count > 0 ? Gesture::pinch : Gesture::none;
        scale = count > 0 ? sumNow / sumStart : 1.0;
        pinchAxis = (int)axis;
    }

    accumulateTime (toIndex (kind));
    gesture = largestGestureTimeIndex();

    if (!combined.samples.empty())
        currentPosition = combined.samples.back().position;
}

void TouchGestureRecognizer::reset()
{
    gesture = toIndex (Gesture::none);
    held = false;
    numberOfClicks = 0;
    maxTouches = 0;
    inputType = 0;
    modifiers = 0;
    component = nullptr;
    startPosition = {};
    currentPosition = {};
    direction = MouseTracker::none;
    pinchAxis = (int)Axis::none;
    scale = 1.0;

    for (auto& t : gestureTime)
        t = 0;
}

void TouchGestureRecognizer::mouseDown (const juce::MouseEvent& e)
{
    if (!enabled)
        return;

    const auto interval = clickIntervalMs[juce::jlimit (0, 2, (int)e.source.getType())];
    clickAggregator.clickIntervalMs = interval;
    tapAggregator.setClickInterval (interval);
    clickAggregator.mouseDown (e);
    tapAggregator.mouseDown (e);
}

void TouchGestureRecognizer::mouseDrag (const juce::MouseEvent& e)
{
    if (!enabled)
        return;

    clickAggregator.mouseDrag (e);
    tapAggregator.mouseDrag (e);
}

void TouchGestureRecognizer::mouseUp (const juce::MouseEvent& e)
{
    if (!enabled)
        return;

    clickAggregator.mouseUp (e);
    tapAggregator.mouseUp (e);
}

void TouchGestureRecognizer::clickStarted (const ScreenMouseEvent&)
{
    listeners.call ([this] (Listener& l)
                    { l.touchPressed (*this); });
}

void TouchGestureRecognizer::touchStarted (MouseTracker& source, const MouseTracker::Touch& touch)
{
    maxTouches = juce::jmax (maxTouches, source.getNumTouches());

    if (source.getNumTouches() != 1 || touch.samples.empty())
        return;

    gesture = toIndex (Gesture::tap);
    numberOfClicks = touch.numberOfClicks;
    inputType = touch.inputType;
    component = touch.component;
    modifiers = touch.modifiers;
    startPosition = currentPosition = touch.samples.front().position;
    gestureTime[toIndex (Gesture::tap)] = 1;
    lastUpdateTime = touch.samples.front().time.toMilliseconds();
    listeners.call ([this] (Listener& l)
                    { l.gestureChanged (*this); });
    startTimer (clickIntervalMs[juce::jlimit (0, 2, touch.inputType)]);
}

void TouchGestureRecognizer::touchMoved (MouseTracker&, const MouseTracker::Touch&)
{
    update();

    if (gesture != toIndex (Gesture::tap))
        listeners.call ([this] (Listener& l)
                        { l.gestureChanged (*this); });
}

void TouchGestureRecognizer::fingersDown (MultiFingerTapAggregator&, int count, const MouseTracker::Touch&)
{
    maxTouches = count;
}

void TouchGestureRecognizer::fingersUp (MultiFingerTapAggregator&, int, const MouseTracker::Touch&)
{
    stopTimer();
    listeners.call ([this] (Listener& l)
                    { l.gestureEnded (*this); });
    reset();
}

void TouchGestureRecognizer::timerCallback()
{
    stopTimer();

    if (gesture == toIndex (Gesture::tap))
    {
        held = true;
        listeners.call ([this] (Listener& l)
                        { l.gestureHeld (*this); });
    }
}
} // namespace quorix
