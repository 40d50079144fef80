#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace test_support
{
/** Runs the message loop in 5 ms slices until the condition holds or timeoutMs have
    passed. Tests wait for the event they expect this way, never for a fixed time.
    @returns whether the condition held. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}
} // namespace test_support
