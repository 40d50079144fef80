#include "toolkit/components/MultiStateButton.h"

#include "toolkit/values/ListenerCalls.h"

namespace quorix
{
MultiStateButton::MultiStateButton() { setRepaintsOnMouseActivity (true); }

MultiStateButton::~MultiStateButton()
{
    listeners.clear();
    for (int i = states.size(); --i >= 0;)
        states.remove (i);
    stopTimer();
}

int MultiStateButton::addState (State* newState)
{
    states.add (newState);
    repaint();

    // The index is already 0: enter the first state here, or an animated first state would
    // never get its timer.
    if (states.size() == 1 && newState != nullptr)
        enterState (*newState);

    return states.size() - 1;
}

void MultiStateButton::enterState (State& state)
{
    state.stateEntered();
    const auto rate = state.getAnimationRateHz();
    if (rate != 0)
        startTimerHz (rate);
    else
        stopTimer();
}

void MultiStateButton::setState (int index, bool animate)
{
    if (index < 0 || index >= states.size() || index == currentStateIndex)
        return;

    auto* old = states[currentStateIndex];
    if (animate && old != nullptr && old->getAnimationRateHz() != 0)
    {
        old->beginTransitionOut();
        pendingTransition = {true, index};
        return;
    }

    currentStateIndex = index;
    if (old != nullptr)
        old->stateLeft();
    if (auto* entered = states[index])
        enterState (*entered);
    repaint();
    callListenersNewestFirst (listeners, [this] (Listener& l)
                              { l.multiStateButtonStateChanged (this); });
}

void MultiStateButton::timerCallback()
{
    repaint();

    auto* current = states[currentStateIndex];
    if (pendingTransition.pending && current != nullptr && current->getTransitionProgress() == 1.0f)
    {
        const auto target = pendingTransition.targetIndex;
        pendingTransition = {false, 0};
        setState (target, false);
    }
}

void MultiStateButton::mouseUp (const juce::MouseEvent& event)
{
    lastClickModifiers = event.mods;
    if (pendingTransition.pending)
        return;

    if (cycleOnClick && !states.isEmpty()) // without states there is no next one
        setState ((currentStateIndex + 1) % states.size(), true);

    callListenersNewestFirst (listeners, [this] (Listener& l)
                              { l.multiStateButtonClicked (this); });
}

void MultiStateButton::paint (juce::Graphics& g)
{
    if (auto* state = states[currentStateIndex])
        state->paint (g, getLocalBounds().toFloat(), isMouseButtonDown(), isMouseOver());
}

void MultiStateButton::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void MultiStateButton::removeListener (Listener* listener) { listeners.remove (listener); }
} // namespace quorix
