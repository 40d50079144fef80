#pragma once

#include "toolkit/layout/LayoutRoot.h"

namespace quorix
{
/** Couples a row of toggle buttons with a content area: clicking a tab's button shows that
    tab's component in the content area. The manager makes the buttons and the content area
    but places neither; put getTabButton (i) and getContentComponent() into your own layout
    (the buttons under one parent component, since radio groups reach siblings only).
    The content area hosts a layout whose section "Content" holds the shown component.
    Thread: message thread. */
class TabManager : public juce::Button::Listener
{
public:
    /** radioGroupId is given to every tab button. */
    explicit TabManager (int radioGroupId);
    /** Deletes the layout, the content area, then the tabs (buttons, and owned contents). */
    ~TabManager() override;

    /** Adds a tab with a new button for content. The first tab is shown at once and its
        button switched on. */
    void addTab (juce::Component* content, bool ownsContent);

    /** Shows the tab whose button is b; a button of no tab changes nothing. */
    void buttonClicked (juce::Button* b) override;
    void buttonStateChanged (juce::Button*) override {}

    /** Shows tab index without touching the buttons' states; other indexes are ignored. */
    void setCurrentTab (int index);
    int getCurrentTab() const noexcept { return currentTab; }

    /** @returns null outside 0..getNumTabs() - 1. */
    juce::Button* getTabButton (int index) const;
    juce::Component& getContentComponent() noexcept { return contentComponent; }
    int getNumTabs() const noexcept { return tabs.size(); }
    /** The section "Content" that holds the shown component. */
    Layout::Section* getContentSection();

protected:
    /** Makes the button of a new tab; the manager owns it. Default: a ToggleButton without text. */
    virtual juce::Button* createTabButton();

private:
    struct Tab
    {
        ~Tab();
        std::unique_ptr<juce::Button> button;
        juce::Component* content = nullptr;
        bool ownsContent = false;
    };

    void show (int index);

    int radioGroupId;
    juce::OwnedArray<Tab> tabs;
    int currentTab = -1;
    juce::Component contentComponent{"Tabs::m_ContentComponent"};
    Layout::LayoutRoot layout{&contentComponent};

    JUCE_DECLARE_NON_COPYABLE (TabManager)
};
} // namespace quorix
