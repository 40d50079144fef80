// juce::ListenerList registers a local iterator while it calls the listeners and removes it
// afterwards; GCC 12 and later cannot see the removal and warn of a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "toolkit/input/MouseTracker.h"

#include <cmath>

namespace quorix
{
namespace
{
    // A touch that has not moved for this long has stopped.
    constexpr double speedResetSeconds = 0.2;
    // Presses that began within this many pixels at the same time are the same press.
    constexpr int touchMatchPixels = 2;

    int indexOfLargest (const double* values, int count) noexcept
    {
        int best = 0;

        for (int i = 1; i < count; ++i)
            if (values[i] > values[best])
                best = i;

        return best;
    }

    int distanceInWholePixels (juce::Point<int> a, juce::Point<int> b)
    {
        return (int)a.toDouble().getDistanceFrom (b.toDouble());
    }
} // namespace

MouseTracker::Touch::Touch (bool keepAll)
    : keepAllSamples (keepAll)
{
}

MouseTracker::Touch::Touch (const ScreenMouseEvent& r, bool keepAll)
    : inputType ((int)r.event.source.getType())
    , numberOfClicks (r.event.getNumberOfClicks())
    , modifiers (r.event.mods.getRawFlags())
    , component (r.component)
    , keepAllSamples (keepAll)
{
    samples.reserve (2);
    samples.push_back ({r.event.eventTime, r.mouseDownScreenPosition});

    if (!keepAllSamples)
        samples.push_back (samples.front());
}

void MouseTracker::Touch::addSample (const Sample& s)
{
    if (samples.empty())
    {
        samples.push_back (s);
        return;
    }

    const auto& last = samples.back();
    const auto step = s.position - last.position;
    const auto distance = std::hypot ((double)step.x, (double)step.y);
    const auto seconds = (s.time - last.time).inSeconds();

    totalDistance += distance;

    if (distance > 0.0)
    {
        const auto dir = directionOf (step);
        lastDirection = dir;
        distancePerDirection[dir] += distance;

        if (seconds > 0.0)
            speed = distance / seconds;

        if (keepAllSamples)
            samples.push_back (s);
        else
            samples.back() = s;
    }
    else if (seconds > speedResetSeconds)
    {
        speed = 0.0;
    }
}

void MouseTracker::Touch::mergeAverage (const Touch& other, int index)
{
    if (index <= 0)
    {
        *this = other;
        return;
    }

    const auto w = 1.0 / index;
    const auto g = (double)index / (index + 1);

    numberOfClicks = juce::jmax (numberOfClicks, other.numberOfClicks);
    modifiers |= other.modifiers;
    finished = finished && other.finished;

    if (samples.empty())
    {
        const auto firstTime = other.samples.empty() ? juce::Time() : other.samples.front().time;
        samples = {{firstTime, {}}, {juce::Time(), {}}};
    }
    else
    {
        samples = {samples.front(), samples.back()};
    }

    auto& first = samples.front();
    auto& latest = samples.back();

    if (!other.samples.empty())
    {
        const auto& otherFirst = other.samples.front();
        const auto& otherLatest = other.samples.back();
        first.position += {(int)(otherFirst.position.x * w), (int)(otherFirst.position.y * w)};
        first.time = juce::jmin (first.time, otherFirst.time);
        latest.position += {(int)(otherLatest.position.x * w), (int)(otherLatest.position.y * w)};
        latest.time = juce::jmax (latest.time, otherLatest.time);
    }

    const auto ownMain = getMainDirection();
    const auto otherMain = other.getMainDirection();

    totalDistance = (totalDistance + w * other.totalDistance) * g;
    speed = (speed + w * other.speed) * g;

    for (int k = 0; k < 5; ++k)
        distancePerDirection[k] = (distancePerDirection[k] + w * other.distancePerDirection[k]) * g;

    lastDirection = (Direction)indexOfLargest (distancePerDirection, 5);

    if (ownMain != otherMain)
    {
        for (auto& d : distancePerDirection)
            d = 0.0;
        distancePerDirection[none] = 1.0;
    }

    first.position = {(int)(first.position.x * g), (int)(first.position.y * g)};
    latest.position = {(int)(latest.position.x * g), (int)(latest.position.y * g)};
}

MouseTracker::Direction MouseTracker::Touch::getMainDirection() const noexcept
{
    return (Direction)indexOfLargest (distancePerDirection, 5);
}

MouseTracker::Direction MouseTracker::Touch::directionOf (juce::Point<int> step) noexcept
{
    if (std::abs (step.x) < std::abs (step.y))
        return step.y <= 0 ? up : down;

    return step.x <= 0 ? left : right;
}

juce::int64 MouseTracker::Touch::getDurationMs() const noexcept
{
    if (samples.empty())
        return 0;

    return samples.back().time.toMilliseconds() - samples.front().time.toMilliseconds();
}

juce::Point<int> MouseTracker::Touch::latestPosition() const noexcept
{
    return samples.empty() ? juce::Point<int>() : samples.back().position;
}

double MouseTracker::Touch::getTotalDistanceMm() const
{
    const auto p = latestPosition();
    return pixelsToMillimetres (totalDistance, p.x, p.y);
}

double MouseTracker::Touch::getSpeedMm() const
{
    const auto p = latestPosition();
    return pixelsToMillimetres (speed, p.x, p.y);
}

double MouseTracker::Touch::getAverageSpeedMm() const
{
    const auto durationMs = getDurationMs();

    if (durationMs == 0)
        return 0.0;

    const auto p = latestPosition();
    return pixelsToMillimetres (totalDistance / ((double)durationMs / 1000.0), p.x, p.y);
}

juce::Time MouseTracker::Touch::getLatestSampleTime() const noexcept
{
    return samples.empty() ? juce::Time() : samples.back().time;
}

MouseTracker::MouseTracker() = default;
MouseTracker::~MouseTracker() = default;

void MouseTracker::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void MouseTracker::removeListener (Listener* listener) { listeners.remove (listener); }

void MouseTracker::mouseDown (const juce::MouseEvent& e) { clickDown (ScreenMouseEvent (e)); }
void MouseTracker::mouseDrag (const juce::MouseEvent& e) { clickDrag (ScreenMouseEvent (e)); }
void MouseTracker::mouseUp (const juce::MouseEvent& e) { clickUp (ScreenMouseEvent (e)); }

void MouseTracker::clickDown (const ScreenMouseEvent& r)
{
    touches.emplace_back (r, keepAllSamples);
    // Listeners get a copy: one of them may start another touch, which can move the vector.
    const auto touch = touches.back();
    listeners.call ([&] (Listener& l)
                    { l.touchStarted (*this, touch); });
}

void MouseTracker::clickDrag (const ScreenMouseEvent& r)
{
    auto* touch = findTouch (r.event, r.mouseDownScreenPosition);

    if (touch == nullptr)
        return;

    touch->addSample ({r.event.eventTime, r.screenPosition});
    const auto moved = *touch;
    listeners.call ([&] (Listener& l)
                    { l.touchMoved (*this, moved); });
}

void MouseTracker::clickUp (const ScreenMouseEvent& r)
{
    auto* touch = findTouch (r.event, r.mouseDownScreenPosition);

    if (touch == nullptr)
        return;

    touch->addSample ({r.event.eventTime, r.screenPosition});
    touch->finished = true;
    const auto ended = *touch;
    listeners.call ([&] (Listener& l)
                    { l.touchEnded (*this, ended); });

    if (getNumActiveTouches() == 0)
    {
        listeners.call ([&] (Listener& l)
                        { l.allTouchesEnded (*this); });
        touches.clear();
    }
}

MouseTracker::Touch* MouseTracker::findTouch (const juce::MouseEvent& e, juce::Point<int> downScreenPosition)
{
    const auto type = (int)e.source.getType();

    for (auto& touch : touches)
    {
        if (touch.finished || touch.samples.empty() || touch.inputType != type)
            continue;

        const auto& first = touch.samples.front();

        if (first.time == e.mouseDownTime && distanceInWholePixels (first.position, downScreenPosition) <= touchMatchPixels)
            return &touch;
    }

    return nullptr;
}

int MouseTracker::getNumActiveTouches() const noexcept
{
    int active = 0;

    for (auto& touch : touches)
        if (touch.isActive())
            ++active;

    return active;
}

MouseTracker::Touch MouseTracker::getCombinedTouch() const
{
    Touch combined (keepAllSamples);
    combined.finished = true;

    for (size_t i = 0; i < touches.size(); ++i)
        combined.mergeAverage (touches[i], (int)i);

    return combined;
}
} // namespace quorix
