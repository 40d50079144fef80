#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quorix
{
/** Shows a component (the content) over another component (the parent) for a while.

    A transparent backdrop, the Container, covers the parent; the content sits inside it
    where a placement function says, and is placed again whenever the parent moves or is
    resized. The container owns the content and deletes itself when it is closed, optionally
    after a fade or slide. Callers keep an Overlay handle, which never keeps it alive.
    Thread: message thread only. */
class OverlayPlacer
{
public:
    /** Where the content goes. */
    struct Placement
    {
        Placement() = default;

        /** bounds in the parent's coordinates, or in screen coordinates with inScreenCoordinates 1. */
        explicit Placement (juce::Rectangle<int> boundsToUse, int inScreenCoordinatesToUse = 0)
            : bounds (boundsToUse)
            , inScreenCoordinates (inScreenCoordinatesToUse)
        {
        }

        /** A placement given in screen coordinates. */
        static Placement onScreen (juce::Rectangle<int> screenBounds) { return Placement (screenBounds, 1); }

        /** bounds in parent's coordinates (converted from the screen when the flag is 1). */
        juce::Rectangle<int> getBounds (juce::Component& parent) const;

        juce::Rectangle<int> bounds;
        int inScreenCoordinates = 0;
    };

    /** How the overlay behaves; copied into the container. */
    struct Options
    {
        /** 0: the backdrop lets every click through; 1: a click on the backdrop or a key is a
            close request (see shouldClose; without it only Escape without Shift, Ctrl or Alt
            closes); any other value: every mouse release on the backdrop closes. */
        int mode = 1;
        /** Where the content goes inside the given parent. Required: without it nothing is shown. */
        std::function<Placement (juce::Component&)> getPlacement;
        /** Mode 1: decides whether a backdrop click (mouse event set) or a key press (key set)
            closes. May be empty. */
        std::function<bool (const juce::MouseEvent*, const juce::KeyPress*)> shouldClose;
        /** Paints the backdrop; empty paints nothing. */
        std::function<void (juce::Component&, juce::Graphics&)> paintBackground;
        /** Called once when closing begins. May be empty. */
        std::function<void()> onClose;
    };

    /** How showing and closing are animated. The defaults animate nothing. */
    struct Animation
    {
        int offsetX = 0, offsetY = 0; ///< hidden position relative to the placed one, pixels
        int width = 0, height = 0;    ///< hidden size; 0 and 0: the content's own
        float visibleAlpha = 1.0f;    ///< opacity when shown
        float hiddenAlpha = 1.0f;     ///< opacity when hidden (start of showing, end of closing)
        int durationMs = 200;         ///< of each animation
        bool useProxyComponent = false;
        double startSpeed = 1.0;
        double endSpeed = 0.0;
    };

    class Container;

    /** A handle to a shown overlay; empty when nothing was shown or the overlay is gone.
        Copy freely. A content component may inherit it as a further base: when shown, its
        own handle points at its container, so the content can close itself. */
    class Overlay
    {
    public:
        Overlay() = default;

        /** Places the content again through the placement function (nothing when empty). */
        void updatePlacement() const;

        /** Starts closing (animated when an animation was given); deletes the container after
            the current message with deleteAsynchronously, else at once. Nothing when empty. */
        void close (bool deleteAsynchronously = true) const;

        /** The content, or null when the overlay is gone. */
        juce::WeakReference<juce::Component> getContent() const;

    private:
        friend class OverlayPlacer;
        juce::WeakReference<Container> container;
    };

    /** The backdrop over the parent; owns the content and deletes itself when closed. */
    class Container : public juce::Component,
                      public juce::ComponentListener,
                      public juce::DeletedAtShutdown,
                      public juce::ChangeListener
    {
    public:
        Container (std::unique_ptr<juce::Component> content, const Options& options);
        ~Container() override;

        /** The container covers its parent; the content gets the placement's bounds. */
        void applyPlacement (const Placement& placement);
        /** Places the content again; closes when there is no placement function or no parent. */
        void updatePlacement();
        /** Starts closing; once only. */
        void close (bool deleteAsynchronously);
        /** Calls onClose (once) and deletes the container, after the current message or at once. */
        void finish (bool deleteAsynchronously);
        /** Calls onClose unless it was called already. */
        void notifyClosing();

        juce::Component* getContent() const noexcept { return content.get(); }
        void setAnimation (const Animation& a) { animation = a; }
        juce::ComponentAnimator& getAnimator() noexcept { return animator; }

        /** Starts listening to parent (not owned), forgetting it when it is deleted. */
        void listenTo (juce::Component& parent);

        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
        void componentBeingDeleted (juce::Component& component) override;
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    private:
        bool isIdentityAnimation() const;

        std::unique_ptr<juce::Component> content;
        Options options;
        Animation animation;
        juce::ComponentAnimator animator;
        bool closingNotified = false;
        bool finished = false;
        bool closeAnimationStarted = false;
        juce::Component* listenedParent = nullptr;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Container)
        JUCE_DECLARE_NON_COPYABLE (Container)
    };

    /** Lays content over parent as options say. Returns an empty handle, and leaves content
        with the caller, when content is null, options has no placement function or there is
        no parent (a juce::ResizableWindow counts through its content component). */
    static Overlay show (std::unique_ptr<juce::Component>& content, juce::Component* parent, const Options& options);

    /** As show, starting at the hidden state of animation and animating to the placement. */
    static Overlay showAnimated (std::unique_ptr<juce::Component>& content, juce::Component* parent,
                                 const Options& options, const Animation& animation);

private:
    static Container* createContainer (std::unique_ptr<juce::Component>& content, juce::Component* parent,
                                       const Options& options);
    static juce::Component* resolveParent (juce::Component* parent);
};
} // namespace quorix
