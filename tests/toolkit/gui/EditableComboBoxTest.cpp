#include "toolkit/components/EditableComboBox.h"
#include "toolkit/components/EditablePopupMenu.h"
#include "toolkit/look/ComboBoxLookAndFeel.h"

#include "PopupTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using quorix::EditableComboBox;
using namespace quorix::test;

/** Counts what the box tells its listeners. */
struct CountingListener : EditableComboBox::Listener
{
    void popupWillShow (EditableComboBox&) override { ++shows; }
    void itemAdded (EditableComboBox&, const juce::String& text) override { added.add (text); }
    void itemDeleted (EditableComboBox&, int index) override { deleted.add (index); }

    int shows = 0;
    juce::StringArray added;
    juce::Array<int> deleted;
};

/** A desktop window at (100, 100) holding a 150 x 24 box at (20, 20) with four items
    (ids 1..4) and a background that takes clicks beside the box. */
class EditableComboBoxTest : public testing::Test
{
protected:
    EditableComboBoxTest()
    {
        parkPointer();
        window.setBounds (100, 100, 300, 200);
        background.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (background);
        box = std::make_unique<EditableComboBox>();
        box->setBounds (20, 20, 150, 24);
        box->setLookAndFeel (&look);
        box->addItemList ({"Alpha", "Bravo", "Charlie", "Delta"}, 1);
        box->setSelectedId (2, juce::dontSendNotification);
        box->addListener (&listener);
        window.addAndMakeVisible (*box);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~EditableComboBoxTest() override
    {
        box.reset();
        window.removeFromDesktop();
    }

    /** Asks for the popup and waits until it is open. */
    quorix::EditablePopupMenu* openPopup()
    {
        box->showPopup();
        runUntil ([this]
                  { return box->getPopup() != nullptr; });
        return box->getPopup();
    }

    bool waitUntilClosed()
    {
        return runUntil ([this]
                         { return box->getPopup() == nullptr; });
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quorix::EditableComboBoxLookAndFeel look{quorix::DrawHelpers (quorix::DrawHelpers::getStandardConfiguration()),
                                             nullptr,
                                             0,
                                             {}};
    juce::Component window, background;
    std::unique_ptr<EditableComboBox> box;
    CountingListener listener;
};

TEST_F (EditableComboBoxTest, PopupOpensBelowTheBoxWithTheAskedHeight)
{
    struct Case
    {
        int popupHeight;
        int expectedHeight;
    };
    // Items are box height - 2 = 22 pixels high; the action row is 21, the list's margins 5.
    for (const auto& c : {Case{100, 76}, Case{-1, 4 * 22 + 21 + 5}, Case{30, 6}})
    {
        box->setPopupHeight (c.popupHeight);
        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr) << c.popupHeight;
        const auto screen = box->getScreenBounds();
        EXPECT_EQ (popup->getScreenBounds(), juce::Rectangle<int> (screen.getX(), screen.getBottom(), 150, c.expectedHeight))
            << c.popupHeight;
        EXPECT_EQ (popup->getName(), "menu");
        EXPECT_TRUE (popup->isOnDesktop());
        EXPECT_TRUE (popup->isCurrentlyModal (false));
        EXPECT_EQ (&popup->getLookAndFeel(), &look);
        popup->exitModalState (-1);
        EXPECT_TRUE (waitUntilClosed()) << c.popupHeight;
    }

    box->addItem ("Echo", 5); // a negative height grows with the items
    box->setPopupHeight (-1);
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getHeight(), 5 * 22 + 21 + 5);
    popup->exitModalState (-1);
    EXPECT_TRUE (waitUntilClosed());
    EXPECT_EQ (box->getSelectedId(), 2);
}

TEST_F (EditableComboBoxTest, OneRequestAtATimeAndAClickOnTheBoxClosesAfterItWasHandled)
{
    box->addListener (&listener); // twice: still called once
    box->showPopup();
    box->showPopup(); // same turn of the message loop: the first request is still queued
    ASSERT_TRUE (runUntil ([this]
                           { return box->getPopup() != nullptr; }));
    runPostedMessages();
    EXPECT_EQ (listener.shows, 1);
    juce::Component::SafePointer<quorix::EditablePopupMenu> popup (box->getPopup());
    EXPECT_TRUE (popup->isCurrentlyModal (false));

    box->showPopup(); // while open
    runPostedMessages();
    EXPECT_EQ (box->getPopup(), popup.getComponent());

    clickAt (*box, {30, 12});
    EXPECT_TRUE (popup->isCurrentlyModal (false)) << "a click on the box closes the menu only afterwards";
    EXPECT_TRUE (waitUntilClosed());
    runPostedMessages();
    EXPECT_EQ (box->getPopup(), nullptr) << "the click did not open the menu again";
    EXPECT_EQ (listener.shows, 1);
    EXPECT_EQ (box->getSelectedId(), 2);
    EXPECT_FALSE (box->isPopupActive());
}

TEST_F (EditableComboBoxTest, DismissingLeavesTheSelectionAlone)
{
    struct Case
    {
        const char* what;
        std::function<void (quorix::EditablePopupMenu&)> dismiss;
        bool closesAtOnce;
    };
    const Case cases[] = {
        {"escape", [] (quorix::EditablePopupMenu& p)
         { pressKey (p, juce::KeyPress (juce::KeyPress::escapeKey)); },
         true},
        {"click beside", [this] (quorix::EditablePopupMenu&)
         { clickAt (background, {250, 150}); },
         true},
    };
    for (const auto& c : cases)
    {
        auto* popup = openPopup();
        ASSERT_NE (popup, nullptr) << c.what;
        c.dismiss (*popup);
        EXPECT_EQ (!popup->isCurrentlyModal (false), c.closesAtOnce) << c.what;
        EXPECT_TRUE (waitUntilClosed()) << c.what;
        EXPECT_EQ (box->getSelectedId(), 2) << c.what;
        EXPECT_EQ (box->getNumItems(), 4) << c.what;
    }
}

TEST_F (EditableComboBoxTest, BoxDeletedWhileItsRequestIsQueuedIsHarmless)
{
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    box->showPopup();
    box.reset();
    runPostedMessages();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);

    // Deleted while its popup is open: the popup goes with it, its late result finds nobody.
    box = std::make_unique<EditableComboBox>();
    box->setBounds (20, 20, 150, 24);
    box->addItemList ({"Alpha"}, 1);
    window.addAndMakeVisible (*box);
    ASSERT_NE (openPopup(), nullptr);
    box.reset();
    runPostedMessages();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}
} // namespace
