#include "toolkit/layout/TabManager.h"

namespace quorix
{
TabManager::Tab::~Tab()
{
    if (ownsContent)
        delete content;
    button.reset();
}

TabManager::TabManager (int groupId)
    : radioGroupId (groupId)
{
    layout.getContentRoot()->addChild ("Content");
}

TabManager::~TabManager()
{
    layout.setParentComponent (nullptr);
}

juce::Button* TabManager::createTabButton()
{
    return new juce::ToggleButton();
}

Layout::Section* TabManager::getContentSection()
{
    return layout.getContentRoot()->findSection ("Content");
}

void TabManager::addTab (juce::Component* content, bool ownsContent)
{
    auto* tab = tabs.add (new Tab());
    tab->button.reset (createTabButton());
    tab->content = content;
    tab->ownsContent = ownsContent;

    auto& button = *tab->button;
    button.addListener (this);
    button.setRadioGroupId (radioGroupId);
    button.setClickingTogglesState (true);

    if (currentTab == -1)
    {
        currentTab = 0;
        if (auto* s = getContentSection())
            s->setComponent (content, false);
        button.setToggleState (true, juce::sendNotification);
    }
}

void TabManager::buttonClicked (juce::Button* b)
{
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs.getUnchecked (i)->button.get() == b)
            show (i);
}

void TabManager::setCurrentTab (int index)
{
    if (juce::isPositiveAndBelow (index, tabs.size()))
        show (index);
}

void TabManager::show (int index)
{
    currentTab = index;
    if (auto* s = getContentSection())
        s->setComponent (tabs.getUnchecked (index)->content, false);
}

juce::Button* TabManager::getTabButton (int index) const
{
    return juce::isPositiveAndBelow (index, tabs.size()) ? tabs.getUnchecked (index)->button.get() : nullptr;
}
} // namespace quorix
