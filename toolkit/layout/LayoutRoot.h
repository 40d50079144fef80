#pragma once

#include "toolkit/layout/Section.h"

namespace quorix::Layout
{
/** Hosts a section tree inside a parent component.

    A transparent layer component fills the parent and is the component of the root
    section "root", so every component placed by the tree is a child of the layer and the
    tree's coordinates are the layer's. When the parent is resized the layer follows and
    the tree is laid out again. Build sections under getContentRoot() ("contentRoot").

    The layer takes the parent's size at the parent's next resize after attaching.
    Thread: message thread. Not copyable. */
class LayoutRoot : public juce::ComponentListener
{
public:
    /** A null parent leaves the layout detached. */
    explicit LayoutRoot (juce::Component* parent);
    ~LayoutRoot() override;

    /** Moves the layer from the present parent (if it still exists) into parent, topmost,
        named after the parent + "::LayoutComponent". Null detaches. The layer's size is not
        changed here. */
    void setParentComponent (juce::Component* parent);
    juce::Component* getParentComponent() const noexcept { return parentComponent.get(); }

    /** The section "contentRoot" below the root section. */
    Section* getContentRoot();
    const Section* getContentRoot() const;
    Section& getRootSection() noexcept { return rootSection; }

    juce::Component& getLayoutComponent() noexcept { return layoutComponent; }
    const juce::Component& getLayoutComponent() const noexcept { return layoutComponent; }

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    juce::WeakReference<juce::Component> parentComponent;
    Section rootSection{"root"};
    juce::Component layoutComponent;

    JUCE_DECLARE_NON_COPYABLE (LayoutRoot)
};
} // namespace quorix::Layout
