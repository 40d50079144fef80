#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace quorix::test
{
/** Runs the message loop until done() holds, ten seconds at most (a loaded CI machine can
    stall the X server and this program for seconds). @returns done() at the end. */
inline bool runUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (!done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

/** Runs the message loop for a few turns, so that posted messages have arrived. */
inline void runPostedMessages()
{
    for (int i = 0; i < 5; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

/** Moves the real pointer and waits (bounded) until the X server reports it there. JUCE asks
    the server for the pointer's live position (a modal component does so to tell where an
    outside click went), so simulated clicks need the real pointer at their place. */
inline void movePointerTo (juce::Point<int> screenPosition)
{
    juce::Desktop::setMousePosition (screenPosition);
    EXPECT_TRUE (runUntil ([screenPosition]
                           { return juce::Desktop::getMousePosition() == screenPosition; }))
        << "pointer not moved to " << screenPosition.toString();
}

/** Moves the real pointer out of the way (bottom right of the screen), so that windows
    appearing under it send no enter or move events of their own. */
inline void parkPointer()
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    movePointerTo ({area.getRight() - 2, area.getBottom() - 2});
}

/** A left click at local inside c, delivered through c's window as the X server would, with
    the real pointer moved there first. */
inline void clickAt (juce::Component& c, juce::Point<int> local)
{
    movePointerTo (c.localPointToGlobal (local));
    auto* top = c.getTopLevelComponent();
    auto* peer = top->getPeer();
    ASSERT_NE (peer, nullptr) << "not on the desktop";
    const auto position = top->getLocalPoint (&c, local).toFloat();
    // A point where c does not show (scrolled away, clipped, covered) reaches whichever window
    // JUCE last saw the real pointer in, so such a click would hit something else at random.
    auto* hit = top->getComponentAt (position.toInt());
    ASSERT_TRUE (hit == &c || c.isParentOf (hit)) << "the click at " << local.toString() << " would miss its component";
    static juce::int64 time = 1000;
    time += 1000; // far apart: never a double click
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (source, position, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time);
    peer->handleMouseEvent (source, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            time + 10);
    peer->handleMouseEvent (source, position, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time + 20);
}

/** A key press delivered through c's window to its focused component (or the window). */
inline void pressKey (juce::Component& c, const juce::KeyPress& key)
{
    auto* peer = c.getTopLevelComponent()->getPeer();
    ASSERT_NE (peer, nullptr) << "not on the desktop";
    peer->handleKeyPress (key);
}
} // namespace quorix::test
