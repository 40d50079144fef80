#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
/** Gives component a look-and-feel that lives exactly as long as the component.

    The component uses lookAndFeel from now on; when the component is deleted, it first
    lets go of the look-and-feel (so no weak reference to it is left) and then the
    look-and-feel is deleted. Setting another look-and-feel on the component later does not
    delete this one early; it still goes with the component.

    A null lookAndFeel does nothing. Reports no failure.
    Thread: message thread. */
void setComponentOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> lookAndFeel, juce::Component& component);
} // namespace quorix
