// Failed jobs in the real main window over a running Core: files imported with Ctrl+O,
// batches started with Ctrl+S, the job states reset with Ctrl+Shift+C and the profile
// changed in the preferences, every key a real X event. An output that cannot be written
// (its folder's parent is a plain file, or its name is too long: both fail for root too)
// shows as a failure without values; the failed job is processed again after a profile
// change or a reset, and a batch that passes it over keeps showing its failure. A report
// that cannot be written is named in the details line, a summary in a message.

#include "app/import/BackgroundTasks.h"
#include "app/shell/ApplicationStateRoot.h"
#include "app/shell/Peer.h"
#include "app/shell/SonorellWindow.h"
#include "app/shell/support/ShellFixture.h"
#include "app/table/Table.h"
#include "app/table/TableRow.h"
#include "core/jobs/IntegrityCheck.h"
#include "core/reports/JobReport.h"
#include "core/support/WorkerFixtures.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "ui/dialogs/Dialog.h"
#include "ui/preferences/CustomPreferencesPanel.h"
#include "ui/preferences/ProcessingPage.h"

#include "FakeInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace
{
const juce::Colour failedRed (0xfffc8181);
const juce::Colour compliantGreen (0xffc9ff89);
const juce::Colour placeholderWhite (0xfff1f1f1);

class FailedJobsWindowTest : public testing::Test
{
protected:
    FailedJobsWindowTest()
    {
        scratch.createDirectory();
        unblockOutput();
        ioProvider.setOutputPathGenerationType (IOProvider::customNormalizedFolderWithModifiedFileName);

        // The integrity thread notices a changed input within a few passes of 20 ms.
        IntegrityCheck::setIntervalMs (20);
        core = std::make_unique<Core> (&ioProvider, nullptr);
        core->setDocumentOpener (&summaries);
        core->initialise();
        core->setProcessingWithNormalizing (true);

        // A summary at the end of every batch, each named one second after the last.
        auto& reports = core->getReportManager();
        reports.setCreateSummaryReport (true);
        reports.setSummaryReportPath (scratch.getChildFile ("reports"));
        reports.setClock ([this]
                          { return juce::Time (juce::Time (2030, 0, 1, 12, 0).toMilliseconds() + 1000 * ++clockTicks); });

        window = std::make_unique<sonorell::SonorellWindow> (*core, root, [] {});
        window->setVisible (true);
        waitFor ([this]
                 { return window->isShowing(); });
        focusWindow();
    }

    ~FailedJobsWindowTest() override
    {
        IntegrityCheck::setIntervalMs (IntegrityCheck::intervalMs);
        sonorell::BackgroundTasks::getInstance().stopAndDeleteAll();
        if (core->isUserBatchRunning())
            core->stopProcessing (true);
        window.reset();
        core.reset();
    }

    sonorell::Peer& peer() const { return *window->getPeerContent(); }
    TableModel& model() const { return peer().getTableModel(); }
    TableBody& body() const { return peer().getToolFrame().getTable()->getBody(); }

    static bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return fake_input::waitFor (condition, timeoutMs);
    }

    /** Without a window manager nobody gives the window the keyboard: the test does. */
    void focusWindow()
    {
        ASSERT_TRUE (fake_input::focusWindowOf (*window, 10000));
        if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
            peer().grabKeyboardFocus();
    }

    void pressKeys (std::initializer_list<const char*> keys)
    {
        focusWindow();
        fake_input::pressKeys (keys);
    }

    /** A real click at the centre of the component. */
    void click (juce::Component& component)
    {
        const auto target = component.localPointToGlobal (component.getLocalBounds().getCentre());
        ASSERT_TRUE (fake_input::click (target.x, target.y, 10000));
    }

    //==============================================================================
    /** Outputs go below a plain file: every write fails with ENOTDIR, as root too. */
    void blockOutput()
    {
        const auto blocker = scratch.getChildFile ("blocker");
        ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
        ioProvider.setOutputDir (blocker.getChildFile ("out"));
    }

    void unblockOutput()
    {
        scratch.getChildFile ("out").createDirectory();
        ioProvider.setOutputDir (scratch.getChildFile ("out"));
    }

    /** A stereo 997 Hz sine whose loudness in LUFS is its peak level; below -200: silence. */
    juce::File writeTone (const juce::String& name, double seconds, float peakDb)
    {
        const auto file = scratch.getChildFile (name);
        EXPECT_TRUE (WorkerFixtures::writeWav (file, 3, 48000.0, 24, (juce::int64) (seconds * 48000.0),
                                               WorkerFixtures::sine (48000.0, 997.0, peakDb)));
        return file;
    }

    /** Ctrl+O with the chooser answering the files; waits until the table lists them. */
    void importWithCtrlO (const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());

        peer().setFileChooser ([paths] (const juce::File&)
                               { return std::optional<juce::StringArray> (paths); });
        pressKeys ({"Control_L", "o"});
        ASSERT_TRUE (waitFor ([&]
                              { return sonorell::BackgroundTasks::getInstance().getNumTasks() == 0 && model().getNumRows() == files.size(); }))
            << model().getNumRows() << " rows";
    }

    /** The text of the summary opened last; empty when none was. */
    juce::String lastSummaryText()
    {
        const std::lock_guard<std::mutex> guard (summaries.lock);
        return summaries.documents.isEmpty() ? juce::String() : summaries.documents.getLast().loadFileAsString();
    }

    /** Ctrl+S and the batch's end, which writes (and opens) one summary. */
    void runBatchWithCtrlS()
    {
        const int before = summaries.numDocuments();
        pressKeys ({"Control_L", "s"});
        ASSERT_TRUE (waitFor ([&]
                              { return summaries.numDocuments() > before && !core->isProcessingActive(); },
                              60000));
    }

    /** Ctrl+P, "Scan & Normalize", another profile, "OK". */
    void chooseProfileInThePreferences (const juce::String& name)
    {
        pressKeys ({"Control_L", "p"});
        const auto panel = [this]
        {
            auto* shown = dynamic_cast<sonorell::CustomPreferencesPanel*> (peer().getPreferencesPanel());
            return shown != nullptr && shown->isShowing() ? shown : nullptr;
        };
        ASSERT_TRUE (waitFor ([&]
                              { return panel() != nullptr; }));

        for (auto* button : panel()->getTabs().getTabButtons())
            if (button->getButtonText() == "Scan & Normalize")
                click (*button);

        ASSERT_TRUE (waitFor ([&]
                              { return panel()->getTabs().getCurrentPage()->getName() == "Scan & Normalize"; }));
        auto& page = *dynamic_cast<sonorell::ProcessingPage*> (panel()->getTabs().getCurrentPage());
        auto& box = page.getProfileBox();
        int id = 0;
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == name)
                id = box.getItemId (i);
        ASSERT_NE (id, 0) << name;
        // The list is modal; choosing an item ends in this call.
        box.setSelectedId (id, juce::sendNotificationSync);
        click (panel()->getOkButton());
        ASSERT_TRUE (waitFor ([&]
                              { return panel() == nullptr; }));
        ASSERT_EQ (core->getDSPSettings().getCurrentProfileName(), name);
    }

    //==============================================================================
    int rowOf (const juce::String& jobName) const
    {
        for (int row = 0; row < model().getNumRows(); ++row)
            if (auto* job = core->getJobById (model().getJobIdOfRow (row)); job != nullptr && job->getJobName() == jobName)
                return row;
        ADD_FAILURE() << "no row for " << jobName;
        return -1;
    }

    ProcessingJob& jobOf (const juce::File& input) const { return *core->getJobList().getJobByInputFile (input); }

    /** The row's cell with the column id as the window draws it (the whole cell, also
        where a small screen's window cuts it off). */
    juce::Image cellImage (int row, int columnId) const
    {
        auto* rowComponent = body().getRowComponent (row);
        EXPECT_NE (rowComponent, nullptr);

        for (int i = 0; rowComponent != nullptr && i < rowComponent->getNumCells(); ++i)
            if (auto* cell = rowComponent->getCell (i); cell->getColumnId() == columnId && cell->isVisible())
                return cell->createComponentSnapshot (cell->getLocalBounds());

        ADD_FAILURE() << "no cell " << columnId << " in row " << row;
        return {};
    }

    static bool hasColour (const juce::Image& image, juce::Colour colour, int fromX = 0)
    {
        // Antialiased glyph edges blend with the background; the glyph cores hit the colour.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = fromX; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                if (std::abs (pixel.getRed() - colour.getRed()) <= 24 && std::abs (pixel.getGreen() - colour.getGreen()) <= 24 && std::abs (pixel.getBlue() - colour.getBlue()) <= 24)
                    return true;
            }
        return false;
    }

    /** The normalisation column reads a red "Error!", drawn so in the window. */
    void expectShownAsFailed (const juce::String& jobName)
    {
        SCOPED_TRACE (jobName);
        const int row = rowOf (jobName);
        const auto cell = model().getStatusCell (row, true);
        EXPECT_EQ (cell.colour, RowTexts::StatusColour::red);
        EXPECT_EQ (cell.rightText, "Error!");
        const auto image = cellImage (row, 2);
        EXPECT_TRUE (hasColour (image, failedRed));
        EXPECT_FALSE (hasColour (image, compliantGreen));
    }

    /** Both status columns read "-" and every value the placeholder. */
    void expectShownAsNeverProcessed (const juce::String& jobName)
    {
        SCOPED_TRACE (jobName);
        const int row = rowOf (jobName);
        EXPECT_EQ (model().getStatusCell (row, false).leftText, "-");
        EXPECT_EQ (model().getStatusCell (row, true).leftText, "-");
        const auto value = cellImage (row, 3);
        EXPECT_TRUE (hasColour (value, placeholderWhite));
        EXPECT_FALSE (hasColour (value, failedRed));
    }

    /** Summary entry of the job named: its lines up to the empty line after it. */
    static juce::String entryOf (const juce::String& summary, const juce::String& fileName)
    {
        const auto start = summary.indexOf (") file: " + fileName + "\n");
        if (start < 0)
            return {};
        return summary.substring (summary.substring (0, start).lastIndexOfChar ('\n') + 1, summary.indexOf (start, "\n\n") + 1);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TemporaryHome home;
    juce::File scratch = home.scratch();
    IOProvider ioProvider;
    shell_test::RecordingOpener summaries;
    std::atomic<int> clockTicks{0};
    std::unique_ptr<Core> core;
    sonorell::ApplicationStateRoot root{nullptr, "test"};
    std::unique_ptr<sonorell::SonorellWindow> window;
};

TEST_F (FailedJobsWindowTest, AnOutputThatCouldNotBeWrittenShowsAsAFailureWithoutValues)
{
    ASSERT_TRUE (fake_input::isAvailable());

    struct Case
    {
        const char* name;
        double seconds;
        float peakDb;
        MissingOutput reason;
    };

    const Case cases[] = {{"quiet.wav", 3.0, -35.0f, MissingOutput::writeFailure}, // its normalised output
                          {"fine.wav", 3.0, -23.0f, MissingOutput::writeFailure},  // its copy: it complied
                          {"short.wav", 0.3, -20.0f, MissingOutput::tooShort},
                          {"silence.wav", 3.0, -1000.0f, MissingOutput::silence}};

    juce::Array<juce::File> files;
    for (const auto& c : cases)
        files.add (writeTone (c.name, c.seconds, c.peakDb));

    blockOutput();
    importWithCtrlO (files);
    runBatchWithCtrlS();

    // The output side, with the details line of every row open.
    ASSERT_FALSE (model().getBoolProperty (TableModel::showInputValues));
    pressKeys ({"Control_L", "equal"});
    ASSERT_TRUE (waitFor ([this]
                          { return body().getRowComponent (3) != nullptr && body().getRowComponent (3)->isExpanded(); }));

    const auto summary = lastSummaryText();
    EXPECT_TRUE (summary.contains ("0 of 4 file(s) are COMPLIANT")) << summary;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectShownAsFailed (c.name);
        const int row = rowOf (c.name);

        // No output values: the placeholder, never a coloured 0.0 or minus infinity.
        for (int column = 3; column <= 7; ++column)
        {
            const auto image = cellImage (row, column);
            EXPECT_TRUE (hasColour (image, placeholderWhite)) << column;
            EXPECT_FALSE (hasColour (image, compliantGreen)) << column;
            EXPECT_FALSE (hasColour (image, failedRed)) << column;
        }

        // The details line gives the reason (in red) where the output file would be named.
        const auto reason = JobReport::failureText (jobOf (scratch.getChildFile (c.name)));
        EXPECT_TRUE (reason.startsWith (JobReport::missingOutputText (c.reason))) << reason;
        EXPECT_TRUE (hasColour (cellImage (row, 8), failedRed, 60));

        // The summary lists it as not compliant, with the reason.
        const auto entry = entryOf (summary, c.name);
        EXPECT_TRUE (entry.contains ("\n" + reason + "\n")) << entry;
    }

    EXPECT_TRUE (scratch.getChildFile ("blocker").existsAsFile());
}

TEST_F (FailedJobsWindowTest, AFailedJobIsProcessedAgainAfterAProfileChangeOrCtrlShiftC)
{
    ASSERT_TRUE (fake_input::isAvailable());
    const auto tone = writeTone ("quiet.wav", 2.0, -35.0f);
    const auto output = scratch.getChildFile ("out").getChildFile ("quiet_Compliant.wav");

    const auto expectNormalised = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        const auto cell = model().getStatusCell (rowOf ("quiet.wav"), true);
        EXPECT_EQ (cell.rightText, "Done!");
        EXPECT_NE (cell.colour, RowTexts::StatusColour::red);
        EXPECT_TRUE (output.existsAsFile());
        EXPECT_TRUE (model().getFooterMainText().startsWith ("1 of 1 Item(s) processed")) << model().getFooterMainText();
    };

    blockOutput();
    importWithCtrlO ({tone});
    runBatchWithCtrlS();
    expectShownAsFailed ("quiet.wav");

    // The folder mended, a batch alone leaves the failed job as it is.
    unblockOutput();
    runBatchWithCtrlS();
    expectShownAsFailed ("quiet.wav");
    EXPECT_FALSE (output.exists());

    // Another profile: the row shows the job as never processed, and the next batch
    // processes it.
    chooseProfileInThePreferences ("EBU R128 (2014)");
    ASSERT_TRUE (waitFor ([&]
                          { return model().getStatusCell (rowOf ("quiet.wav"), true).leftText == "-"; }));
    expectShownAsNeverProcessed ("quiet.wav");
    runBatchWithCtrlS();
    expectNormalised ("after the profile change");

    // The same with Ctrl+Shift+C: once to make it fail again, once after mending.
    blockOutput();
    pressKeys ({"Control_L", "Shift_L", "c"});
    ASSERT_TRUE (waitFor ([&]
                          { return jobOf (tone).getState() == 0; }));
    runBatchWithCtrlS();
    expectShownAsFailed ("quiet.wav");
    EXPECT_TRUE (model().getFooterMainText().startsWith ("1 of 1 Item(s) processed")) << model().getFooterMainText();

    unblockOutput();
    pressKeys ({"Control_L", "Shift_L", "c"});
    ASSERT_TRUE (waitFor ([&]
                          { return model().getStatusCell (rowOf ("quiet.wav"), true).leftText == "-"; }));
    expectShownAsNeverProcessed ("quiet.wav");
    runBatchWithCtrlS();
    expectNormalised ("after Ctrl+Shift+C");
}

TEST_F (FailedJobsWindowTest, AJobPassedOverForAnEarlierFailureKeepsItsErrorAndTheSummarySaysSo)
{
    ASSERT_TRUE (fake_input::isAvailable());
    // The long one's output name is longer than a file name may be (ENAMETOOLONG).
    const auto longName = juce::String::repeatedString ("n", 245) + ".wav";
    const auto good = writeTone ("good.wav", 2.0, -35.0f);
    const auto failing = writeTone (longName, 2.0, -35.0f);

    importWithCtrlO ({good, failing});
    runBatchWithCtrlS();
    expectShownAsFailed (longName);
    EXPECT_EQ (model().getStatusCell (rowOf ("good.wav"), true).rightText, "Done!");

    // Its input changed since: the next batch takes it up and passes it over for its failure.
    ASSERT_TRUE (failing.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    ASSERT_TRUE (waitFor ([&]
                          { return jobOf (failing).hasStateBit (JobState::inputModified); }));

    runBatchWithCtrlS();
    expectShownAsFailed (longName);

    const auto summary = lastSummaryText();
    const auto entry = entryOf (summary, longName);
    EXPECT_TRUE (entry.contains ("\n" + juce::String (JobReport::passedOverText) + "\n")) << summary;
    EXPECT_FALSE (entry.contains ("processing time")) << entry;
}

TEST_F (FailedJobsWindowTest, AReportThatCouldNotBeWrittenIsNamedInTheDetailsLineAndASummaryInAMessage)
{
    ASSERT_TRUE (fake_input::isAvailable());
    const auto tone = writeTone ("quiet.wav", 2.0, -35.0f);

    // Per-file reports into a folder below a plain file: every write there fails (ENOTDIR).
    const auto blocker = scratch.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    auto& reports = core->getReportManager();
    reports.setCreateReportPerFile (true);
    reports.setUseReportPerFileCollectionPath (true);
    reports.setReportPerFileCollectionPath (blocker.getChildFile ("per-file"));

    importWithCtrlO ({tone});
    runBatchWithCtrlS();

    // The job keeps its audio result ...
    const int row = rowOf ("quiet.wav");
    const auto status = model().getStatusCell (row, true);
    EXPECT_EQ (status.rightText, "Done!");
    EXPECT_NE (status.colour, RowTexts::StatusColour::red);
    EXPECT_TRUE (scratch.getChildFile ("out").getChildFile ("quiet_Compliant.wav").existsAsFile());

    // ... and its details line, open on the output side, names its file and, in red below
    // the loudness columns, the reports that could not be written.
    const auto reportError = jobOf (tone).getReportError();
    EXPECT_TRUE (reportError.startsWith ("Input and output reports not written: " + scratch.getChildFile ("blocker").getFullPathName() + " is a file, not a folder ("))
        << reportError;
    ASSERT_FALSE (model().getBoolProperty (TableModel::showInputValues));
    pressKeys ({"Control_L", "equal"});
    ASSERT_TRUE (waitFor ([this, row]
                          { return body().getRowComponent (row) != nullptr && body().getRowComponent (row)->isExpanded(); }));
    const auto files = cellImage (row, 8);
    EXPECT_TRUE (hasColour (files, juce::Colour (0xffdddddd), 60));
    EXPECT_FALSE (hasColour (files, failedRed));
    EXPECT_TRUE (hasColour (cellImage (row, TableModel::reportErrorColumn), failedRed));

    // So does its summary entry.
    const auto entry = entryOf (lastSummaryText(), "quiet_Compliant.wav");
    EXPECT_TRUE (entry.contains ("\n" + reportError + "\n")) << entry;

    // A summary that cannot be written: a message in the window says where and why.
    const auto blockedSummaries = blocker.getChildFile ("summaries");
    reports.setSummaryReportPath (blockedSummaries);
    pressKeys ({"Control_L", "Shift_L", "c"});
    ASSERT_TRUE (waitFor ([&]
                          { return jobOf (tone).getState() == 0; }));
    pressKeys ({"Control_L", "s"});

    const auto shownDialog = [this]() -> sonorell::Dialog*
    {
        auto* overlay = peer().getOverlay();
        return overlay != nullptr && overlay->isShowing() ? dynamic_cast<sonorell::Dialog*> (overlay->getContent()) : nullptr;
    };

    // The reports of the run are told as it ends, by name and cause, in one message; closed
    // with its button, the summary's message follows.
    for (int shown = 0;; ++shown)
    {
        ASSERT_TRUE (waitFor ([&]
                              { return shownDialog() != nullptr && !core->isProcessingActive(); },
                              60000));

        if (shownDialog()->getTitleText().getText() != "Create file report")
            break;

        ASSERT_LT (shown, 2) << "a message per report, not one per batch";
        EXPECT_TRUE (shownDialog()->getMessageText().getText().contains (blocker.getChildFile ("per-file").getChildFile ("quiet.txt").getFullPathName()))
            << shownDialog()->getMessageText().getText();
        auto* dialog = shownDialog();
        click (*dialog->getConfirmButton());
        ASSERT_TRUE (waitFor ([&]
                              { return shownDialog() != dialog; }));
    }

    EXPECT_EQ (shownDialog()->getTitleText().getText(), "Create summary report");
    const auto message = shownDialog()->getMessageText().getText();
    const auto told = "The summary report could not be written to " + blockedSummaries.getFullPathName() + ": " + blocker.getFullPathName() + " is a file, not a folder (" + blockedSummaries.getFullPathName() + "/Sonorell_";
    EXPECT_TRUE (message.startsWith (told) && message.endsWith (".txt)")) << message;
    EXPECT_EQ (model().getStatusCell (row, true).rightText, "Done!");
}

// The output folder, where the outputs and their reports go, is taken away once the batch
// of many files has placed its first output: the rest fail with their reports, as a disk
// unplugged during a batch fails them. Their messages are a few, one per cause, never one
// per file; each dialog lies in the window with its "OK" on the screen, and a click on it
// closes it.
TEST_F (FailedJobsWindowTest, AnOutputFolderGoneDuringABatchIsAFewMessagesEachClosedByItsButton)
{
    ASSERT_TRUE (fake_input::isAvailable());
    constexpr int numFiles = 60;
    juce::Array<juce::File> files;

    for (int i = 0; i < numFiles; ++i)
        files.add (writeTone ("take " + juce::String (i) + ".wav", 3.0, -30.0f));

    const auto out = scratch.getChildFile ("out");
    auto& reports = core->getReportManager();
    reports.setCreateReportPerFile (true);
    reports.setUseReportPerFileCollectionPath (true);
    reports.setReportPerFileCollectionPath (out);
    importWithCtrlO (files);

    const auto shownDialog = [this]() -> sonorell::Dialog*
    {
        auto* overlay = peer().getOverlay();
        return overlay != nullptr && overlay->isShowing() ? dynamic_cast<sonorell::Dialog*> (overlay->getContent()) : nullptr;
    };

    pressKeys ({"Control_L", "s"});
    ASSERT_TRUE (waitFor ([&]
                          { return !out.findChildFiles (juce::File::findFiles, true, "*.wav").isEmpty(); },
                          60000));
    ASSERT_TRUE (out.moveFileTo (scratch.getChildFile ("out-away")));

    auto* nativePeer = window->getPeer();
    ASSERT_NE (nativePeer, nullptr);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE (fake_input::getWindowScreenBounds ((unsigned long)(juce::pointer_sized_uint)nativePeer->getNativeHandle(), x, y, width, height));
    const juce::Rectangle<int> windowOnScreen (x, y, width, height);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;

    // Messages may come while the batch runs: each is closed as it comes, until the batch
    // has ended and none is shown or waits.
    int numDialogs = 0;
    juce::StringArray titles;

    while (true)
    {
        ASSERT_TRUE (waitFor ([&]
                              { return shownDialog() != nullptr || (!core->isProcessingActive() && peer().getWaitingMessages().empty() && summaries.numDocuments() > 0); },
                              120000));
        auto* dialog = shownDialog();

        if (dialog == nullptr)
            break;

        ASSERT_LT (++numDialogs, 8) << "a message per file: " << titles.joinIntoString (", ");
        titles.add (dialog->getTitleText().getText());
        EXPECT_FALSE (dialog->getMessageText().getText().contains ("?.")) << dialog->getMessageText().getText();
        EXPECT_TRUE (windowOnScreen.contains (dialog->getScreenBounds())) << dialog->getScreenBounds().toString();

        auto* ok = dialog->getConfirmButton();
        ASSERT_NE (ok, nullptr);
        EXPECT_TRUE (screen.contains (ok->getScreenBounds()) && windowOnScreen.contains (ok->getScreenBounds())) << ok->getScreenBounds().toString();
        click (*ok);
        ASSERT_TRUE (waitFor ([&]
                              { return shownDialog() != dialog; }))
            << "the click did not close the dialog";
    }

    // Only some files got their output before the folder went: the others failed, each
    // told in its row, not in a dialog of its own.
    int failed = 0;
    for (const auto& file : files)
        failed += jobOf (file).hasErrorsOccured() ? 1 : 0;
    EXPECT_GT (failed, numFiles / 2);
}
} // namespace
