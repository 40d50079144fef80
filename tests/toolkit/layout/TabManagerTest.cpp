#include "toolkit/layout/TabManager.h"

#include <gtest/gtest.h>

namespace
{
class TabManagerTest : public testing::Test
{
protected:
    /** Two tabs whose buttons share one parent, as radio groups need. */
    void addTwoTabs()
    {
        tabs.addTab (&first, false);
        tabs.addTab (&second, false);
        buttonRow.addAndMakeVisible (tabs.getTabButton (0));
        buttonRow.addAndMakeVisible (tabs.getTabButton (1));
    }

    juce::Component* shownContent() { return tabs.getContentSection()->getComponent(); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::Component first, second, buttonRow;
    quorix::TabManager tabs{7};
};
} // namespace

TEST_F (TabManagerTest, StartsEmpty)
{
    EXPECT_EQ (tabs.getNumTabs(), 0);
    EXPECT_EQ (tabs.getCurrentTab(), -1);
    EXPECT_EQ (tabs.getTabButton (0), nullptr);
    ASSERT_NE (tabs.getContentSection(), nullptr);
    EXPECT_EQ (shownContent(), nullptr);
    EXPECT_EQ (tabs.getContentComponent().getName(), "Tabs::m_ContentComponent");
}

TEST_F (TabManagerTest, TheFirstTabIsShownAtOnce)
{
    addTwoTabs();
    EXPECT_EQ (tabs.getCurrentTab(), 0);
    EXPECT_EQ (shownContent(), &first);
    EXPECT_TRUE (tabs.getTabButton (0)->getToggleState());
    EXPECT_FALSE (tabs.getTabButton (1)->getToggleState());
    EXPECT_EQ (tabs.getTabButton (1)->getRadioGroupId(), 7);
}

TEST_F (TabManagerTest, ClickingATabShowsItsContent)
{
    addTwoTabs();
    tabs.getContentComponent().setSize (80, 40);

    tabs.getTabButton (1)->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // triggerClick is delivered as a message

    EXPECT_EQ (tabs.getCurrentTab(), 1);
    EXPECT_EQ (shownContent(), &second);
    EXPECT_EQ (first.getParentComponent(), nullptr); // released, not deleted
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 0, 80, 40));
    EXPECT_FALSE (tabs.getTabButton (0)->getToggleState());
    EXPECT_TRUE (tabs.getTabButton (1)->getToggleState());
}

TEST_F (TabManagerTest, SetCurrentTabLeavesTheButtonsAlone)
{
    addTwoTabs();
    tabs.setCurrentTab (5);
    EXPECT_EQ (tabs.getCurrentTab(), 0);

    tabs.setCurrentTab (1);
    EXPECT_EQ (shownContent(), &second);
    EXPECT_TRUE (tabs.getTabButton (0)->getToggleState());
    EXPECT_FALSE (tabs.getTabButton (1)->getToggleState());
}

TEST (TabManagerOwnershipTest, DeletesOwnedContentWithTheManager)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::Component::SafePointer<juce::Component> owned (new juce::Component());
    {
        quorix::TabManager tabs (1);
        tabs.addTab (owned.getComponent(), true);
        EXPECT_NE (owned.getComponent(), nullptr);
    }
    EXPECT_EQ (owned.getComponent(), nullptr);
}
