#include "toolkit/components/DropShadowFX.h"

#include "toolkit/look/PanelDrawing.h"

namespace quorix
{
namespace
{
    constexpr int shadowMargin = 40;

    juce::DropShadow panelShadow()
    {
        return juce::DropShadow (juce::Colour (0x90000000), 4, {0, 0});
    }

    /** Clears a flag when it goes, also when an exception leaves the scope. */
    struct ScopedFlag
    {
        explicit ScopedFlag (bool& flagToSet)
            : flag (flagToSet)
        {
            flag = true;
        }
        ~ScopedFlag() { flag = false; }
        bool& flag;
    };
} // namespace

DropShadowFX::ShadowWindow::ShadowWindow (juce::Component& targetToUse, const juce::DropShadow& shadowToUse,
                                          int marginXToUse, int marginYToUse)
    : juce::Component ("Shadow")
    , target (&targetToUse)
    , shadow (shadowToUse)
    , marginX (marginXToUse)
    , marginY (marginYToUse)
{
    setVisible (true);
    setInterceptsMouseClicks (false, false);

    if (targetToUse.isOnDesktop())
    {
        setSize (1, 1);
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks | juce::ComponentPeer::windowIgnoresKeyPresses,
                      nullptr);
    }
    else if (auto* parent = targetToUse.getParentComponent())
    {
        parent->addChildComponent (this, -1);
        toBehind (&targetToUse);
    }
}

void DropShadowFX::ShadowWindow::paint (juce::Graphics& g)
{
    if (target == nullptr)
        return;

    auto path = createPanelPath (0.0f, 0.0f, (float)target->getWidth(), (float)target->getHeight());
    path.applyTransform (juce::AffineTransform::translation ((float)marginX, (float)marginY));
    shadow.drawForPath (g, path);
}

void DropShadowFX::ShadowWindow::resized()
{
    repaint();
}

float DropShadowFX::ShadowWindow::getDesktopScaleFactor() const
{
    if (target != nullptr)
        return target->getDesktopScaleFactor();
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

DropShadowFX::DropShadowFX() = default;

DropShadowFX::~DropShadowFX()
{
    if (owner != nullptr)
    {
        owner->removeComponentListener (this);
        owner = nullptr;
    }
    updateParent();
    reentrant = true;
    deleteShadowWindow();
}

void DropShadowFX::setOwner (juce::Component* newOwner)
{
    jassert (newOwner != nullptr);
    if (newOwner == owner)
        return;

    if (owner != nullptr)
    {
        owner->removeComponentListener (this);
        // The window belongs to the old owner's place; the update below makes one for the new owner.
        const ScopedFlag deleting (reentrant);
        deleteShadowWindow();
    }

    owner = newOwner;
    updateParent();
    if (owner != nullptr)
        owner->addComponentListener (this);
    updateShadow();
}

void DropShadowFX::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (&component == owner)
        updateShadow();
}

void DropShadowFX::componentBroughtToFront (juce::Component& component)
{
    if (&component == owner)
        updateShadow();
}

void DropShadowFX::componentVisibilityChanged (juce::Component& component)
{
    if (&component == owner)
        updateShadow();
}

void DropShadowFX::componentChildrenChanged (juce::Component&)
{
    updateShadow();
}

void DropShadowFX::componentParentHierarchyChanged (juce::Component& component)
{
    if (&component == owner)
    {
        updateParent();
        updateShadow();
    }
}

void DropShadowFX::updateParent()
{
    if (auto* previous = lastParent.get())
        previous->removeComponentListener (this);

    lastParent = owner != nullptr ? owner->getParentComponent() : nullptr;

    if (auto* parent = lastParent.get())
        parent->addComponentListener (this);
}

void DropShadowFX::deleteShadowWindow()
{
    delete shadowWindow.get();
    shadowWindow = nullptr;
}

void DropShadowFX::updateShadow()
{
    if (reentrant)
        return;
    const ScopedFlag running (reentrant);

    if (owner == nullptr)
    {
        deleteShadowWindow();
        return;
    }

    const auto canShow = owner->isShowing() && owner->getWidth() > 0 && owner->getHeight() > 0;
    // A shadow desktop window needs a translucent window; without one the margin would be
    // an opaque dark frame, so such owners go without a shadow.
    const auto canMakeWindow = !owner->isOnDesktop() || juce::Desktop::canUseSemiTransparentWindows();

    if (!canShow || !canMakeWindow)
    {
        deleteShadowWindow();
        return;
    }

    if (shadowWindow == nullptr)
        shadowWindow = new ShadowWindow (*owner, panelShadow(), shadowMargin, shadowMargin);

    auto* window = shadowWindow.get();
    const auto ownerBounds = owner->isOnDesktop() ? owner->getScreenBounds() : owner->getBounds();
    window->setBounds (ownerBounds.expanded (shadowMargin));
    window->toBehind (owner);
}
} // namespace quorix
