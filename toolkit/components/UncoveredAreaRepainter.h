#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quorix
{
/** Repaints what a desktop window uncovers when it is hidden, deleted or taken off the
    desktop: the area it covered, in every other visible desktop window under it.

    Without a compositor the X server asks the windows below to draw that area again
    (Expose). JUCE reads its X events only when its connection has data; a round trip of
    its own (a sync, a pointer query) can take that Expose into Xlib's queue, where it waits
    for the next event, and the closed window's picture stays on screen until the pointer
    moves. Repainting here does not wait for the Expose.

    The desktop's windows are looked at whenever JUCE reports a focus change (which it also
    does after every native window is destroyed) and every pollIntervalMs, for windows that
    never take the focus (tooltips, menus, progress boxes); from then on each is followed
    through its listener, so a hidden or deleted window is seen at once. Message thread only. */
class UncoveredAreaRepainter : private juce::FocusChangeListener,
                               private juce::ComponentListener,
                               private juce::Timer
{
public:
    /** Follows the windows on the desktop now and those that come later. */
    UncoveredAreaRepainter();
    ~UncoveredAreaRepainter() override;

    /** Follows new desktop windows and repaints under those that left the desktop. */
    void refresh();

    /** Whether the desktop window is followed, so that its closing is drawn over at once. */
    bool isFollowing (const juce::Component& window) const;

    /** How often the desktop is looked at for new windows. One that closes sooner after it
        appeared, with no focus change between, is not followed: what it covered waits for
        the X server's Expose. */
    static constexpr int pollIntervalMs = 50;

private:
    struct Window
    {
        juce::Component* component;
        juce::Rectangle<int> screenBounds;
        bool visible;
    };

    void globalFocusChanged (juce::Component* focusedComponent) override;
    void timerCallback() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

    Window* find (const juce::Component& component);
    static void repaintUnder (juce::Rectangle<int> screenArea, const juce::Component* uncovering);

    std::vector<Window> windows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UncoveredAreaRepainter)
};
} // namespace quorix
