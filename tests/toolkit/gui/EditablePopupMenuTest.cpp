#include "toolkit/components/EditablePopupMenu.h"
#include "toolkit/components/EditableComboBox.h"
#include "toolkit/look/ComboBoxLookAndFeel.h"

#include "PopupTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using quorix::EditableComboBox;
using quorix::EditablePopupMenu;
using namespace quorix::test;

/** Records what the box tells; optionally shifts the undeletable positions after a deletion,
    as a caller that protects particular items does. */
struct RecordingListener : EditableComboBox::Listener
{
    void popupWillShow (EditableComboBox&) override {}
    void itemAdded (EditableComboBox&, const juce::String& text) override { added.add (text); }
    void itemDeleted (EditableComboBox& box, int index) override
    {
        deleted.add (index);
        if (!shiftProtected)
            return;
        juce::Array<int> shifted;
        for (auto position : box.getUndeletableItems())
            if (position != index)
                shifted.add (position > index ? position - 1 : position);
        box.setUndeletableItems (shifted);
    }

    juce::StringArray added;
    juce::Array<int> deleted;
    bool shiftProtected = false;
};

/** A desktop window at (100, 100) with a 150 x 24 box at (20, 20) holding items with the ids
    10, 20, ... (not 1..n: the box's own ids are the caller's business). */
class EditablePopupMenuTest : public testing::Test
{
protected:
    EditablePopupMenuTest()
    {
        parkPointer();
        window.setBounds (100, 100, 300, 200);
        box.setBounds (20, 20, 150, 24);
        box.setLookAndFeel (&look);
        box.addListener (&listener);
        fill ({"Alpha", "Bravo", "Charlie", "Delta"});
        window.addAndMakeVisible (box);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~EditablePopupMenuTest() override
    {
        if (auto* p = box.getPopup())
            p->exitModalState (-1);
        runUntil ([this]
                  { return box.getPopup() == nullptr; });
        box.setLookAndFeel (nullptr);
        window.removeFromDesktop();
    }

    void fill (const juce::StringArray& texts)
    {
        box.clear (juce::dontSendNotification);
        for (int i = 0; i < texts.size(); ++i)
            box.addItem (texts[i], (i + 1) * 10);
    }

    EditablePopupMenu& open()
    {
        box.showPopup();
        runUntil ([this]
                  { return box.getPopup() != nullptr; });
        auto* popup = box.getPopup();
        EXPECT_NE (popup, nullptr);
        if (popup == nullptr)
            throw std::runtime_error ("no popup");
        return *popup;
    }

    bool waitUntilClosed()
    {
        return runUntil ([this]
                         { return box.getPopup() == nullptr; });
    }

    /** Clicks a button as the user would, then lets its posted work run. */
    static void press (juce::Button& button)
    {
        clickAt (button, button.getLocalBounds().getCentre());
        runPostedMessages();
    }

    juce::StringArray itemTexts() const
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }

    juce::Array<int> itemIds() const
    {
        juce::Array<int> ids;
        for (int i = 0; i < box.getNumItems(); ++i)
            ids.add (box.getItemId (i));
        return ids;
    }

    /** Rows whose delete button shows. */
    static juce::Array<int> rowsOfferingDelete (EditablePopupMenu& popup, int numItems)
    {
        juce::Array<int> rows;
        for (int i = 0; i < numItems; ++i)
            if (auto* row = popup.getItemComponent (i); row != nullptr && row->getDeleteButton().isVisible() && row->getDeleteButton().getWidth() == 16)
                rows.add (i);
        return rows;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quorix::EditableComboBoxLookAndFeel look{quorix::DrawHelpers (quorix::DrawHelpers::getStandardConfiguration()),
                                             &box,
                                             0,
                                             {}};
    juce::Component window;
    EditableComboBox box;
    RecordingListener listener;
};

TEST_F (EditablePopupMenuTest, RowClickPicksOnlyInNormalMode)
{
    struct Case
    {
        int mode;
        int expectedId;
    };
    for (const auto& c : {Case{0, 30}, Case{1, 20}, Case{2, 20}})
    {
        box.setSelectedId (20, juce::dontSendNotification);
        auto& popup = open();
        if (c.mode == 1)
            popup.startAdding();
        if (c.mode == 2)
            popup.enterDeleteMode();
        ASSERT_EQ (popup.getMode(), c.mode);

        auto* row = popup.getItemComponent (2);
        ASSERT_NE (row, nullptr);
        // Adding scrolls the editor row into view; the user scrolls back up to the row.
        popup.getViewport().setViewPosition (0, row->getY());
        clickAt (row->getLabel(), {5, 5});
        runPostedMessages();
        EXPECT_EQ (box.getPopup() == nullptr, c.mode == 0) << c.mode;
        if (auto* p = box.getPopup())
            p->exitModalState (-1);
        EXPECT_TRUE (waitUntilClosed());
        EXPECT_EQ (box.getSelectedId(), c.expectedId) << c.mode;
        EXPECT_EQ (box.getNumItems(), 4) << c.mode;
    }
}

TEST_F (EditablePopupMenuTest, ReturnAddsANonEmptyTextAsTheSelectedLastItem)
{
    box.setSelectedId (20, juce::dontSendNotification);
    auto& popup = open();
    press (popup.getAddButton());
    ASSERT_EQ (popup.getMode(), 1);
    auto& editor = popup.getNewItemEditor();
    EXPECT_TRUE (editor.isShowing());
    EXPECT_TRUE (popup.getAddButton().getToggleState());

    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // empty: the editor stays
    runPostedMessages();
    ASSERT_NE (box.getPopup(), nullptr);
    EXPECT_EQ (popup.getMode(), 1);
    EXPECT_TRUE (editor.isShowing());
    EXPECT_TRUE (listener.added.isEmpty());

    editor.insertTextAtCaret ("Echo");
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (waitUntilClosed());
    EXPECT_EQ (itemTexts(), juce::StringArray ({"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    EXPECT_EQ (box.getItemId (4), 41) << "one above the largest id";
    EXPECT_EQ (box.getSelectedId(), 41);
    EXPECT_EQ (listener.added, juce::StringArray ({"Echo"}));
}

TEST_F (EditablePopupMenuTest, EscapeInTheEditorClosesWithoutChanges)
{
    box.setSelectedId (20, juce::dontSendNotification);
    auto& popup = open();
    popup.startAdding();
    popup.getNewItemEditor().insertTextAtCaret ("Echo");
    popup.getNewItemEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (waitUntilClosed());
    EXPECT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getSelectedId(), 20);
    EXPECT_TRUE (listener.added.isEmpty());
}

TEST_F (EditablePopupMenuTest, DeletionMovesTheSelectionWithTheItems)
{
    struct Case
    {
        int deleted;
        int selectedIndexAfter;
        juce::StringArray textsAfter;
    };
    // Charlie (index 2) is selected.
    const Case cases[] = {{2, -1, {"Alpha", "Bravo", "Delta"}},
                          {0, 1, {"Bravo", "Charlie", "Delta"}},
                          {3, 2, {"Alpha", "Bravo", "Charlie"}}};
    box.setPopupHeight (-1); // every row shows: each is clicked where the user sees it
    for (const auto& c : cases)
    {
        fill ({"Alpha", "Bravo", "Charlie", "Delta"});
        box.setSelectedItemIndex (2, juce::dontSendNotification);
        listener.deleted.clear();
        auto& popup = open();
        press (popup.getDeleteButton());
        ASSERT_EQ (popup.getMode(), 2) << c.deleted;
        auto* row = popup.getItemComponent (c.deleted);
        ASSERT_NE (row, nullptr);
        press (row->getDeleteButton());
        EXPECT_TRUE (waitUntilClosed()) << c.deleted;
        runPostedMessages();
        EXPECT_EQ (itemTexts(), c.textsAfter) << c.deleted;
        EXPECT_EQ (itemIds(), juce::Array<int> ({1, 2, 3})) << c.deleted;
        EXPECT_EQ (box.getSelectedItemIndex(), c.selectedIndexAfter) << c.deleted;
        EXPECT_EQ (listener.deleted, juce::Array<int> ({c.deleted})) << c.deleted;
    }
}

TEST_F (EditablePopupMenuTest, UndeletableRowsOfferNoDeleteButton)
{
    box.setUndeletableItems ({1, 3});
    auto& popup = open();
    EXPECT_TRUE (rowsOfferingDelete (popup, 4).isEmpty()) << "collapsed outside delete mode";
    press (popup.getDeleteButton());
    EXPECT_EQ (rowsOfferingDelete (popup, 4), juce::Array<int> ({0, 2}));

    press (popup.getDeleteButton()); // a second click leaves delete mode
    EXPECT_EQ (popup.getMode(), 0);
    EXPECT_FALSE (popup.getDeleteButton().getToggleState());
    EXPECT_TRUE (rowsOfferingDelete (popup, 4).isEmpty());
}

TEST_F (EditablePopupMenuTest, CallerThatShiftsItsPositionsKeepsTheSameItemsProtected)
{
    listener.shiftProtected = true;
    box.setUndeletableItems ({2}); // Charlie
    {
        auto& popup = open();
        popup.enterDeleteMode();
        popup.deleteItem (0);
        EXPECT_TRUE (waitUntilClosed());
    }
    ASSERT_EQ (box.getItemText (1), "Charlie");
    auto& popup = open();
    popup.enterDeleteMode();
    EXPECT_EQ (rowsOfferingDelete (popup, 3), juce::Array<int> ({0, 2}));
}

TEST_F (EditablePopupMenuTest, ActionButtonsSwitchBetweenAddingAndDeleting)
{
    auto& popup = open();
    press (popup.getDeleteButton());
    ASSERT_EQ (popup.getMode(), 2);

    press (popup.getAddButton()); // leaves delete mode and opens the editor
    EXPECT_EQ (popup.getMode(), 1);
    EXPECT_FALSE (popup.getDeleteButton().getToggleState());
    EXPECT_TRUE (popup.getAddButton().getToggleState());
    EXPECT_TRUE (rowsOfferingDelete (popup, 4).isEmpty());
    EXPECT_TRUE (popup.getNewItemEditor().isShowing());

    popup.getNewItemEditor().insertTextAtCaret ("half typed");
    press (popup.getDeleteButton()); // drops the editor row and deletes instead
    EXPECT_EQ (popup.getMode(), 2);
    EXPECT_FALSE (popup.getAddButton().getToggleState());
    EXPECT_EQ (popup.getNewItemEditor().getParentComponent(), nullptr);
    EXPECT_TRUE (popup.getNewItemEditor().isEmpty());
    EXPECT_EQ (rowsOfferingDelete (popup, 4), juce::Array<int> ({0, 1, 2, 3}));
    ASSERT_NE (box.getPopup(), nullptr) << "switching modes keeps the menu open";
    EXPECT_EQ (box.getNumItems(), 4);
}

TEST_F (EditablePopupMenuTest, FocusMovingOutsideClosesTheMenu)
{
    box.setSelectedId (20, juce::dontSendNotification);
    juce::TextEditor elsewhere;
    elsewhere.setBounds (100, 400, 200, 24);
    elsewhere.addToDesktop (0);
    elsewhere.setVisible (true);

    auto& popup = open();
    popup.startAdding(); // focus inside the menu keeps it open
    runPostedMessages();
    ASSERT_NE (box.getPopup(), nullptr);

    elsewhere.grabKeyboardFocus();
    EXPECT_TRUE (waitUntilClosed());
    EXPECT_EQ (box.getSelectedId(), 20);
    elsewhere.removeFromDesktop();
}

TEST_F (EditablePopupMenuTest, PlainLookPaintsTheDefaultButtonBodies)
{
    juce::LookAndFeel_V4 plain;
    box.setLookAndFeel (&plain);
    auto& popup = open();
    ASSERT_EQ (&popup.getLookAndFeel(), &plain);

    auto centreColour = [] (juce::Component& c)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds());
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    };
    EXPECT_EQ (centreColour (popup.getAddButton()), juce::Colour (0xff808080));
    EXPECT_EQ (centreColour (popup.getDeleteButton()), juce::Colour (0xff808080));

    popup.getAddButton().setToggleState (true, juce::dontSendNotification);
    popup.startAdding();
    EXPECT_EQ (centreColour (popup.getAddButton()), juce::Colour (0xff0000ff));

    popup.finishAdding (false);
    popup.getDeleteButton().setToggleState (true, juce::dontSendNotification);
    popup.enterDeleteMode();
    EXPECT_EQ (centreColour (popup.getDeleteButton()), juce::Colour (0xffff0000));
    auto& itemButton = popup.getItemComponent (0)->getDeleteButton();
    EXPECT_EQ (itemButton.getWidth(), 16);
    EXPECT_EQ (centreColour (itemButton), juce::Colour (0xffff0000));

    popup.exitModalState (-1);
    EXPECT_TRUE (waitUntilClosed());
    box.setLookAndFeel (&look);
}

TEST_F (EditablePopupMenuTest, SelectedRowFarDownIsVisibleWhenTheMenuOpens)
{
    juce::StringArray texts;
    for (int i = 0; i < 30; ++i)
        texts.add ("Item " + juce::String (i));
    fill (texts);

    for (const auto selected : {25, 29, 0})
    {
        box.setSelectedItemIndex (selected, juce::dontSendNotification);
        auto& popup = open();
        auto& viewport = popup.getViewport();
        auto* row = popup.getItemComponent (selected);
        ASSERT_NE (row, nullptr);
        const auto visible = viewport.getViewArea();
        EXPECT_TRUE (visible.contains (row->getBounds())) << selected << ": row " << row->getBounds().toString()
                                                          << " view " << visible.toString();
        popup.exitModalState (-1);
        EXPECT_TRUE (waitUntilClosed());
    }
}
} // namespace
