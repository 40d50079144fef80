#include "toolkit/components/UncoveredAreaRepainter.h"

#include <algorithm>

namespace quorix
{
UncoveredAreaRepainter::UncoveredAreaRepainter()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    refresh();
    startTimer (pollIntervalMs);
}

UncoveredAreaRepainter::~UncoveredAreaRepainter()
{
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    for (const auto& window : windows)
        window.component->removeComponentListener (this);
}

void UncoveredAreaRepainter::refresh()
{
    // Taken off the desktop but alive: no listener call tells of that.
    for (auto it = windows.begin(); it != windows.end();)
    {
        if (it->component->isOnDesktop())
        {
            ++it;
            continue;
        }

        it->component->removeComponentListener (this);
        const auto gone = *it;
        it = windows.erase (it);

        if (gone.visible)
            repaintUnder (gone.screenBounds, gone.component);
    }

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* component = desktop.getComponent (i);
        if (component == nullptr || find (*component) != nullptr)
            continue;

        component->addComponentListener (this);
        windows.push_back ({component, component->getScreenBounds(), component->isVisible()});
    }
}

bool UncoveredAreaRepainter::isFollowing (const juce::Component& window) const
{
    return std::any_of (windows.begin(), windows.end(), [&window] (const Window& w)
                        { return w.component == &window; });
}

void UncoveredAreaRepainter::globalFocusChanged (juce::Component*)
{
    refresh();
}

void UncoveredAreaRepainter::timerCallback()
{
    refresh();
}

void UncoveredAreaRepainter::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (auto* window = find (component))
        window->screenBounds = component.getScreenBounds();
}

void UncoveredAreaRepainter::componentVisibilityChanged (juce::Component& component)
{
    auto* window = find (component);
    if (window == nullptr)
        return;

    const auto wasVisible = window->visible;
    window->visible = component.isVisible();
    window->screenBounds = component.getScreenBounds();

    if (wasVisible && !window->visible)
        repaintUnder (window->screenBounds, &component);
}

void UncoveredAreaRepainter::componentBeingDeleted (juce::Component& component)
{
    auto* window = find (component);
    if (window == nullptr)
        return;

    // Still on the desktop here (JUCE removes it after telling the listeners), or taken
    // off since the last refresh: either way its picture may still be on the screen.
    component.removeComponentListener (this);
    const auto gone = *window;
    windows.erase (windows.begin() + (window - windows.data()));

    if (gone.visible)
        repaintUnder (gone.screenBounds, &component);
}

UncoveredAreaRepainter::Window* UncoveredAreaRepainter::find (const juce::Component& component)
{
    const auto it = std::find_if (windows.begin(), windows.end(), [&component] (const Window& w)
                                  { return w.component == &component; });
    return it != windows.end() ? &*it : nullptr;
}

void UncoveredAreaRepainter::repaintUnder (juce::Rectangle<int> screenArea, const juce::Component* uncovering)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* below = desktop.getComponent (i);
        if (below == nullptr || below == uncovering || !below->isVisible())
            continue;

        if (const auto area = below->getScreenBounds().getIntersection (screenArea); !area.isEmpty())
            below->repaint (below->getLocalArea (nullptr, area));
    }
}
} // namespace quorix
