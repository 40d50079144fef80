// The job table view: layout, selection, drag and drop, details, repaints, the tool frame
// and the row actions, headless with a real Core and jobs made in memory.

#include "app/table/FolderOpener.h"
#include "app/table/Table.h"
#include "app/table/TableFilterComponent.h"
#include "app/table/TableToolFrame.h"
#include "support/TableFixture.h"
#include "ui/dialogs/Dialog.h"
#include "ui/support/TestOverlayHost.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using table_test::pump;

juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<int> position, juce::ModifierKeys mods,
                             juce::Point<int> downPosition, bool dragged = false)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), mods, 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(),
                             downPosition.toFloat(), juce::Time::getCurrentTime(), 1, dragged);
}

const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

class TableView : public table_test::TableFixture
{
protected:
    ~TableView() override
    {
        frame.reset();
        table = nullptr;
    }

    /** n stereo jobs (channel masks from the list when given), a table of 1000 x 600 in
        a frame, the eight columns of the main window. */
    void build (int n, std::vector<int> masks = {}, int width = 1056, int height = 600)
    {
        for (int i = 0; i < n; ++i)
            addJob ("/tmp/table/file" + juce::String (i) + ".wav", i < (int)masks.size() ? masks[(size_t)i] : 3);

        model->coreChanged (Core::jobListChanged);
        model->setMenuPresenter ([] (const juce::PopupMenu&, std::function<void (int)>) {}); // no desktop menus
        frame = std::make_unique<TableToolFrame> (commandManager);
        frame->setTable (std::make_unique<Table>());
        table = frame->getTable();

        for (int id = 0; id < 8; ++id)
            table->getHeader().addColumn ("c" + juce::String (id), id, id < 3 ? 120 : 100, id == 0);

        frame->setSize (width, height);
        table->setModel (model.get());
        pump (5);
    }

    TableBody& body() { return table->getBody(); }

    juce::MouseEvent onRow (int row, juce::ModifierKeys mods, int dy = 0)
    {
        auto* component = body().getRowComponent (row);
        EXPECT_NE (component, nullptr);
        return mouseEvent (*component, {50, 10 + dy}, mods, {50, 10}, dy != 0);
    }

    void click (int row, juce::ModifierKeys mods = left)
    {
        body().mouseDown (onRow (row, mods));
        body().mouseUp (onRow (row, mods));
    }

    std::vector<int> selected() { return body().getSelectedRows(); }

    juce::ApplicationCommandManager commandManager;
    std::unique_ptr<TableToolFrame> frame;
    Table* table = nullptr;
};

//==============================================================================
TEST_F (TableView, LayoutPlacesHeaderViewportFooterAndFrame)
{
    build (3);
    // Frame W = 1056: the table at (28, 0, W - 56, H).
    EXPECT_EQ (table->getBounds(), juce::Rectangle<int> (28, 0, 1000, 600));
    EXPECT_EQ (table->getHeader().getBounds(), juce::Rectangle<int> (0, 0, 1000, 36));
    EXPECT_EQ (table->getFooter().getBounds(), juce::Rectangle<int> (0, 582, 1000, 18));
    EXPECT_EQ (table->getViewport().getBounds(), juce::Rectangle<int> (0, 36, 1000, 548)); // 2 px over the footer
    EXPECT_EQ (body().getWidth(), 1000 - 14);

    // Column 0 = max (initial, W - F - 13), F the other visible columns: 2 x 120 + 5 x 100.
    auto& header = table->getHeader();
    EXPECT_EQ (header.getHeaderCell (0)->getWidth(), 1000 - 740 - 13);

    // Narrow: column 0 keeps its initial width.
    frame->setSize (500, 600);
    EXPECT_EQ (header.getHeaderCell (0)->getWidth(), 120);
}

TEST_F (TableView, HidingAColumnZeroesItsCellsInEveryLine)
{
    build (2);
    auto* row = body().getRowComponent (0);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getCell (3)->getWidth(), 100);
    EXPECT_EQ (row->getCell (9)->getWidth(), 400); // details cell over columns 3 to 6

    model->setColumnVisible (3, false);
    pump (5);

    // The model's change message rebuilt the rows: ask for the row anew.
    row = body().getRowComponent (0);
    ASSERT_NE (row, nullptr);
    EXPECT_FALSE (table->getHeader().getHeaderCell (3)->isVisible());
    EXPECT_EQ (row->getCell (3)->getWidth(), 0);
    EXPECT_EQ (row->getCell (9)->getWidth(), 300);
    // Column 0 took the freed width.
    EXPECT_EQ (table->getHeader().getHeaderCell (0)->getWidth(), 1000 - 640 - 13);
}

//==============================================================================
TEST_F (TableView, RenderedRowsShowEveryFirstLineCell)
{
    // Long names reach far into column 0, past the format badge and the file icon.
    addJob ("/tmp/table/a-long-name-of-an-audio-file-for-the-table.wav");
    addScannedJob ("/tmp/table/a-long-name-of-a-measured-file-in-the-table.wav", JobFixtures::compliantStereo());
    build (1);
    const auto image = frame->createComponentSnapshot (frame->getLocalBounds(), true, 1.0f);
    const auto bodyOrigin = body().getLocalPoint (frame.get(), juce::Point<int>()) * -1;
    const juce::Colour nameColour (0xffdddddd);
    const juce::Colour greyIcon (0xff9c9c9c);

    // The status titles carry backspace marks that only widen their columns: nothing is
    // drawn at the left of "Scan Status" (a mark would show as a light box there).
    const auto statusTitle = table->getHeader().getHeaderCell (1)->getBounds() + table->getPosition();
    EXPECT_FALSE (table_test::hasColour (image, {statusTitle.getX() + 2, 4, 14, 28}, juce::Colour (0xfff1f1f1), 100));

    for (int r = 0; r < 3; ++r)
    {
        auto* row = body().getRowComponent (r);
        ASSERT_NE (row, nullptr);
        const auto rowOrigin = bodyOrigin + row->getPosition();
        const auto nameCell = row->getCell (0)->getBounds() + rowOrigin;
        const auto statusCell = row->getCell (1)->getBounds() + rowOrigin;
        const bool longName = core->getJobById (model->getJobIdOfRow (r))->getJobName().startsWith ("a-long");

        // The name's glyph cores in column 0, where only a long name reaches ("file0.wav"
        // ends before: badge, icon and short name take the first 160 pixels).
        const juce::Rectangle<int> nameRegion (nameCell.getX() + 170, nameCell.getY() + 6, 70, 20);
        EXPECT_EQ (table_test::hasColour (image, nameRegion, nameColour, 24), longName) << "row " << r;
        // The report icon beside the scan status, grey or coloured, never the bare background.
        const juce::Rectangle<int> iconRegion (statusCell.getX() + 4, statusCell.getY() + 8, 12, 16);
        EXPECT_TRUE (table_test::hasColour (image, iconRegion, greyIcon, 12) || table_test::hasColour (image, iconRegion, juce::Colour (0xffc9ff89), 24))
            << "row " << r;
    }
}

//==============================================================================
struct SelectionCase
{
    const char* name;
    std::vector<int> before;
    int row;
    juce::ModifierKeys mods;
    std::vector<int> after;
};

class TableSelection : public TableView,
                       public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P (TableSelection, ClickChangesSelectionAsExpected)
{
    const auto& c = GetParam();
    build (5);
    body().setRowsSelected (0, 4, false);

    for (int r : c.before)
        body().setRowsSelected (r, r, true);

    click (c.row, c.mods);
    EXPECT_EQ (selected(), c.after) << c.name;

    for (int r = 0; r < 5; ++r)
        EXPECT_EQ (body().getRowComponent (r)->isSelected(), model->isRowSelected (r)) << c.name << " row " << r;
}

const auto ctrlLeft = left.withFlags (juce::ModifierKeys::ctrlModifier);
const auto shiftLeft = left.withFlags (juce::ModifierKeys::shiftModifier);

INSTANTIATE_TEST_SUITE_P (Cases, TableSelection,
                          ::testing::Values (SelectionCase{"all selected: a click clears", {0, 1, 2, 3, 4}, 2, left, {}},
                                             SelectionCase{"selected row alone off", {1, 3}, 3, left, {1}},
                                             SelectionCase{"selected row off with ctrl", {1, 3}, 1, ctrlLeft, {3}},
                                             SelectionCase{"selected row off with shift", {1, 3}, 3, shiftLeft, {1}},
                                             SelectionCase{"plain click selects one", {1, 3}, 2, left, {2}},
                                             SelectionCase{"ctrl adds", {1}, 3, ctrlLeft, {1, 3}},
                                             SelectionCase{"shift from first selected", {1}, 3, shiftLeft, {1, 2, 3}},
                                             SelectionCase{"shift from row 0", {}, 2, shiftLeft, {0, 1, 2}},
                                             SelectionCase{"right press keeps", {1, 3}, 2, right, {1, 3}}));

TEST_F (TableView, WatchFolderRowsAreNeverSelected)
{
    auto& watched = addJob ("/tmp/table/watched.wav");
    watched.setWatchFolderJob (true);
    build (2);
    const int watchedRow = model->getJobIdOfRow (0) == watched.getJobId() ? 0 : model->getJobIdOfRow (1) == watched.getJobId() ? 1
                                                                                                                               : 2;

    click (watchedRow);
    EXPECT_TRUE (selected().empty());

    table->selectAll();
    EXPECT_EQ (selected().size(), 2u);
    EXPECT_FALSE (model->isRowSelected (watchedRow));
}

TEST_F (TableView, RightReleaseOpensTheMenuWithoutChangingTheSelection)
{
    build (3);
    body().setRowsSelected (0, 0, true);
    int shown = 0;
    juce::StringArray items;
    model->setMenuPresenter ([&] (const juce::PopupMenu& menu, std::function<void (int)>)
                             {
                                 ++shown;
                                 for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                                     items.add (it.getItem().text); });

    body().mouseDown (onRow (2, right));
    EXPECT_EQ (shown, 0);
    body().mouseUp (onRow (2, right));
    EXPECT_EQ (shown, 1);
    EXPECT_EQ (items, juce::StringArray ({"Reveal input path", "Reveal output path"}));
    EXPECT_EQ (selected(), std::vector<int> ({0}));
}

//==============================================================================
TEST_F (TableView, DragStartsBeyondFivePixelsAndSelectsTheRowInTheModel)
{
    build (4);
    body().setRowsSelected (1, 1, true);

    // The press deselects row 1; dragging it marks it selected again, in the model too.
    body().mouseDown (onRow (1, left));
    EXPECT_FALSE (model->isRowSelected (1));
    body().mouseDrag (onRow (1, left, 5));
    EXPECT_FALSE (body().isDragging());
    EXPECT_TRUE (model->isRowSelected (1));
    body().mouseDrag (onRow (1, left, 6));
    EXPECT_TRUE (body().isDragging());
    body().mouseUp (onRow (1, left, 6));
    EXPECT_FALSE (body().isDragging());
    pump (5);
    EXPECT_EQ (frame->getSelectedCount(), 1);
}

struct DropCase
{
    const char* name;
    int mouseY; ///< in the body, where the gap opens
    juce::StringArray order;
};

class TableDrop : public TableView,
                  public ::testing::WithParamInterface<DropCase>
{
};

TEST_P (TableDrop, DroppedRowsMoveToTheGap)
{
    const auto& c = GetParam();
    build (4);
    model->sortRows (1, true, true, false);
    body().setRowsSelected (2, 3, true);

    body().mouseDrag (onRow (2, left, 10)); // starts the drag: rows 2 and 3 leave the list
    auto drag = onRow (2, left, c.mouseY - body().getRowBounds (2).getY() - 10);
    body().mouseDrag (drag);
    body().itemDropped ({"TableRows", body().getRowComponent (2), {}});
    body().mouseUp (drag);

    EXPECT_EQ (rowNames(), c.order) << c.name;
    EXPECT_EQ (model->getTableSortState(), 0) << "a moved row makes the order manual";
    for (int r = 0; r < 4; ++r)
    {
        if (auto* row = body().getRowComponent (r))
        {
            EXPECT_EQ (row->getRowIndex(), r);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, TableDrop,
                          ::testing::Values (DropCase{"top gap", 5, {"file2.wav", "file3.wav", "file0.wav", "file1.wav"}},
                                             DropCase{"between", 40, {"file0.wav", "file2.wav", "file3.wav", "file1.wav"}},
                                             DropCase{"no gap: the end", 500, {"file0.wav", "file1.wav", "file2.wav", "file3.wav"}}));

TEST_F (TableView, NoDragWhileABatchRunsAndAgainAfterIt)
{
    build (3);
    core->startProcessing (true);
    pump (20);
    ASSERT_TRUE (core->isProcessingActive());
    EXPECT_FALSE (body().isDragEnabled());
    EXPECT_TRUE (table->isRefreshing());

    body().mouseDrag (onRow (0, left, 20));
    EXPECT_FALSE (body().isDragging());

    core->stopProcessing (true);
    model->sendSynchronousChangeMessage();
    EXPECT_TRUE (body().isDragEnabled());
    EXPECT_FALSE (table->isRefreshing());
}

TEST_F (TableView, DragImageOfManyRowsIsNoTallerThanTheView)
{
    build (2000);
    table->selectAll();
    body().mouseDrag (onRow (0, left, 20));
    ASSERT_TRUE (body().isDragging());
    EXPECT_LE (body().getLastDragImage().getHeight(), table->getViewport().getHeight());
    EXPECT_GT (body().getLastDragImage().getHeight(), 0);
    body().mouseUp (onRow (0, left, 20));
}

TEST_F (TableView, RowsExistOnlyNearTheView)
{
    build (2000);
    int rows = 0;
    for (int r = 0; r < body().getNumRows(); ++r)
        rows += body().getRowComponent (r) != nullptr ? 1 : 0;
    EXPECT_LT (rows, 3 * 548 / 32 + 3);
    EXPECT_EQ (body().getHeight(), 2000 * 32);

    table->getViewport().setViewPosition (0, 32 * 1000);
    EXPECT_NE (body().getRowComponent (1005), nullptr);
    EXPECT_EQ (body().getRowComponent (0), nullptr);
}

//==============================================================================
TEST_F (TableView, DetailsHeightsFollowTheChannelsAndCommandsKeepStoredFlags)
{
    build (3, {4, 3, 63});
    model->sortRows (1, true, true, false);
    table->updateContent();
    const int expected[] = {32, 38, 98};

    for (int r = 0; r < 3; ++r)
    {
        auto* row = body().getRowComponent (r);
        row->getDetailsToggle().triggerClick();
        pump (5);
        EXPECT_EQ (row->getHeight(), 32 + expected[r]) << r;
        EXPECT_TRUE (model->isRowDetailsShown (r));
    }

    body().getRowComponent (1)->getDetailsToggle().triggerClick();
    pump (5);
    EXPECT_FALSE (model->isRowDetailsShown (1));

    body().setAllDetailsHidden (false);
    EXPECT_TRUE (body().getRowComponent (1)->isExpanded());
    body().setAllDetailsHidden (true);
    EXPECT_FALSE (body().getRowComponent (0)->isExpanded());
    EXPECT_EQ (body().getHeight(), 96);

    table->updateContent(); // rebuilt rows take their own stored flags
    EXPECT_TRUE (body().getRowComponent (0)->isExpanded());
    EXPECT_FALSE (body().getRowComponent (1)->isExpanded());
}

//==============================================================================
/** A model whose change stamps the test sets. */
class StampedModel : public TableModel
{
public:
    using TableModel::TableModel;
    juce::int64 getRowChangeStamp (int row) const override { return stamps.count (row) ? stamps.at (row) : 1000; }
    std::map<int, juce::int64> stamps;
};

TEST_F (TableView, RowsRepaintWhenTheirStampDiffersEvenBackwards)
{
    build (0);
    for (int i = 0; i < 100; ++i)
        addJob ("/tmp/table/s" + juce::String (i) + ".wav");
    StampedModel stamped (*core);
    stamped.coreChanged (Core::jobListChanged);
    table->setModel (&stamped);

    auto* row = body().getRowComponent (0);
    ASSERT_NE (row, nullptr);
    EXPECT_FALSE (row->refresh (false));

    stamped.stamps[0] = 1000 - 3600 * 1000; // the clock went back one hour
    EXPECT_TRUE (row->refresh (false));
    EXPECT_FALSE (row->refresh (false));

    // A row out of view is not refreshed by the tick.
    table->getViewport().setViewPosition (0, 0);
    auto* far = body().getRowComponent (30);
    ASSERT_NE (far, nullptr);
    stamped.stamps[30] = 5;
    table->refreshTick();
    EXPECT_TRUE (far->refresh (false)) << "the tick left the row out of view alone";
    table->setModel (nullptr);
}

TEST_F (TableView, FooterRefreshFromAnExitingThreadGivesUp)
{
    build (1);
    bool repainted = true;
    struct Runner : juce::Thread
    {
        Runner (TableFooter& f, bool& r)
            : juce::Thread ("footer")
            , footer (f)
            , result (r)
        {
        }
        void run() override
        {
            while (!threadShouldExit())
                juce::Thread::sleep (1);
            result = footer.refresh (false);
        }
        TableFooter& footer;
        bool& result;
    } runner (table->getFooter(), repainted);

    // The message thread is this one and stays busy: the lock can only be given up.
    runner.startThread();
    runner.stopThread (5000);
    EXPECT_FALSE (repainted);
}

//==============================================================================
TEST_F (TableView, ReportIconHitOnlyForProcessedJobsInStatusColumns)
{
    auto& done = addScannedJob ("/tmp/table/a.wav", {});
    build (1);
    const int doneRow = model->getJobIdOfRow (0) == done.getJobId() ? 0 : 1;
    const int otherRow = 1 - doneRow;
    const auto icon = model->getReportIconArea (150, 32);

    EXPECT_TRUE (model->isOverReportIcon (doneRow, 1, 150, 32, icon.getX(), icon.getY()));
    EXPECT_FALSE (model->isOverReportIcon (doneRow, 1, 150, 32, icon.getRight(), icon.getY()));
    EXPECT_FALSE (model->isOverReportIcon (doneRow, 3, 150, 32, icon.getX(), icon.getY()));
    EXPECT_FALSE (model->isOverReportIcon (otherRow, 1, 150, 32, icon.getX(), icon.getY()));
    EXPECT_EQ (icon, juce::Rectangle<int> (4, 8, 12, 16));
}

struct RecordingFolderOpener : FolderOpener
{
    bool openFolder (const juce::File& folder) override
    {
        opened.add (folder.getFullPathName());
        return true;
    }
    juce::StringArray opened;
};

TEST_F (TableView, RevealHandsTheFolderToTheOpener)
{
    build (1);
    RecordingFolderOpener opener;
    model->setFolderOpener (&opener);
    std::function<void (int)> choose;
    model->setMenuPresenter ([&] (const juce::PopupMenu&, std::function<void (int)> done)
                             { choose = done; });

    const auto output = core->getJobById (model->getJobIdOfRow (0))->getLocations().getOutputFolder();
    body().mouseUp (onRow (0, right));
    ASSERT_TRUE (choose);
    choose (0);
    EXPECT_TRUE (opener.opened.isEmpty());
    choose (2);
    EXPECT_EQ (opener.opened, juce::StringArray (output.getFullPathName()));
    choose (1);
    EXPECT_EQ (opener.opened[1], "/tmp/table");
    model->setFolderOpener (nullptr);
}

TEST (SystemFolderOpener, PassesTheFolderAsOneArgumentWithoutAShell)
{
    const auto root = juce::File::createTempFile ("opener");
    ASSERT_TRUE (root.createDirectory());
    const auto folder = root.getChildFile ("a$(touch x) b");
    ASSERT_TRUE (folder.createDirectory());
    const auto record = root.getChildFile ("args");
    const auto stub = root.getChildFile ("stub.sh");
    stub.replaceWithText ("#!/bin/sh\necho \"$#\" > '" + record.getFullPathName() + "'\nprintf '%s' \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_TRUE (stub.setExecutePermission (true));

    SystemFolderOpener opener (stub.getFullPathName());
    EXPECT_FALSE (opener.openFolder (root.getChildFile ("missing")));
    ASSERT_TRUE (opener.openFolder (folder));
    ASSERT_TRUE (opener.waitForStartedOpeners (10000));

    EXPECT_EQ (record.loadFileAsString(), "1\n" + folder.getFullPathName());
    EXPECT_FALSE (root.getChildFile ("x").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
    root.deleteRecursively();
}

//==============================================================================
struct RecordingDocumentOpener : DocumentOpener
{
    bool openDocument (const juce::File& document) override
    {
        opened.add (document);
        return true;
    }
    juce::Array<juce::File> opened;
};

TEST_F (TableView, SummaryCoversProcessedRowsOfTheSelection)
{
    auto& a = addScannedJob ("/tmp/table/a.wav", {});
    addJob ("/tmp/table/b.wav");
    auto& c = addScannedJob ("/tmp/table/c.wav", {});
    build (0);
    model->sortRows (1, true, true, false);
    table->updateContent();

    const auto folder = home.home().getChildFile ("summaries");
    core->getReportManager().setSummaryReportPath (folder);
    RecordingDocumentOpener opener;
    model->setSummaryOpener (&opener);
    juce::StringArray errors;
    model->setErrorPresenter ([&] (const juce::String& title, const juce::String& text)
                              { errors.add (title + ": " + text); });

    model->createSummaryReport (false);
    ASSERT_EQ (opener.opened.size(), 1) << errors.joinIntoString ("|");
    auto text = opener.opened[0].loadFileAsString();
    EXPECT_TRUE (text.contains ("a.wav") && text.contains ("c.wav") && !text.contains ("b.wav"));
    EXPECT_LT (text.indexOf ("a.wav"), text.indexOf ("c.wav"));
    opener.opened[0].deleteFile();

    body().setRowsSelected (2, 2, true);
    model->createSummaryReport (false);
    ASSERT_EQ (opener.opened.size(), 2);
    text = opener.opened[1].loadFileAsString();
    EXPECT_TRUE (text.contains ("c.wav") && !text.contains ("a.wav"));

    model->createSummaryReport (true); // nothing normalised
    EXPECT_EQ (opener.opened.size(), 2);
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Create summary report: "));
    juce::ignoreUnused (a, c);
    model->setSummaryOpener (nullptr);
}

//==============================================================================
TEST_F (TableView, ToolFrameFollowsTheSelection)
{
    build (40);
    EXPECT_FALSE (frame->getRemoveButton().isVisible());

    const int height = frame->getHeight();
    for (int row : {0, 3, 30})
    {
        body().setRowsSelected (0, 39, false);
        body().setRowsSelected (row, row, true);
        table->notifySelectionChanged();
        pump (5);
        const int top = table->getViewport().getY() + body().getRowBounds (row).getY();
        EXPECT_TRUE (frame->getRemoveButton().isVisible());
        EXPECT_EQ (frame->getRemoveButton().getY(), juce::jmin (height - 82, juce::jmax (top, 36))) << row;
        EXPECT_EQ (frame->getSelectedCount(), 1);
    }

    const auto one = frame->getBadgeBounds();
    EXPECT_GE (one.getWidth(), one.getHeight());
    table->selectAll();
    pump (5);
    EXPECT_EQ (frame->getSelectedCount(), 40);
    EXPECT_GT (frame->getBadgeBounds().getWidth(), one.getWidth());

    body().setRowsSelected (0, 39, false);
    table->notifySelectionChanged();
    pump (5);
    EXPECT_FALSE (frame->getRemoveButton().isVisible());
    EXPECT_FALSE (frame->getSummaryButton().isVisible());
}

TEST_F (TableView, RemoveButtonIsDisabledDuringAUserBatch)
{
    build (2);
    body().setRowsSelected (0, 0, true);
    core->startProcessing (true);
    table->notifySelectionChanged();
    pump (5);
    EXPECT_FALSE (frame->getRemoveButton().isEnabled());
    core->stopProcessing (true);
    table->notifySelectionChanged();
    pump (5);
    EXPECT_TRUE (frame->getRemoveButton().isEnabled());
}

struct RemoveCase
{
    std::vector<int> rows;
    const char* title;
    const char* text;
    bool confirm;
    int left;
};

class TableRemove : public TableView,
                    public ::testing::WithParamInterface<RemoveCase>
{
};

TEST_P (TableRemove, AsksAndRemovesTheRowsSelectedThen)
{
    const auto& c = GetParam();
    ui_test::TestOverlayHost host;
    build (4);

    for (int r : c.rows)
        body().setRowsSelected (r, r, true);

    frame->confirmRemoveSelected();
    auto* dialog = host.getShownContent<sonorell::Dialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTitleText().getText(), c.title);
    EXPECT_EQ (dialog->getMessageText().getText(), c.text);

    body().setRowsSelected (3, 3, true); // selected after the question, before the answer
    juce::Button* answer = nullptr;
    for (auto* button : dialog->getButtons())
        if (button->getComponentID() == (c.confirm ? "1" : "0"))
            answer = button;
    ASSERT_NE (answer, nullptr);
    answer->triggerClick();
    pump (20);
    EXPECT_EQ (core->getNumJobs(), c.left);
}

INSTANTIATE_TEST_SUITE_P (Cases, TableRemove,
                          ::testing::Values (RemoveCase{{1}, "Remove entry", "Are you sure you want to remove 1 entry from the table?", true, 2},
                                             RemoveCase{{0, 1}, "Remove entries", "Are you sure you want to remove 2 entries from the table?", true, 1},
                                             RemoveCase{{0, 1}, "Remove entries", "Are you sure you want to remove 2 entries from the table?", false, 4},
                                             RemoveCase{{}, "Remove entry", "Are you sure you want to remove 0 entry from the table?", true, 3}));

//==============================================================================
TEST_F (TableView, FilterBoxHandsItsTextToTheModelAndEscapeEmptiesIt)
{
    build (2);
    TableFilterComponent filter (*model);
    filter.setSize (300, 30);
    filter.getEditor().setText ("file1", true);
    pump (5); // the editor reports changes asynchronously
    EXPECT_EQ (model->getFilterText(), "file1");
    filter.textEditorEscapeKeyPressed (filter.getEditor());
    pump (5);
    EXPECT_EQ (model->getFilterText(), "");
    EXPECT_FALSE (filter.isVisible());
}
} // namespace
