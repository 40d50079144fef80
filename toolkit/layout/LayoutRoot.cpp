#include "toolkit/layout/LayoutRoot.h"

namespace quorix::Layout
{
LayoutRoot::LayoutRoot (juce::Component* parent)
{
    layoutComponent.setInterceptsMouseClicks (false, true);
    rootSection.setComponent (&layoutComponent, false);
    rootSection.addChild ("contentRoot");
    setParentComponent (parent);
}

LayoutRoot::~LayoutRoot()
{
    setParentComponent (nullptr);
}

void LayoutRoot::setParentComponent (juce::Component* parent)
{
    if (auto* old = parentComponent.get())
    {
        old->removeChildComponent (&layoutComponent);
        old->removeComponentListener (this);
    }
    parentComponent = parent;

    if (parent != nullptr)
    {
        layoutComponent.setVisible (true);
        parent->addChildComponent (&layoutComponent, -1);
        parent->addComponentListener (this);
        layoutComponent.setName (parent->getName() + "::LayoutComponent");
    }
}

Section* LayoutRoot::getContentRoot()
{
    return rootSection.findSection ("contentRoot");
}

const Section* LayoutRoot::getContentRoot() const
{
    return const_cast<Section&> (rootSection).findSection ("contentRoot");
}

void LayoutRoot::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && &component == parentComponent.get())
        layoutComponent.setBounds (0, 0, component.getWidth(), component.getHeight());
}
} // namespace quorix::Layout
