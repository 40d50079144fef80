#pragma once

#include "toolkit/components/DropShadowFX.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace quorix
{
/** The toolkit's floating panel: a dark rounded component with a soft shadow, shown over an
    owner component or, without one, as a borderless window of its own on the desktop.

    It can be dragged with the mouse and can be modal. It ends its modal state with 0 on
    Escape (modal panels only), on a double click (after enableCloseOnDoubleClick) and on
    close(). It listens to a host component (the application's main content by default)
    and goes away when the host stops showing or is deleted.

    Lifetime: a panel shown with show() owns itself once the user dismisses it: a modal one
    is deleted by JUCE's modal manager when it leaves modal state, and any such panel deletes
    itself on an outside click (with closeOnOutsideClick) or when its host is hidden or
    deleted. A panel run with runModal() belongs to its caller and never deletes itself: in
    those cases it only ends its modal state with 0.

    Message thread only (showOnMessageThread may be called from any thread). */
class Panel : public juce::Component, public juce::ComponentListener
{
public:
    /** A panel of the given bounds, not yet shown.
        @param modalCallback        called with the result when a modal panel is dismissed;
                                    owned by the panel until it is handed to JUCE's modal manager
                                    (deleted with the panel when it never is). May be null.
        @param closeOnOutsideClick  a click outside the modal panel dismisses it
        @param modal                show() makes the panel modal
        @param owner                the component the panel is shown in, or null for a desktop window
        @param bounds               the panel's bounds; their size is kept by show() */
    Panel (juce::ModalComponentManager::Callback* modalCallback, bool closeOnOutsideClick, bool modal,
           juce::Component* owner, juce::Rectangle<int> bounds);

    /** Stops listening to the host and gives back the look-and-feel taken from the owner. */
    ~Panel() override;

    /** A new panel with these arguments (see the constructor); the caller decides who deletes it. */
    static Panel* createPanel (juce::ModalComponentManager::Callback* modalCallback, bool closeOnOutsideClick,
                               bool modal, juce::Component* owner, juce::Rectangle<int> bounds);

    /** The component whose visibility and life the panel follows: by default the
        application's main content (BasePeer::findBasePeer), or null. */
    virtual juce::Component* getHostComponent();

    /** The result the panel was closed with; 0 until a button or closeWithResult sets one. */
    virtual int getResult();

    /** Places and shows the panel.

        Placement, first rule that applies: centred on a non-empty area (in the owner's
        coordinates, or the screen's without owner) at the constructor's size; centred in
        the owner at that size; centred on the host's screen bounds at the current size;
        centred on the user area of the display under the mouse pointer. Then the panel joins
        the owner (always on top of its siblings) or the desktop (borderless), starts
        listening to its host and, when modal, enters modal state with keyboard focus. */
    void show (juce::Rectangle<int> area);

    /** show() with an empty area, run on the message thread; waits until it has run.
        Thread: any but one that the message thread is waiting for. */
    void showOnMessageThread();

    /** Shows the panel over area, runs a modal loop until it is dismissed and returns
        getResult(). The panel is kept: the caller deletes it afterwards. */
    int runModal (juce::Rectangle<int> area);

    /** Sets the result and ends the modal state with it. */
    void closeWithResult (int value);

    /** Ends the modal state with 0; the result stays as it is. */
    void close();

    /** Stops listening to the host; dragging and front changes are ignored from then on. */
    void detachFromHost();

    /** A double click on the panel ends its modal state with 0. */
    void enableCloseOnDoubleClick();

    /** True once the panel has stopped listening to its host. */
    bool isDetachedFromHost() const noexcept { return isDetached.load() != 0; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** Escape ends a modal panel with 0; every key counts as used. */
    bool keyPressed (const juce::KeyPress& key) override;

    void broughtToFront() override;
    bool canModalEventBeSentToComponent (const juce::Component* component) override;

    /** A click outside the modal panel: dismisses it with closeOnOutsideClick, else brings
        it back to front. */
    void inputAttemptWhenModal() override;

    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

protected:
    /** True while runModal keeps the panel for its caller. */
    bool isKeptAfterDismiss() const noexcept { return keepAfterDismiss; }

private:
    void placeFor (juce::Rectangle<int> area);
    void addToOwnerOrDesktop();
    void listenToHost (juce::Component* host);
    void enterModalStateOrShow();

    /** The panel's answer when its host went or the user clicked outside: a kept panel
        ends its modal state with 0, any other deletes itself. */
    void dismissBecauseHostOrOutsideClick();

    juce::Component::SafePointer<juce::Component> ownerComponent;
    int result = 0;
    DropShadowFX shadow;
    std::unique_ptr<juce::ModalComponentManager::Callback> pendingModalCallback;
    bool closesOnOutsideClick;
    bool modalWhenShown;
    bool keepAfterDismiss = false;
    bool closeOnDoubleClick = false;
    juce::Point<int> dragOffset;
    juce::Rectangle<int> initialBounds;
    juce::Component::SafePointer<juce::Component> hostComponent;
    bool listeningToHost = false;
    std::atomic<int> isDetached{0};
    bool tookOwnersLookAndFeel = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};
} // namespace quorix
