// The job table inside the real main window on the (virtual) display, driven by the X
// server's test extension: key presses travel through the server, JUCE's peer, the focus
// and the Peer's key mappings to the commands; a row is dragged with the real pointer.

#include "app/shell/ApplicationStateRoot.h"
#include "app/shell/Peer.h"
#include "app/shell/SonorellWindow.h"
#include "core/support/JobFixtures.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "ui/dialogs/Dialog.h"

#include "FakeInput.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
/** Records the summaries the table would hand to the desktop. */
struct RecordingOpener : DocumentOpener
{
    bool openDocument (const juce::File& document) override
    {
        opened.add (document);
        return true;
    }
    juce::Array<juce::File> opened;
};

class TableInputTest : public testing::Test
{
protected:
    TableInputTest()
    {
        core = std::make_unique<Core> (&ioProvider, nullptr);
        window = std::make_unique<sonorell::SonorellWindow> (*core, root, [] {});
        window->setVisible (true);
        juce::Desktop::getInstance().addGlobalMouseListener (&delivered);

        for (int i = 0; i < 3; ++i)
            core->addJob (JobFixtures::makeJob ("/tmp/table-input/file" + juce::String (i) + ".wav", JobFixtures::makeStreamInfo (3)), false);

        core->addJob (JobFixtures::makeScannedStereoJob ("/tmp/table-input/measured.wav", JobFixtures::compliantStereo()), false);
        peer()->getTableModel().coreChanged (Core::jobListChanged);
        peer()->getTableModel().setSummaryOpener (&opener);
        waitFor ([this]
                 { return body().getRowComponent (3) != nullptr && window->isShowing(); });
        focusWindow();
    }

    ~TableInputTest() override
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (&delivered);
        peer()->getTableModel().setSummaryOpener (nullptr);
        window.reset();
        core.reset();
    }

    sonorell::Peer* peer() const { return window->getPeerContent(); }
    TableBody& body() const { return peer()->getToolFrame().getTable()->getBody(); }

    /** Runs the message loop until the condition holds, at most five seconds. */
    static bool waitFor (const std::function<bool()>& condition) { return fake_input::waitFor (condition, 5000); }

    /** Without a window manager nobody gives the window the keyboard: the test does. */
    void focusWindow()
    {
        ASSERT_TRUE (fake_input::focusWindowOf (*window, 5000));
        peer()->grabKeyboardFocus();
    }

    /** The last mouse event JUCE has delivered to a component. The mouse source's own
        position is the live pointer, which runs ahead of the events still queued. */
    struct DeliveredEvents : juce::MouseListener
    {
        void mouseMove (const juce::MouseEvent& e) override { record (e, false); }
        void mouseDrag (const juce::MouseEvent& e) override { record (e, true); }
        void mouseDown (const juce::MouseEvent& e) override { record (e, true); }
        void mouseUp (const juce::MouseEvent& e) override { record (e, false); }

        void record (const juce::MouseEvent& e, bool down)
        {
            position = e.getScreenPosition();
            buttonDown = down;
        }

        juce::Point<int> position{-1, -1};
        bool buttonDown = false;
    };

    /** Moves the real pointer to a point of the component and waits until JUCE has
        delivered the move (or, with the button down, the drag) there. */
    void movePointer (juce::Component& component, juce::Point<int> local)
    {
        const auto target = component.localPointToGlobal (local);
        fake_input::movePointer (target.x, target.y);
        waitFor ([&]
                 { return delivered.position == target; });
    }

    void pressButton (bool down)
    {
        fake_input::setLeftButton (down);
        waitFor ([&]
                 { return delivered.buttonDown == down && juce::Desktop::getInstance().getMainMouseSource().isDragging() == down; });
    }

    juce::StringArray rowNames() const
    {
        juce::StringArray names;
        auto& model = peer()->getTableModel();

        for (int row = 0; row < model.getNumRows(); ++row)
            names.add (core->getJobById (model.getJobIdOfRow (row))->getJobName());

        return names;
    }

    sonorell::Dialog* shownDialog() const
    {
        auto* overlay = peer()->getOverlay();
        return overlay != nullptr && overlay->getParentComponent() == peer() ? dynamic_cast<sonorell::Dialog*> (overlay->getContent())
                                                                             : nullptr;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    DeliveredEvents delivered;
    TemporaryHome home;
    IOProvider ioProvider;
    std::unique_ptr<Core> core;
    sonorell::ApplicationStateRoot root{nullptr, "test"};
    RecordingOpener opener;
    std::unique_ptr<sonorell::SonorellWindow> window;
};
} // namespace

TEST_F (TableInputTest, KeysSelectAllAskBeforeRemovingAndOpenAndCloseDetails)
{
    ASSERT_TRUE (fake_input::isAvailable());
    ASSERT_NE (body().getRowComponent (3), nullptr);
    auto& model = peer()->getTableModel();

    fake_input::pressKeys ({"Control_L", "a"});
    EXPECT_TRUE (waitFor ([&]
                          { return model.getNumSelectedRows() == 4; }))
        << model.getNumSelectedRows();

    // "+" is the shifted "=" on the server's keyboard; the plain "=" carries it too.
    struct DetailsKey
    {
        std::initializer_list<const char*> keys;
        bool shown;
    };
    const DetailsKey detailsKeys[] = {{{"Control_L", "Shift_L", "equal"}, true},
                                      {{"Control_L", "minus"}, false},
                                      {{"Control_L", "equal"}, true},
                                      {{"Control_L", "minus"}, false}};

    for (const auto& c : detailsKeys)
    {
        fake_input::pressKeys (c.keys);
        EXPECT_TRUE (waitFor ([&]
                              { return body().getRowComponent (0)->isExpanded() == c.shown; }))
            << "shown " << c.shown;
        EXPECT_EQ (body().getRowComponent (3)->isExpanded(), c.shown);
    }

    fake_input::pressKeys ({"Delete"});
    ASSERT_TRUE (waitFor ([&]
                          { return shownDialog() != nullptr; }));
    EXPECT_EQ (shownDialog()->getTitleText().getText(), "Remove entries");
    EXPECT_EQ (core->getNumJobs(), 4) << "nothing goes before the answer";
}

TEST_F (TableInputTest, CtrlRWritesTheSummaryOfTheSelectedMeasuredRow)
{
    ASSERT_TRUE (fake_input::isAvailable());
    ASSERT_NE (body().getRowComponent (3), nullptr);
    auto& model = peer()->getTableModel();
    const int measured = rowNames().indexOf ("measured.wav");
    ASSERT_GE (measured, 0);
    // A scan summary: scanning mode, the table showing input values.
    core->setProcessingWithNormalizing (false);
    model.setBoolProperty (TableModel::showInputValues, true, false);
    body().setRowsSelected (measured, measured, true);
    peer()->getCommandManager().commandStatusChanged();

    fake_input::pressKeys ({"Control_L", "r"});
    ASSERT_TRUE (waitFor ([&]
                          { return opener.opened.size() == 1; }));
    EXPECT_TRUE (opener.opened[0].existsAsFile()) << opener.opened[0].getFullPathName();
    EXPECT_EQ (model.getNumSelectedRows(), 1);
}

TEST_F (TableInputTest, RowDraggedWithThePointerMovesToTheDropPlace)
{
    ASSERT_TRUE (fake_input::isAvailable());
    ASSERT_NE (body().getRowComponent (3), nullptr);
    const auto before = rowNames();
    auto* last = body().getRowComponent (3);
    ASSERT_NE (last, nullptr);

    // Press on the last row's name, drag it in steps to the top edge of the first row, let go.
    movePointer (*last, {150, 16});
    ASSERT_TRUE (waitFor ([&]
                          {
                              auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
                              return under != nullptr && (under == last || last->isParentOf (under)); }));
    pressButton (true);

    for (int step = 1; step <= 8; ++step)
        movePointer (body(), {150, body().getRowBounds (3).getCentreY() - step * (body().getRowBounds (3).getCentreY() - 4) / 8});

    EXPECT_TRUE (body().isDragging());
    pressButton (false);
    EXPECT_TRUE (waitFor ([&]
                          { return !body().isDragging(); }));

    juce::StringArray expected (before[3]);
    expected.addArray (before, 0, 3);
    EXPECT_EQ (rowNames(), expected);
    EXPECT_EQ (peer()->getTableModel().getTableSortState(), 0) << "a dragged row makes the order manual";
}
