#include "toolkit/components/OverlayPlacer.h"

namespace quorix
{
juce::Rectangle<int> OverlayPlacer::Placement::getBounds (juce::Component& parent) const
{
    return inScreenCoordinates != 0 ? parent.getLocalArea (nullptr, bounds) : bounds;
}

//==============================================================================
void OverlayPlacer::Overlay::updatePlacement() const
{
    if (auto* c = container.get())
        c->updatePlacement();
}

void OverlayPlacer::Overlay::close (bool deleteAsynchronously) const
{
    if (auto* c = container.get())
        c->close (deleteAsynchronously);
}

juce::WeakReference<juce::Component> OverlayPlacer::Overlay::getContent() const
{
    if (auto* c = container.get())
        return c->getContent();
    return {};
}

//==============================================================================
OverlayPlacer::Container::Container (std::unique_ptr<juce::Component> contentToOwn, const Options& optionsToUse)
    : content (std::move (contentToOwn))
    , options (optionsToUse)
{
    if (options.mode == 0)
        setInterceptsMouseClicks (false, true);
}

OverlayPlacer::Container::~Container()
{
    if (listenedParent != nullptr)
        listenedParent->removeComponentListener (this);
    masterReference.clear(); // every handle is empty from here on
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
    content.reset();
}

void OverlayPlacer::Container::listenTo (juce::Component& parent)
{
    listenedParent = &parent;
    parent.addComponentListener (this);
}

void OverlayPlacer::Container::applyPlacement (const Placement& placement)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    setBounds (0, 0, parent->getWidth(), parent->getHeight());
    content->setBounds (placement.getBounds (*parent));
}

void OverlayPlacer::Container::updatePlacement()
{
    auto* parent = getParentComponent();
    if (options.getPlacement && parent != nullptr)
        applyPlacement (options.getPlacement (*parent));
    else
        close (true);
}

bool OverlayPlacer::Container::isIdentityAnimation() const
{
    const auto sameSize = (animation.width == 0 && animation.height == 0) || (animation.width == content->getWidth() && animation.height == content->getHeight());
    return animation.hiddenAlpha == 1.0f && animation.offsetX == 0 && animation.offsetY == 0 && sameSize;
}

void OverlayPlacer::Container::close (bool deleteAsynchronously)
{
    if (finished || closeAnimationStarted)
        return;

    if (isIdentityAnimation())
    {
        finish (deleteAsynchronously);
        return;
    }

    notifyClosing();
    closeAnimationStarted = true;
    animator.addChangeListener (this);

    auto target = content->getBounds() + juce::Point<int> (animation.offsetX, animation.offsetY);
    if (animation.width != 0 || animation.height != 0)
        target.setSize (juce::jmax (animation.width, 0), juce::jmax (animation.height, 0));
    animator.animateComponent (content.get(), target, animation.hiddenAlpha, animation.durationMs,
                               animation.useProxyComponent, animation.startSpeed, animation.endSpeed);
}

void OverlayPlacer::Container::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (!animator.isAnimating())
        finish (true);
}

void OverlayPlacer::Container::finish (bool deleteAsynchronously)
{
    if (finished)
        return;
    finished = true;
    notifyClosing();

    if (deleteAsynchronously)
    {
        // Held weakly: JUCE may have deleted the container at shutdown meanwhile.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Container> (this)]
                                         { delete weak.get(); });
        return;
    }

    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());
    delete this;
}

void OverlayPlacer::Container::notifyClosing()
{
    if (closingNotified)
        return;
    closingNotified = true;
    if (options.onClose)
        options.onClose();
}

void OverlayPlacer::Container::mouseUp (const juce::MouseEvent& e)
{
    if (options.mode == 1 && options.shouldClose && !options.shouldClose (&e, nullptr))
        return;
    close (true);
}

void OverlayPlacer::Container::paint (juce::Graphics& g)
{
    if (options.paintBackground)
        options.paintBackground (*this, g);
}

bool OverlayPlacer::Container::keyPressed (const juce::KeyPress& key)
{
    if (options.mode != 1)
        return false;

    if (options.shouldClose)
    {
        if (!options.shouldClose (nullptr, &key))
            return false;
        close (true);
        return true;
    }

    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        close (true);
        return true;
    }
    return false;
}

void OverlayPlacer::Container::componentMovedOrResized (juce::Component&, bool, bool)
{
    updatePlacement();
}

void OverlayPlacer::Container::componentBeingDeleted (juce::Component& component)
{
    // Called from inside the parent's destructor: only forget it and post the ending, which
    // runs onClose once and deletes the orphaned container with its content.
    component.removeComponentListener (this);
    if (&component == listenedParent)
        listenedParent = nullptr;

    juce::MessageManager::callAsync ([weak = juce::WeakReference<Container> (this)]
                                     {
                                         if (auto* c = weak.get())
                                             c->finish (false); });
}

//==============================================================================
juce::Component* OverlayPlacer::resolveParent (juce::Component* parent)
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (parent))
        return window->getContentComponent();
    return parent;
}

OverlayPlacer::Container* OverlayPlacer::createContainer (std::unique_ptr<juce::Component>& content,
                                                          juce::Component* parent, const Options& options)
{
    auto* target = resolveParent (parent);
    if (target == nullptr || content == nullptr || !options.getPlacement)
        return nullptr;

    auto* contentComponent = content.get();
    auto* container = new Container (std::move (content), options); // deletes itself when closed
    container->setVisible (true);
    target->addChildComponent (container, -1);
    container->listenTo (*target);

    container->setAlwaysOnTop (true);
    container->setWantsKeyboardFocus (true);
    container->grabKeyboardFocus();

    contentComponent->setVisible (true);
    container->addChildComponent (contentComponent, -1);

    if (auto* overlay = dynamic_cast<Overlay*> (contentComponent))
        overlay->container = container;
    return container;
}

OverlayPlacer::Overlay OverlayPlacer::show (std::unique_ptr<juce::Component>& content, juce::Component* parent,
                                            const Options& options)
{
    Overlay overlay;
    auto* container = createContainer (content, parent, options);
    if (container == nullptr)
        return overlay;

    container->applyPlacement (options.getPlacement (*container->getParentComponent()));
    overlay.container = container;
    return overlay;
}

OverlayPlacer::Overlay OverlayPlacer::showAnimated (std::unique_ptr<juce::Component>& content, juce::Component* parent,
                                                    const Options& options, const Animation& animation)
{
    Overlay overlay;
    if (content == nullptr || resolveParent (parent) == nullptr || !options.getPlacement)
        return overlay;

    content->setAlpha (animation.hiddenAlpha);
    auto* container = createContainer (content, parent, options);
    auto& target = *container->getParentComponent();

    auto start = options.getPlacement (target);
    start.bounds += juce::Point<int> (animation.offsetX, animation.offsetY);
    if (animation.width != 0 || animation.height != 0)
        start.bounds.setSize (animation.width, animation.height);
    container->applyPlacement (start);
    container->setAnimation (animation);

    const auto finalBounds = options.getPlacement (target).getBounds (target);
    container->getAnimator().animateComponent (container->getContent(), finalBounds, animation.visibleAlpha,
                                               animation.durationMs, animation.useProxyComponent,
                                               animation.startSpeed, animation.endSpeed);
    overlay.container = container;
    return overlay;
}
} // namespace quorix
