#pragma once

#include "ui/dialogs/OverlayHost.h"

#include <memory>

namespace ui_test
{
/** A stand-in for the main content: the overlay slot as the main window's content keeps
    it, off the desktop, and registered with findOverlayHost while it lives. */
class TestOverlayHost : public juce::Component, public sonorell::OverlayHost
{
public:
    TestOverlayHost()
    {
        setSize (800, 600);
        sonorell::setOverlayHostOverride (this);
    }

    ~TestOverlayHost() override
    {
        sonorell::setOverlayHostOverride (nullptr);
        preferences.reset();
        overlay.reset();
    }

    void showOverlay (std::unique_ptr<sonorell::OverlayContainer::Content> content) override
    {
        if (content == nullptr)
            return;

        ++numShown;
        overlay = std::make_unique<sonorell::OverlayContainer> (std::move (content), [this]
                                                                {
            if (overlay != nullptr)
                removeChildComponent (overlay.get()); });
        addAndMakeVisible (*overlay);
        overlay->toFront (true);
        resized();
    }

    void setPreferencesPanel (std::unique_ptr<juce::Component> panel) override
    {
        preferences = std::move (panel);
        if (preferences != nullptr)
            addAndMakeVisible (*preferences);
    }

    Core* getCore() override { return nullptr; }

    void resized() override
    {
        if (overlay != nullptr)
            overlay->setBounds (getLocalBounds());
    }

    /** The current container while it is shown (not closed), else null. */
    sonorell::OverlayContainer* getShownOverlay() const
    {
        return overlay != nullptr && overlay->getParentComponent() == this ? overlay.get() : nullptr;
    }

    /** The content of the shown container, as T, or null. */
    template <typename T>
    T* getShownContent() const
    {
        auto* shown = getShownOverlay();
        return shown != nullptr ? dynamic_cast<T*> (shown->getContent()) : nullptr;
    }

    int numShown = 0;
    std::unique_ptr<sonorell::OverlayContainer> overlay;
    std::unique_ptr<juce::Component> preferences;
};
} // namespace ui_test
