#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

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

/** Runs the message loop until what was posted before this call has been delivered (a
    text editor's change message, say), at most timeoutMs.
    @returns whether it was delivered. */
inline bool deliverPosted (int timeoutMs)
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered]
                                     { *delivered = true; });
    return pumpUntil ([delivered]
                      { return *delivered; },
                      timeoutMs);
}
} // namespace test_support
