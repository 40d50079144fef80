#include "toolkit/components/ComponentOwnedObjectDeleteHelper.h"

namespace quorix
{
void ComponentOwnedLookAndFeelDeleteHelper::objectBeingDeleted (juce::Component& component, juce::LookAndFeel*)
{
    // Clears only the component's own reference (JUCE does nothing when it has none), so
    // no weak reference to the dying look-and-feel is left in the component.
    component.setLookAndFeel (nullptr);
}

void setComponentOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> lookAndFeel, juce::Component& component)
{
    if (lookAndFeel == nullptr)
        return;

    if (&component.getLookAndFeel() != lookAndFeel.get())
        component.setLookAndFeel (lookAndFeel.get());

    attachOwnedObject<juce::LookAndFeel> (true, component, std::move (lookAndFeel),
                                          std::make_unique<ComponentOwnedLookAndFeelDeleteHelper>());
}
} // namespace quorix
