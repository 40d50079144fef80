#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** Writes one line of text per mouse event, for tracing gesture problems. Derived classes
    decide where the line goes by implementing log.

    Line: "<ms since epoch> <mouse|touch|pen|unknown>[<source index>] <kind>; pos (x, y);
    mods <raw flags>; <clicked|dragged>;  pressed <ms> ms;" followed, for wheel events, by
    " delta (dx, dy);" and the flags " inertial;", " reversed;", " smooth;" that are set.
    Thread: message thread. */
class MouseEventLogger
{
public:
    virtual ~MouseEventLogger() = default;

    /** Receives each finished line. */
    virtual void log (const juce::String& line) = 0;

    void logMouseDown (const juce::MouseEvent& e);
    void logMouseDrag (const juce::MouseEvent& e);
    void logMouseUp (const juce::MouseEvent& e);
    void logDoubleClick (const juce::MouseEvent& e);
    void logMouseWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);

    /** Builds the line for e with the given kind label (and wheel details when not null)
        and passes it to log. */
    void describeEvent (const juce::MouseEvent& e, const juce::String& kind, const juce::MouseWheelDetails* wheel);
};
} // namespace quorix
