#pragma once

#include "toolkit/components/Dialog.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorix::test
{
/** Runs the message loop until condition holds, ten seconds at most (a loaded CI machine
    can stall the X server and this program for seconds). */
template <typename Condition>
bool dispatchUntil (Condition condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

/** Fails the test and ends every modal loop when it fires, so that a dialog that never
    closes cannot hang the test program. Arm it before entering a modal loop. */
class ModalWatchdog : private juce::Timer
{
public:
    explicit ModalWatchdog (int timeoutMs = 5000) { startTimer (timeoutMs); }
    ~ModalWatchdog() override { stopTimer(); }

    bool hasFired() const noexcept { return fired; }

private:
    void timerCallback() override
    {
        stopTimer();
        fired = true;
        ADD_FAILURE() << "watchdog: a modal loop did not end";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    }

    bool fired = false;
};

/** Waits (polling every 10 ms on the message thread, also inside modal loops) for a modal
    component of type T other than the ones to skip, then hands it to answer once. Post it
    before entering the modal loop it is meant to answer. */
template <typename T = quorix::Dialog>
class ModalAnswerer : private juce::Timer
{
public:
    explicit ModalAnswerer (std::function<void (T&)> answerToGive, juce::Component* skip = nullptr)
        : answer (std::move (answerToGive))
        , ignored (skip)
    {
        startTimer (10);
    }
    ~ModalAnswerer() override { stopTimer(); }

    bool hasAnswered() const noexcept { return answered; }

private:
    void timerCallback() override
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        auto* target = dynamic_cast<T*> (modal);
        if (target == nullptr || modal == ignored || !modal->isShowing())
            return;
        stopTimer();
        answered = true;
        answer (*target);
    }

    std::function<void (T&)> answer;
    juce::Component* ignored;
    bool answered = false;
};

/** Clicks the dialog's button with the given result (its ID), as a user would. */
inline void clickButton (quorix::Dialog& dialog, int result)
{
    auto* button = dialog.getButton (result);
    ASSERT_NE (button, nullptr) << result;
    button->triggerClick();
}

/** A key pressed in the window of component, delivered to its focused component. */
inline void pressKey (juce::Component& component, const juce::KeyPress& key)
{
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (key);
}

/** Gives component the keyboard focus, waiting (bounded) for the X server to hand it over. */
inline bool focus (juce::Component& component)
{
    return dispatchUntil ([&]
                          {
        if (!component.hasKeyboardFocus (false))
            component.grabKeyboardFocus();
        return component.hasKeyboardFocus (false); });
}

/** A left-button press and release at a point of the window that holds component
    (position in component's coordinates); time in milliseconds since the epoch. */
inline void clickAt (juce::Component& component, juce::Point<int> position, juce::int64 timeMs)
{
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto inPeer = peer->getComponent().getLocalPoint (&component, position).toFloat();
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (source, inPeer, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, timeMs);
    peer->handleMouseEvent (source, inPeer, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, timeMs + 5);
}

/** Moves the mouse to position over component without a button (hands the pointer over). */
inline void moveTo (juce::Component& component, juce::Point<int> position, juce::int64 timeMs)
{
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto inPeer = peer->getComponent().getLocalPoint (&component, position).toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, timeMs);
}
} // namespace quorix::test
