#include "toolkit/components/OverlayManager.h"

#include "toolkit/components/ColoredBox.h"

namespace quorix
{
namespace
{
    const juce::Colour defaultBackground (0xb2000000u);
} // namespace

OverlayManager::HideButton::HideButton (OverlayManager& managerToHide, const juce::String& name, bool reset)
    : juce::TextButton (name)
    , manager (&managerToHide)
    , resetOnHide (reset)
{
    setButtonText (name);
}

void OverlayManager::HideButton::clicked()
{
    // The reset may delete this button: nothing of it is touched after the call.
    auto* target = manager;
    target->hide (resetOnHide);
}

OverlayManager::OverlayManager()
{
    reset();
}

OverlayManager::~OverlayManager() = default;

void OverlayManager::reset()
{
    auto* contentRoot = layoutRoot.getContentRoot();
    contentRoot->removeAllChildren();
    contentRoot->setFitsContent (false);
    contentRoot->addChild ("Content");
    setBackgroundColour (defaultBackground);
}

void OverlayManager::setBackgroundColour (juce::Colour colour)
{
    auto* contentRoot = layoutRoot.getContentRoot();
    std::unique_ptr<juce::Component> old (contentRoot->releaseComponent());

    if (colour.getAlpha() != 0)
        contentRoot->setComponent (std::make_unique<ColoredBox> (colour));
}

Layout::Section* OverlayManager::getContentSection()
{
    return layoutRoot.getContentRoot()->findSection ("Content");
}

void OverlayManager::show (juce::Component* parent, bool resetFirst)
{
    if (resetFirst)
        reset();

    layoutRoot.setParentComponent (parent);
    if (parent != nullptr)
        layoutRoot.getLayoutComponent().setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void OverlayManager::showOnDesktopWindow (int index, bool resetFirst)
{
    auto& desktop = juce::Desktop::getInstance();
    auto* window = index >= 0 && index < desktop.getNumComponents() ? desktop.getComponent (index) : nullptr;
    show (window, resetFirst);
}

void OverlayManager::hide (bool resetFirst)
{
    if (resetFirst)
        reset();
    layoutRoot.setParentComponent (nullptr);
}

bool OverlayManager::isVisible() const
{
    const auto& layer = layoutRoot.getLayoutComponent();
    return layer.isVisible() && layer.getParentComponent() != nullptr;
}
} // namespace quorix
