// juce::ListenerList registers a local iterator while it calls the listeners and removes it
// afterwards; GCC 12 and later cannot see the removal and warn of a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "toolkit/input/ConsecutiveClickAggregator.h"

namespace quorix
{
ConsecutiveClickAggregator::PendingMouseDown::PendingMouseDown (ConsecutiveClickAggregator& ownerToUse,
                                                                const juce::MouseEvent& press)
    : owner (ownerToUse)
    , downEvent (copyWithClickCount (press, 1))
    , component (press.eventComponent)
    , downScreenPosition (press.getScreenPosition())
{
    startTimer (owner.clickIntervalMs);
}

ConsecutiveClickAggregator::PendingMouseDown::~PendingMouseDown() = default;

void ConsecutiveClickAggregator::PendingMouseDown::addClick (const juce::MouseEvent& press)
{
    ++clickCount;
    downEvent = copyWithClickCount (press, clickCount);
    component = press.eventComponent;
    upEvent.reset();
}

void ConsecutiveClickAggregator::PendingMouseDown::handleDrag (const juce::MouseEvent& drag)
{
    if (!drag.mouseWasDraggedSinceMouseDown())
        return;

    stopTimer();

    if (!downDelivered && downEvent != nullptr)
        deliverDown();

    const ScreenMouseEvent record (*copyWithClickCount (drag, clickCount), component.get(), downScreenPosition,
                                   drag.getScreenPosition());
    owner.listeners.call ([&] (Listener& l)
                          { l.clickDrag (record); });
}

void ConsecutiveClickAggregator::PendingMouseDown::handleUp (const juce::MouseEvent& release)
{
    upEvent = copyWithClickCount (release, clickCount);
    upScreenPosition = release.getScreenPosition();

    if (clickCount >= owner.maxClicks)
        timerCallback();
    else if (!isTimerRunning())
        deliverUpAndRemove();
}

void ConsecutiveClickAggregator::PendingMouseDown::deliverDown()
{
    const ScreenMouseEvent record (*downEvent, component.get(), downScreenPosition, downScreenPosition);
    owner.listeners.call ([&] (Listener& l)
                          { l.clickDown (record); });
    downDelivered = true;
}

void ConsecutiveClickAggregator::PendingMouseDown::deliverUpAndRemove()
{
    if (upEvent == nullptr)
        return;

    const ScreenMouseEvent record (*upEvent, component.get(), downScreenPosition, upScreenPosition);
    owner.listeners.call ([&] (Listener& l)
                          { l.clickUp (record); });
    owner.removePending (this); // deletes this object: nothing may follow
}

void ConsecutiveClickAggregator::PendingMouseDown::timerCallback()
{
    stopTimer();

    if (!downDelivered && downEvent != nullptr)
        deliverDown();

    if (upEvent != nullptr)
        deliverUpAndRemove();
}

ConsecutiveClickAggregator::ConsecutiveClickAggregator (int maxClicksToUse)
    : maxClicks (maxClicksToUse)
{
}

ConsecutiveClickAggregator::~ConsecutiveClickAggregator()
{
    // Pending presses go silently: their timers stop with them.
    pendingDowns.clear();
}

void ConsecutiveClickAggregator::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void ConsecutiveClickAggregator::removeListener (Listener* listener) { listeners.remove (listener); }

void ConsecutiveClickAggregator::removePending (PendingMouseDown* pending) { pendingDowns.removeObject (pending); }

ConsecutiveClickAggregator::PendingMouseDown* ConsecutiveClickAggregator::findPendingMouseDown (const juce::MouseEvent& e) const
{
    const auto pressPoint = e.getMouseDownScreenPosition();
    const auto threshold = millimetresToPixels (maxDistanceMm, pressPoint);
    const auto type = e.source.getType();

    PendingMouseDown* best = nullptr;
    int bestDistance = 0;

    for (auto* pending : pendingDowns)
    {
        if (pending->getComponent() == nullptr || pending->getDownEvent() == nullptr)
            continue;

        if (pending->getDownEvent()->eventTime > e.eventTime || pending->getDownEvent()->source.getType() != type)
            continue;

        const auto distance = (int)pressPoint.toDouble().getDistanceFrom (pending->getDownScreenPosition().toDouble());

        if (distance < threshold && (best == nullptr || distance < bestDistance))
        {
            best = pending;
            bestDistance = distance;
        }
    }

    return best;
}

void ConsecutiveClickAggregator::mouseDown (const juce::MouseEvent& e)
{
    if (auto* pending = findPendingMouseDown (e))
    {
        pending->addClick (e);
        return;
    }

    pendingDowns.add (new PendingMouseDown (*this, e));
    const ScreenMouseEvent record (e);
    listeners.call ([&] (Listener& l)
                    { l.clickStarted (record); });
}

void ConsecutiveClickAggregator::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* pending = findPendingMouseDown (e))
        pending->handleDrag (e);
}

void ConsecutiveClickAggregator::mouseUp (const juce::MouseEvent& e)
{
    if (auto* pending = findPendingMouseDown (e))
    {
        pending->handleUp (e);
        return;
    }

    const ScreenMouseEvent record (e);
    listeners.call ([&] (Listener& l)
                    { l.clickUp (record); });
}
} // namespace quorix
