#include "toolkit/components/Panel.h"

#include "toolkit/components/BasePeer.h"
#include "toolkit/look/PanelDrawing.h"

namespace quorix
{
namespace
{
    /** Bounds of the given size whose centre is centre (halves rounded down). */
    juce::Rectangle<int> centredOn (juce::Point<int> centre, juce::Point<int> size)
    {
        return {centre.x - size.x / 2, centre.y - size.y / 2, size.x, size.y};
    }

    juce::Point<int> centreOf (juce::Rectangle<int> area)
    {
        return {area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2};
    }

    /** The display whose whole area contains point (JUCE's own lookup answers the nearest
        display when none contains it), or null. */
    const juce::Displays::Display* findDisplayContaining (juce::Point<int> point)
    {
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            if (display.totalArea.contains (point))
                return &display;
        return nullptr;
    }

    /** In a plug-in the host owns the windows, so a panel must stay above them itself. */
    bool runsInJuceApplication()
    {
        return dynamic_cast<juce::JUCEApplication*> (juce::JUCEApplicationBase::getInstance()) != nullptr;
    }
} // namespace

Panel::Panel (juce::ModalComponentManager::Callback* modalCallbackToUse, bool shouldCloseOnOutsideClick,
              bool shouldBeModal, juce::Component* ownerToUse, juce::Rectangle<int> bounds)
    : ownerComponent (ownerToUse)
    , pendingModalCallback (modalCallbackToUse)
    , closesOnOutsideClick (shouldCloseOnOutsideClick)
    , modalWhenShown (shouldBeModal)
    , initialBounds (bounds)
{
    setName ("Panel");
    setBounds (bounds);
    setOpaque (false);
    // Without the focus a panel over an owner would never see its Escape key.
    setWantsKeyboardFocus (true);
    shadow.setOwner (this);

    if (ownerComponent != nullptr)
    {
        auto& ownersLook = ownerComponent->getLookAndFeel();
        if (&ownersLook != &getLookAndFeel())
        {
            setLookAndFeel (&ownersLook);
            tookOwnersLookAndFeel = true;
        }
    }
}

Panel::~Panel()
{
    detachFromHost();

    if (tookOwnersLookAndFeel)
        setLookAndFeel (nullptr);
}

Panel* Panel::createPanel (juce::ModalComponentManager::Callback* modalCallbackToUse, bool shouldCloseOnOutsideClick,
                           bool shouldBeModal, juce::Component* ownerToUse, juce::Rectangle<int> bounds)
{
    return new Panel (modalCallbackToUse, shouldCloseOnOutsideClick, shouldBeModal, ownerToUse, bounds);
}

juce::Component* Panel::getHostComponent()
{
    return BasePeer::findBasePeer();
}

int Panel::getResult()
{
    return result;
}

void Panel::show (juce::Rectangle<int> area)
{
    hostComponent = getHostComponent();
    placeFor (area);
    resized();

    // Set before the panel joins the desktop, so that its window is made once, already on top.
    if (!runsInJuceApplication())
        setAlwaysOnTop (true);

    addToOwnerOrDesktop();

    if (hostComponent == nullptr)
    {
        // The first of the desktop's windows, but never the panel itself: a panel listening to
        // its own visibility would delete itself whenever it is hidden.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents() && hostComponent == nullptr; ++i)
            if (auto* candidate = desktop.getComponent (i); candidate != this)
                hostComponent = candidate;
    }

    listenToHost (hostComponent);
    enterModalStateOrShow();
}

void Panel::placeFor (juce::Rectangle<int> area)
{
    const juce::Point<int> initialSize (initialBounds.getWidth(), initialBounds.getHeight());

    if (area.getWidth() >= 1 && area.getHeight() >= 1)
    {
        setBounds (centredOn (centreOf (area), initialSize));
    }
    else if (ownerComponent != nullptr)
    {
        setBounds (centredOn ({ownerComponent->getWidth() / 2, ownerComponent->getHeight() / 2}, initialSize));
    }
    else if (hostComponent != nullptr)
    {
        setBounds (centredOn (centreOf (hostComponent->getScreenBounds()), {getWidth(), getHeight()}));
    }
    else if (const auto* display = findDisplayContaining (juce::Desktop::getMousePosition()))
    {
        setBounds (centredOn (centreOf (display->userArea), {getWidth(), getHeight()}));
    }
}

void Panel::addToOwnerOrDesktop()
{
    if (ownerComponent != nullptr)
    {
        setVisible (true);
        ownerComponent->addChildComponent (this);
        setAlwaysOnTop (true);
        return;
    }

    addToDesktop (0);
}

void Panel::listenToHost (juce::Component* host)
{
    if (listeningToHost && host == hostComponent.getComponent())
        return;

    hostComponent = host;
    if (host == nullptr)
        return;

    host->addComponentListener (this);
    listeningToHost = true;
}

void Panel::enterModalStateOrShow()
{
    if (modalWhenShown)
    {
        if (!isCurrentlyModal (false))
            enterModalState (true, pendingModalCallback.release(), !keepAfterDismiss);
        toFront (true);
        return;
    }

    toFront (true);
    setVisible (true);
}

void Panel::showOnMessageThread()
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* panel) -> void*
        {
            static_cast<Panel*> (panel)->show ({});
            return nullptr;
        },
        this);
}

int Panel::runModal (juce::Rectangle<int> area)
{
    keepAfterDismiss = true;
    show (area);
    runModalLoop();
    return getResult();
}

void Panel::closeWithResult (int value)
{
    result = value;
    exitModalState (value);
}

void Panel::close()
{
    exitModalState (0);
}

void Panel::detachFromHost()
{
    if (listeningToHost && hostComponent != nullptr)
        hostComponent->removeComponentListener (this);

    listeningToHost = false;
    isDetached.exchange (1);
}

void Panel::enableCloseOnDoubleClick()
{
    closeOnDoubleClick = true;
}

void Panel::mouseDown (const juce::MouseEvent& event)
{
    dragOffset = event.position.roundToInt();
}

void Panel::mouseDrag (const juce::MouseEvent& event)
{
    if (isDetachedFromHost())
        return;

    auto* parent = getParentComponent();
    const auto position = parent != nullptr ? parent->getLocalPoint (this, event.position)
                                            : localPointToGlobal (event.position);
    auto bounds = getBounds().withPosition (position.roundToInt() - dragOffset);

    if (parent != nullptr)
        bounds = bounds.constrainedWithin (parent->getLocalBounds());

    setBounds (bounds);
}

void Panel::mouseDoubleClick (const juce::MouseEvent&)
{
    if (closeOnDoubleClick)
        exitModalState (0);
}

void Panel::paint (juce::Graphics& g)
{
    drawPanelFrame (g, *this);
}

bool Panel::keyPressed (const juce::KeyPress& key)
{
    if (modalWhenShown && key.getKeyCode() == juce::KeyPress::escapeKey)
        exitModalState (0);

    return true;
}

void Panel::broughtToFront()
{
    if (!isDetachedFromHost())
        resized();
}

bool Panel::canModalEventBeSentToComponent (const juce::Component*)
{
    return false;
}

void Panel::inputAttemptWhenModal()
{
    if (closesOnOutsideClick)
    {
        dismissBecauseHostOrOutsideClick();
        return;
    }

    if (juce::ModalComponentManager::getInstance()->getModalComponent (0) == this)
        toFront (true);
}

void Panel::componentVisibilityChanged (juce::Component& component)
{
    if (&component == hostComponent.getComponent() && !component.isShowing())
        dismissBecauseHostOrOutsideClick();
}

void Panel::componentBeingDeleted (juce::Component& component)
{
    if (&component != hostComponent.getComponent())
        return;

    if (keepAfterDismiss)
    {
        // The caller still holds the panel; it only stops listening to the dying host.
        component.removeComponentListener (this);
        listeningToHost = false;
        hostComponent = nullptr;
        return;
    }

    dismissBecauseHostOrOutsideClick();
}

void Panel::dismissBecauseHostOrOutsideClick()
{
    detachFromHost();

    if (keepAfterDismiss)
    {
        closeWithResult (0);
        return;
    }

    delete this;
}
} // namespace quorix
