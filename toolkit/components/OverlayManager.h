#pragma once

#include "toolkit/layout/LayoutRoot.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A full-size layer, laid out by the layout engine, that can be laid over any component or
    desktop window and taken away again.

    Its content root holds one section named "Content" for the callers' sections and
    components, and by default a translucent black background (0xb2000000) fills the whole
    layer. The content persists across show and hide unless a reset is asked for.
    Thread: message thread only. Not copyable. */
class OverlayManager
{
public:
    /** A text button that hides the manager's layer when clicked; with resetOnHide it also
        resets the manager. It may sit in the layer itself, even owned by the "Content"
        section, which the reset then deletes together with the button. */
    class HideButton : public juce::TextButton
    {
    public:
        /** The button's name and text are name; manager (not owned) must outlive the button. */
        HideButton (OverlayManager& manager, const juce::String& name, bool resetOnHide);

        /** Hides the manager (after a reset with resetOnHide). Touches no member of the button
            once the manager has been asked, since the reset may delete the button. */
        void clicked() override;

    private:
        OverlayManager* manager;
        bool resetOnHide;
    };

    /** A detached layer with an empty "Content" section and the default background. */
    OverlayManager();
    ~OverlayManager();

    /** Throws away every section of the content root, adds a new empty "Content" section and
        restores the default background. */
    void reset();

    /** Replaces the background with a box of colour; a colour with alpha 0 removes it. */
    void setBackgroundColour (juce::Colour colour);

    /** The "Content" section, where callers add their sections and components. */
    Layout::Section* getContentSection();

    /** Lays the layer over parent (moving it from a previous parent) at parent's full size,
        after a reset when resetFirst. A null parent detaches it. */
    void show (juce::Component* parent, bool resetFirst);

    /** show over JUCE's desktop window at index; an index out of range detaches the layer. */
    void showOnDesktopWindow (int index, bool resetFirst);

    /** Detaches the layer, after a reset when resetFirst. */
    void hide (bool resetFirst);

    /** Whether the layer is attached to a parent and visible. */
    bool isVisible() const;

    /** The layer's layout (its layer component is getLayoutComponent()). */
    Layout::LayoutRoot& getLayoutRoot() noexcept { return layoutRoot; }

private:
    Layout::LayoutRoot layoutRoot{nullptr};

    JUCE_DECLARE_NON_COPYABLE (OverlayManager)
};
} // namespace quorix
