#include "toolkit/support/ComponentOwnedLookAndFeel.h"

namespace quorix
{
namespace
{
    /** Holds the look-and-feel and deletes itself, with it, when the component goes. */
    class LookAndFeelKeeper final : private juce::ComponentListener
    {
    public:
        LookAndFeelKeeper (std::unique_ptr<juce::LookAndFeel> owned, juce::Component& target)
            : lookAndFeel (std::move (owned))
        {
            target.addComponentListener (this);
        }

    private:
        void componentBeingDeleted (juce::Component& component) override
        {
            component.removeComponentListener (this);

            // The component (and any child that inherits it) must drop its weak reference
            // before the look-and-feel dies.
            if (&component.getLookAndFeel() == lookAndFeel.get())
                component.setLookAndFeel (nullptr);

            delete this;
        }

        std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    };
} // namespace

void setComponentOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> lookAndFeel, juce::Component& component)
{
    if (lookAndFeel == nullptr)
        return;

    component.setLookAndFeel (lookAndFeel.get());
    new LookAndFeelKeeper (std::move (lookAndFeel), component); // deletes itself with the component
}
} // namespace quorix
