#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** Shows one of its children at a time, over its whole area. When the child shown is
    hidden by someone else, the next child is shown (with a single child, the same one
    again). Thread: message thread. */
class ComponentSwitcher : public juce::Component, private juce::ComponentListener
{
public:
    ComponentSwitcher();
    ~ComponentSwitcher() override;

    /** Adds component (not owned) as the topmost child, hidden. */
    void addComponent (juce::Component* component);

    /** Hides the child shown and shows the child at index over the whole area (with the
        keyboard focus when it is showing); an index outside the children shows nothing. */
    void showComponent (int index);

    /** Shows the child after the current one, wrapping round; child 0 when none is shown. */
    void showNext();

    /** The child shown, or null. */
    juce::Component* getCurrentComponent() const noexcept { return current.getComponent(); }

    void resized() override;

private:
    void componentVisibilityChanged (juce::Component& component) override;

    juce::Component::SafePointer<juce::Component> current;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentSwitcher)
};
} // namespace sonorell
