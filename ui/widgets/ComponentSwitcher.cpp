#include "ui/widgets/ComponentSwitcher.h"

namespace sonorell
{
ComponentSwitcher::ComponentSwitcher()
{
    setOpaque (false);
}

ComponentSwitcher::~ComponentSwitcher()
{
    if (current != nullptr)
        current->removeComponentListener (this);
}

void ComponentSwitcher::addComponent (juce::Component* component)
{
    if (component == nullptr)
        return;

    component->setVisible (false);
    addChildComponent (component);
}

void ComponentSwitcher::showComponent (int index)
{
    if (current != nullptr)
    {
        // Stop listening first: hiding it must not switch to the next child.
        current->removeComponentListener (this);
        current->setVisible (false);
    }

    current = getChildComponent (index);
    if (current == nullptr)
        return;

    current->setBounds (getLocalBounds());
    current->setVisible (true);
    if (current->isShowing())
        current->grabKeyboardFocus();
    current->addComponentListener (this);
}

void ComponentSwitcher::showNext()
{
    const auto index = getIndexOfChildComponent (current.getComponent());
    showComponent (index < 0 || getNumChildComponents() == 0 ? 0 : (index + 1) % getNumChildComponents());
}

void ComponentSwitcher::resized()
{
    if (current != nullptr)
        current->setBounds (getLocalBounds());
}

void ComponentSwitcher::componentVisibilityChanged (juce::Component& component)
{
    if (&component == current.getComponent() && !component.isVisible())
        showNext();
}
} // namespace sonorell
