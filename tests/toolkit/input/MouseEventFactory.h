#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix::test
{
/** One mouse event with every field given, so that tests control times and positions. */
struct EventSpec
{
    juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
    juce::Component* component = nullptr;
    juce::Point<float> position;
    juce::int64 timeMs = 0;
    juce::Point<float> downPosition;
    juce::int64 downTimeMs = 0;
    int clicks = 1;
    bool dragged = false;
    int modifierFlags = 0;
};

inline juce::MouseEvent makeEvent (const EventSpec& s)
{
    return juce::MouseEvent (s.source, s.position, juce::ModifierKeys (s.modifierFlags),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, s.component, s.component, juce::Time (s.timeMs),
                             s.downPosition, juce::Time (s.downTimeMs), s.clicks, s.dragged);
}

/** A press at point p at time t (its own mouse-down). */
inline juce::MouseEvent makePress (juce::Component& c, juce::Point<float> p, juce::int64 t, int clicks = 1)
{
    return makeEvent ({juce::Desktop::getInstance().getMainMouseSource(), &c, p, t, p, t, clicks, false, 0});
}
} // namespace quorix::test
