#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** Gives a component (its owner) a soft shadow: a window named "Shadow", 40 pixels larger
    on every side, kept directly behind the owner, into which a blurred rounded rectangle of
    the owner's size is painted (black at alpha 0x90, radius 4).

    The window follows the owner through moves, resizes, visibility, z-order changes and
    changes of parent. It exists only while the owner is showing and not empty, lets every
    click through, and is deleted with this object.

    An owner that is a desktop window gets a shadow desktop window only where the desktop
    can show semi-transparent windows: in this build (no XRender) it cannot, so desktop
    panels get no shadow; an opaque window would show the 40-pixel margin as a dark frame.

    The owner must outlive this object (normally it is a member of the owner). Message
    thread only. */
class DropShadowFX : private juce::ComponentListener
{
public:
    /** The window that paints the shadow of its target. */
    class ShadowWindow : public juce::Component
    {
    public:
        /** Joins the target's parent directly behind the target (or, for a desktop target,
            goes on the desktop as a temporary window); ignores mouse clicks. */
        ShadowWindow (juce::Component& target, const juce::DropShadow& shadow, int marginX, int marginY);

        /** Draws the shadow of the target's panel shape, lying exactly under the target. */
        void paint (juce::Graphics& g) override;
        void resized() override;
        float getDesktopScaleFactor() const override;

    private:
        juce::WeakReference<juce::Component> target;
        juce::DropShadow shadow;
        int marginX, marginY;
    };

    /** No owner, no window. */
    DropShadowFX();

    /** Deletes the window and leaves no listener registered. */
    ~DropShadowFX() override;

    /** Makes owner (not null) cast the shadow. The current owner again does nothing; another
        owner moves the listener registrations and remakes the window for it. */
    void setOwner (juce::Component* owner);

    /** The owner, or null. */
    juce::Component* getOwner() const noexcept { return owner; }

    /** The current shadow window, or null. */
    juce::Component* getShadowWindow() const noexcept { return shadowWindow.get(); }

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component& component) override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentChildrenChanged (juce::Component& component) override;
    void componentParentHierarchyChanged (juce::Component& component) override;

    void updateParent();
    void updateShadow();
    void deleteShadowWindow();

    juce::Component* owner = nullptr;
    juce::WeakReference<juce::Component> shadowWindow;
    bool reentrant = false;
    juce::WeakReference<juce::Component> lastParent;

    JUCE_DECLARE_NON_COPYABLE (DropShadowFX)
};
} // namespace quorix
