/*
 * Drives the general page and the file and report page of the preferences panel through their
 * controls and checks what reaches the Core, the IOProvider and the AccessManager. A typical test
 * puts stored values in place, opens the panel over the fixture's Core, sets controls with
 * synchronous notifications, presses Apply or OK and reads the stores back. Posted messages are
 * delivered by hand, and so is the panel's timer callback before the Apply button's state is read.
 * A successful OK takes the panel off the host, so references to it or its pages must not be used
 * after that.
 */
#include "ui/preferences/FileReportPage.h"
#include "ui/preferences/GeneralPage.h"

#include "ui/preferences/PreferencesFixture.h"

#include "core/MessageSink.h"
#include "core/watch/WatchFolder.h"

#include <filesystem>

namespace
{
using namespace ui_test;
using sonorell::AccessManager;
using sonorell::FileReportPage;
using sonorell::GeneralPage;
using Control = FileReportPage::Control;

//==============================================================================
class GeneralPageTest : public PreferencesFixture
{
protected:
    // Looks the page up in the host's current panel at tab index 0 on each call, so a panel must
    // be open first and a reordering of the tabs must be followed here.
    GeneralPage& general() { return page<GeneralPage> (0); }
};

TEST_F (GeneralPageTest, CoreBoxListsEveryCpuAndPickingOneStoresIt)
{
    auto& panel = openPanel();
    auto& box = general().getNumCpuCoresBox();
    const auto numCpus = core->getNumCpus();

    // Item i carries the text i + 1, so a worker count n sits at index n - 1; the selection below
    // relies on the same shift.
    ASSERT_EQ (box.getNumItems(), numCpus);
    for (int i = 0; i < numCpus; ++i)
        EXPECT_EQ (box.getItemText (i), juce::String (i + 1));
    EXPECT_EQ (box.getSelectedItemIndex(), core->getNumParallelWorkers() - 1);

    // With 8 CPUs pick is 3 and the Core is first set to 1 worker, so a 3 read back later must
    // have come from the page. With 2 CPUs pick is 2, which is why the number is capped by the
    // machine.
    const auto pick = juce::jmin (3, numCpus);
    core->setNumParallelWorkers (pick == 1 ? numCpus : 1);
    box.setSelectedItemIndex (pick - 1, juce::sendNotificationSync);
    general().getCpuLimitCheckBox().setToggleState (true, juce::sendNotificationSync);
    panel.buttonClicked (&panel.getOkButton());

    EXPECT_EQ (core->getNumParallelWorkers(), pick);
    EXPECT_TRUE (core->getNumOfWorkersAreRestricted());
    // OK has closed the panel by now; panel and box refer to objects that are no longer on the
    // host.
    EXPECT_EQ (host->getPanel(), nullptr);
}

TEST_F (GeneralPageTest, UntickingTheLimitKeepsTheCoreBoxEnabled)
{
    // The flag goes into the Core before the panel opens so that the untick can be a change:
    // JUCE's setToggleState sends no notification when the state stays the same.
    core->setNumOfWorkersAreRestricted (true);
    openPanel();
    general().getCpuLimitCheckBox().setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (general().getNumCpuCoresBox().isEnabled());
    EXPECT_EQ (general().getNumCpuCoresBox().getSelectedItemIndex(), core->getNumParallelWorkers() - 1);
}

// One run of the password questions that ticking the administrator box starts. Buttons are
// numbered as in answer(): 1 is OK, 0 is Cancel. When firstButton is 0 the second pair is not
// used.
struct TickCase
{
    // Becomes the end of the test's name, so it must be unique in the suite and hold only
    // characters GoogleTest accepts there, with no spaces or dashes.
    const char* name;
    const char* first;
    int firstButton;
    const char* second;
    int secondButton;
    bool stays; // the box stays ticked (a password was stored)
};

class ProtectionTickTest : public GeneralPageTest, public testing::WithParamInterface<TickCase>
{
};

TEST_P (ProtectionTickTest, TickingWithoutPasswordAsksForOne)
{
    const auto c = GetParam();
    auto& panel = openPanel();
    auto& box = general().getAdminModeCheckBox();
    box.setToggleState (true, juce::sendNotificationSync);

    // The notification is synchronous, so the first dialog must be up as soon as setToggleState
    // returns, without any pumping.
    auto* dialog = shownAdminDialog();
    ASSERT_NE (dialog, nullptr);
    answer (*dialog, c.first, c.firstButton);
    if (c.firstButton == 1)
    {
        // The second question arrives through the message loop. Waiting for just any dialog could
        // match the first one while it is still shown and answer it twice, hence the comparison
        // with the old pointer.
        ASSERT_TRUE (pumpUntil ([this, dialog]
                                { return shownAdminDialog() != nullptr && shownAdminDialog() != dialog; }));
        answer (*shownAdminDialog(), c.second, c.secondButton);
    }
    // Lets the last answer reach the page before the box is read.
    deliverPosted();

    EXPECT_EQ (box.getToggleState(), c.stays);
    // The Apply button's state is refreshed in the timer callback; calling it directly saves
    // waiting for the timer. A box that went back to unticked counts as no change, so Apply stays
    // disabled.
    panel.timerCallback();
    EXPECT_EQ (panel.getApplyButton().isEnabled(), c.stays);

    panel.buttonClicked (&panel.getOkButton());
    EXPECT_EQ (AccessManager::getInstance().isAdminModeEnabled(), c.stays);
}

// In "mismatch" the two entries differ in case alone, "pw" against "PW", which pins the comparison
// as case-sensitive. Both cancel rows must end like the mismatch, with the box unticked and the
// mode off.
INSTANTIATE_TEST_SUITE_P (Answers, ProtectionTickTest,
                          testing::Values (TickCase{"stored", "pw", 1, "pw", 1, true},
                                           TickCase{"cancelFirst", "", 0, "", 0, false},
                                           TickCase{"cancelSecond", "pw", 1, "pw", 0, false},
                                           TickCase{"mismatch", "pw", 1, "PW", 1, false}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

TEST_F (GeneralPageTest, TickingWithAStoredPasswordAsksNothingAndApplyWritesTheFlag)
{
    // The AccessManager is one instance for the whole process. The fixture restores it from an
    // empty element before and after each test, on which the tests that expect no stored password
    // depend.
    AccessManager::getInstance().setAdminPassword ("pw");
    auto& panel = openPanel();
    general().getAdminModeCheckBox().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (host->numShown, 0);

    panel.timerCallback();
    EXPECT_TRUE (panel.getApplyButton().isEnabled());
    panel.buttonClicked (&panel.getApplyButton());
    EXPECT_TRUE (AccessManager::getInstance().isAdminModeEnabled());
}

// Opening the password dialog from its own button must neither tick the administrator box nor
// count as a change to apply.
TEST_F (GeneralPageTest, EnterPasswordLeavesThePageAsItWas)
{
    auto& panel = openPanel();
    general().buttonClicked (&general().getEnterPasswordButton());
    EXPECT_NE (shownAdminDialog(), nullptr);
    EXPECT_FALSE (general().getAdminModeCheckBox().getToggleState());
    panel.timerCallback();
    EXPECT_FALSE (panel.getApplyButton().isEnabled());
}

//==============================================================================
class FileReportPageTest : public PreferencesFixture
{
protected:
    // Needs an open panel, like general(), and expects this page at tab index 2. After a panel is
    // reopened it returns the new page, so the result should not be kept across openPanel().
    FileReportPage& files() { return page<FileReportPage> (2); }
    juce::Button& button (Control c) { return dynamic_cast<juce::Button&> (files().getControl (c)); }
    // Calls the handler directly instead of triggerClick(), which would post the click. The
    // handler has finished on return, and it runs even if the button is disabled, so a browse
    // button can be used before its check box is ticked.
    void click (Control c) { dynamic_cast<juce::TextButton&> (files().getControl (c)).onClick(); }
    void set (Control c, bool on) { button (c).setToggleState (on, juce::sendNotificationSync); }

    // Also accepts a name with slashes, creating the parents, and a folder that exists already,
    // such as the "out" made by the fixture.
    juce::File folder (const juce::String& name)
    {
        auto f = scratch.getChildFile (name);
        f.createDirectory();
        return f;
    }
};

// A check box and the controls that must be enabled exactly while it is ticked.
struct EnableCase
{
    Control box;
    std::vector<Control> followers;
};

class EnableRuleTest : public FileReportPageTest, public testing::WithParamInterface<EnableCase>
{
};

TEST_P (EnableRuleTest, ControlsFollowTheirCheckBox)
{
    const auto c = GetParam();
    openPanel();
    // The last step back to off shows that the followers are disabled again, which the first off
    // alone could not show if the page starts that way.
    for (const auto on : {false, true, false})
    {
        set (c.box, on);
        for (auto follower : c.followers)
            EXPECT_EQ (files().getControl (follower).isEnabled(), on) << "follower " << (int)follower << " with box " << on;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Boxes, EnableRuleTest,
    testing::Values (EnableCase{Control::saveCompliant, {Control::audioOutputEditor, Control::audioOutputBrowse, Control::disableForScan}},
                     EnableCase{Control::createReportPerFile,
                                {Control::saveReportFiles, Control::reportPerFileEditor, Control::reportPerFileBrowse}},
                     EnableCase{Control::createSummaryReport,
                                {Control::summaryReportEditor, Control::summaryReportBrowse, Control::openReport}},
                     EnableCase{Control::enableWatchFolder,
                                {Control::inputLabel, Control::watchfolderInputEditor, Control::watchfolderInputBrowse,
                                 Control::outputLabel, Control::watchfolderOutputEditor, Control::watchfolderOutputBrowse}}));

// The editor and browse button follow createReportPerFile, not saveReportFiles, although
// saveReportFiles is itself a follower of the same box.
TEST_F (FileReportPageTest, ReportFolderDoesNotFollowItsOwnSwitch)
{
    openPanel();
    set (Control::createReportPerFile, true);
    set (Control::saveReportFiles, false);
    EXPECT_TRUE (files().getControl (Control::reportPerFileEditor).isEnabled());
    EXPECT_TRUE (files().getControl (Control::reportPerFileBrowse).isEnabled());
}

/** Counts the change codes the Core delivers. */
struct CodeCounter : Core::ChangeListener
{
    // Reading a code that was never delivered gives 0, because the map's operator[] inserts a zero
    // for it.
    void coreChanged (int code) override { ++counts[code]; }
    std::map<int, int> counts;
};

TEST_F (FileReportPageTest, SavingAChangeRederivesOutputsOnceAndNoChangeNothing)
{
    CodeCounter counter;
    core->addListener (&counter);

    auto& panel = openPanel();
    // buttonClicked is called directly, so the save path runs even with nothing to apply; it must
    // then stay silent.
    panel.buttonClicked (&panel.getApplyButton());
    deliverPosted();
    EXPECT_EQ (counter.counts[Core::jobStatesChanged], 0);

    // Both settings are flipped from their current values, so they are real changes whatever the
    // defaults are. Two changes in one save must still give a single jobStatesChanged.
    set (Control::createSummaryReport, !core->getReportManager().getCreateSummaryReport());
    set (Control::detectMultiMono, !core->getDetectMultiMonoFiles());
    panel.buttonClicked (&panel.getApplyButton());
    deliverPosted();
    // One pass delivers what was posted before its marker. The second catches messages posted
    // while the first was running, so a late extra notification would be counted too.
    deliverPosted();
    EXPECT_EQ (counter.counts[Core::jobStatesChanged], 1);
    EXPECT_FALSE (files().hasChanged());

    // The counter is a local while the Core belongs to the fixture and lives longer, so it has to
    // be taken off the listeners before the test ends.
    core->removeListener (&counter);
}

// A stored output path type, how the box shows it, what the user does, and the type stored after
// OK.
struct GenerationCase
{
    int stored;
    bool shownOn;
    std::optional<bool> tick; // none: something else changes
    int savedType;
};

class GenerationTypeTest : public FileReportPageTest, public testing::WithParamInterface<GenerationCase>
{
};

TEST_P (GenerationTypeTest, BoxShowsTypeOneAndWritesOneOrZero)
{
    const auto c = GetParam();
    // Must come before openPanel(), since the box is expected to show the stored type as soon as
    // the page exists.
    ioProvider.setOutputPathGenerationType (c.stored);
    auto& panel = openPanel();
    EXPECT_EQ (button (Control::saveCompliant).getToggleState(), c.shownOn);

    if (c.tick)
        set (Control::saveCompliant, *c.tick);
    else
        set (Control::detectMultiMono, !core->getDetectMultiMonoFiles());

    panel.buttonClicked (&panel.getOkButton());
    EXPECT_EQ (IOProvider::getOutputPathGenerationType(), c.savedType);
}

// Type 2 is the delicate one: it shows as unticked, just like 0. Saving some other change must
// keep 2 and not flatten it to 0, while ticking the box replaces 2 with 1.
INSTANTIATE_TEST_SUITE_P (Types, GenerationTypeTest,
                          testing::Values (GenerationCase{1, true, false, 0}, GenerationCase{0, false, true, 1},
                                           GenerationCase{2, false, std::nullopt, 2}, GenerationCase{2, false, true, 1}));

TEST_F (FileReportPageTest, WatchFolderWithBothFoldersValidatesAndSaves)
{
    const auto input = folder ("in"), output = folder ("out");
    auto& panel = openPanel();
    std::optional<juce::File> next;
    // The chooser holds next by reference, so each click receives the folder assigned just before
    // it: "in" for the first, "out" for the second.
    files().setFolderChooser ([&next]
                              { return next; });

    next = input;
    click (Control::watchfolderInputBrowse);
    next = output;
    click (Control::watchfolderOutputBrowse);
    set (Control::enableWatchFolder, true);
    panel.timerCallback();
    EXPECT_TRUE (panel.getApplyButton().isEnabled());

    panel.buttonClicked (&panel.getOkButton());
    EXPECT_EQ (host->getPanel(), nullptr);
    EXPECT_TRUE (core->isWatchfolderEnabled());
    EXPECT_EQ (IOProvider::getWatchfolderInputDir(), input);
    EXPECT_EQ (IOProvider::getWatchfolderOutputDir(), output);
}

// "missing" is a path that is never created. Apply is disabled for it, and pressing it directly
// must still end in the message with the watch folder left off.
TEST_F (FileReportPageTest, WatchFolderWithAMissingFolderIsRefused)
{
    ioProvider.setWatchfolderInputDir (scratch.getChildFile ("missing"));
    ioProvider.setWatchfolderOutputDir (folder ("out"));
    auto& panel = openPanel();
    set (Control::enableWatchFolder, true);
    panel.timerCallback();
    EXPECT_FALSE (panel.getApplyButton().isEnabled());

    panel.buttonClicked (&panel.getApplyButton());
    EXPECT_EQ (shownMessage().second, "You need to select an input and output if watch folder is enabled.");
    EXPECT_FALSE (core->isWatchfolderEnabled());
}

/** Collects what the Core shows the user. */
struct MessageCollector : MessageSink
{
    void showMessage (const DialogMessage& message) override { messages.push_back (message); }
    std::vector<DialogMessage> messages;
};

// A new folder pair typed over the running watch from "a" to "b". refused concerns the watch
// alone: the typed pair is stored in either case.
struct WatchPairCase
{
    const char* name;
    const char* input; // typed, relative to the scratch folder
    const char* output;
    bool refused;
};

/** A running watch from "a" into "b", with the Core listening to the folders as in the program. */
class WatchPairSaveTest : public FileReportPageTest, public testing::WithParamInterface<WatchPairCase>
{
protected:
    // Both folders are created and stored before the watch is enabled, because enabling starts it
    // at once on the stored pair. The Core takes ownership of the WatchFolder; watch is a plain
    // pointer that is valid as long as the Core keeps it.
    WatchPairSaveTest()
    {
        ioProvider.setWatchfolderInputDir (folder ("a"));
        ioProvider.setWatchfolderOutputDir (folder ("b"));
        folder ("c");
        core->initialise();
        core->setMessageSink (&sink);
        auto owned = std::make_unique<WatchFolder> (*core);
        watch = owned.get();
        core->setWatchFolder (std::move (owned));
        core->setWatchfolderEnabled (true);
    }

    // sink is a member of this class and is destroyed before the fixture's Core, so the watch is
    // stopped and the pointer withdrawn here, while both still exist.
    ~WatchPairSaveTest() override
    {
        core->setWatchfolderEnabled (false);
        core->setMessageSink (nullptr);
    }

    /** Types the path into the editor and confirms it with Return, as a user does. */
    void enterPath (Control editorControl, const juce::File& folderToEnter)
    {
        auto& editor = dynamic_cast<juce::TextEditor&> (files().getControl (editorControl));
        editor.setText (folderToEnter.getFullPathName(), true);
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Finishes the handling of this path before the caller types the next one.
        deliverPosted();
    }

    MessageCollector sink;
    WatchFolder* watch = nullptr;
};

// The pair may pass through an invalid state while it is entered. For "inputTakesTheOldOutput" the
// input becomes "b" while the output is still "b", and only then does the output become "c".
// Judging after the first path would refuse b to b; the finished pair b to c is fine.
TEST_P (WatchPairSaveTest, ThePairIsJudgedOnceBothFoldersAreSaved)
{
    const auto c = GetParam();
    ASSERT_TRUE (watch->isWatching());
    ASSERT_TRUE (sink.messages.empty());

    auto& panel = openPanel();
    const auto input = scratch.getChildFile (c.input), output = scratch.getChildFile (c.output);
    enterPath (Control::watchfolderInputEditor, input);
    enterPath (Control::watchfolderOutputEditor, output);
    panel.buttonClicked (&panel.getOkButton());
    deliverPosted();

    EXPECT_EQ (host->getPanel(), nullptr);
    // Holds for the refused pair too: OK closes the panel and stores both folders, and only the
    // watch stays stopped.
    EXPECT_EQ (IOProvider::getWatchfolderInputDir(), input);
    EXPECT_EQ (IOProvider::getWatchfolderOutputDir(), output);
    EXPECT_EQ (watch->isWatching(), !c.refused);

    if (!c.refused)
    {
        // GoogleTest evaluates the streamed part only on failure, so front() is not called on an
        // empty list.
        EXPECT_TRUE (sink.messages.empty()) << sink.messages.front().message;
        return;
    }

    std::error_code error;
    // The message names the folder with symbolic links resolved, and the temporary folder may be
    // reached through one, so the expected path is resolved the same way. The overload with an
    // error code does not throw.
    const juce::String resolved (std::filesystem::weakly_canonical (input.getFullPathName().toStdString(), error).string());
    ASSERT_EQ (sink.messages.size(), 1u);
    EXPECT_EQ (sink.messages[0].title, WatchFolder::messageTitle);
    EXPECT_EQ (sink.messages[0].message, "The watch folder was not started: its input and output folders are the same folder (" + resolved + "). Choose two separate folders.");
}

// Each row starts from a to b. "swapped" crosses the two old folders, "newPair" turns the old
// input into the output, and "sameFolder" gives c for both, the one pair that must be refused with
// a message.
INSTANTIATE_TEST_SUITE_P (Pairs, WatchPairSaveTest,
                          testing::Values (WatchPairCase{"inputTakesTheOldOutput", "b", "c", false},
                                           WatchPairCase{"swapped", "b", "a", false},
                                           WatchPairCase{"newPair", "c", "a", false},
                                           WatchPairCase{"sameFolder", "c", "c", true}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

struct BrowseCase
{
    const char* name;
    Control browse;
    const char* chosen; // relative to the scratch folder; "link" is a link to "in"
    bool accepted;
};

class WatchBrowseTest : public FileReportPageTest, public testing::WithParamInterface<BrowseCase>
{
};

TEST_P (WatchBrowseTest, InputAndOutputMustDiffer)
{
    const auto c = GetParam();
    const auto input = folder ("in"), output = folder ("out");
    folder ("other");
    // Makes "link" point to "in". Its path text differs from that of "in", so a comparison of the
    // texts alone would accept it as a separate output.
    ASSERT_TRUE (input.createSymbolicLink (scratch.getChildFile ("link"), true));
    ioProvider.setWatchfolderInputDir (input);
    ioProvider.setWatchfolderOutputDir (output);
    openPanel();

    const auto chosen = scratch.getChildFile (c.chosen);
    files().setFolderChooser ([chosen]
                              { return std::optional<juce::File> (chosen); });
    set (Control::enableWatchFolder, true);
    click (c.browse);

    const auto& editor = dynamic_cast<juce::TextEditor&> (files().getControl (
        c.browse == Control::watchfolderInputBrowse ? Control::watchfolderInputEditor : Control::watchfolderOutputEditor));
    // A refused choice must leave the editor beside the pressed button with its earlier folder.
    const auto old = c.browse == Control::watchfolderInputBrowse ? input : output;
    EXPECT_EQ (editor.getText(), (c.accepted ? chosen : old).getFullPathName());
    // An accepted choice shows no dialog, for which shownMessage() returns two empty texts. The
    // title is the same whichever side was refused.
    const auto expected = c.accepted ? std::pair<juce::String, juce::String>()
                                     : std::make_pair (juce::String ("Edit output directory"),
                                                       juce::String ("Input and output must be different."));
    EXPECT_EQ (shownMessage(), expected);
}

INSTANTIATE_TEST_SUITE_P (Choices, WatchBrowseTest,
                          testing::Values (BrowseCase{"outputIsInput", Control::watchfolderOutputBrowse, "in", false},
                                           BrowseCase{"outputIsLinkToInput", Control::watchfolderOutputBrowse, "link", false},
                                           BrowseCase{"outputOtherCase", Control::watchfolderOutputBrowse, "IN", true},
                                           BrowseCase{"inputIsInput", Control::watchfolderInputBrowse, "in", false},
                                           BrowseCase{"inputOther", Control::watchfolderInputBrowse, "other", true}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

TEST_F (FileReportPageTest, PathEditorsShowJapaneseFoldersInLettersNotBoxes)
{
    // Written as UTF-8 bytes so that the compiler's source encoding does not matter. The slash
    // inside makes it two nested folders when used as a path.
    const juce::String japanese = juce::CharPointer_UTF8 ("\xe9\x8c\xb2\xe9\x9f\xb3/\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"); // 録音/テスト
    const Control controls[] = {Control::audioOutputEditor, Control::reportPerFileEditor, Control::summaryReportEditor,
                                Control::watchfolderInputEditor, Control::watchfolderOutputEditor};
    const auto editor = [this] (Control c) -> juce::TextEditor&
    { return dynamic_cast<juce::TextEditor&> (files().getControl (c)); };
    const auto picture = [] (juce::TextEditor& e)
    {
        // An editor without a size would give an empty picture, and comparing such pictures would
        // say nothing.
        EXPECT_FALSE (e.getLocalBounds().isEmpty());
        return e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    };

    // Each editor's picture with the page opened over five folders <scratch>/<name>/<n>.
    const auto openOver = [&] (const juce::String& name)
    {
        juce::Array<juce::File> folders;
        for (int i = 0; i < 5; ++i)
            folders.add (folder (name + "/" + juce::String (i)));
        ioProvider.setOutputDir (folders[0]);
        core->getReportManager().setReportPerFileCollectionPath (folders[1]);
        core->getReportManager().setSummaryReportPath (folders[2]);
        ioProvider.setWatchfolderInputDir (folders[3]);
        ioProvider.setWatchfolderOutputDir (folders[4]);
        // files() is the page of the panel just opened: since C++17 the object expression is
        // evaluated before the arguments. The editors are looked up again afterwards for the same
        // reason, as each opening builds new ones.
        openPanel().getTabs().showPage (files().getName());
        deliverPosted();

        std::vector<juce::Image> pictures;
        for (const auto c : controls)
            pictures.push_back (picture (editor (c)));
        return pictures;
    };

    const auto plain = openOver ("plain");
    // Taken as a copy while a plain path is shown; the last check compares the editor's font with
    // it.
    const auto lookFont = editor (Control::audioOutputEditor).getFont();
    const auto boxed = openOver (withMissingGlyphs (japanese));
    const auto drawn = openOver (japanese);
    for (size_t i = 0; i < std::size (controls); ++i)
    {
        SCOPED_TRACE (i);
        // The text has five non-ASCII characters, so more than 50 pixels must differ between
        // letters and boxes.
        EXPECT_GT (countDifferentPixels (drawn[i], boxed[i]), 10 * countNonAscii (japanese));
        const auto drawnInk = countDifferentPixels (drawn[i], plain[i]), boxInk = countDifferentPixels (boxed[i], plain[i]);
        // Blank text would differ from boxes as well, so the letters must also leave ink of their
        // own against the plain path: with 300 pixels for the boxes, more than 150.
        EXPECT_GT (drawnInk, boxInk / 2);
    }

    // Typed, the same; and a folder Roboto draws whole gives the editor its font back.
    auto& output = editor (Control::audioOutputEditor);
    type (output, withMissingGlyphs ("/tmp/" + japanese));
    const auto typedBoxes = picture (output);
    type (output, "/tmp/" + japanese);
    EXPECT_GT (countDifferentPixels (picture (output), typedBoxes), 10 * countNonAscii (japanese));
    type (output, scratch.getFullPathName());
    EXPECT_EQ (output.getFont(), lookFont);
}

TEST_F (FileReportPageTest, CancelledBrowseChangesNothing)
{
    openPanel();
    const auto before = dynamic_cast<juce::TextEditor&> (files().getControl (Control::audioOutputEditor)).getText();
    // An empty optional is how the chooser reports a cancel.
    files().setFolderChooser ([]
                              { return std::optional<juce::File>(); });
    click (Control::audioOutputBrowse);
    EXPECT_EQ (dynamic_cast<juce::TextEditor&> (files().getControl (Control::audioOutputEditor)).getText(), before);
    EXPECT_FALSE (files().hasChanged());
}

TEST_F (FileReportPageTest, UserBatchDisablesThePageAndWatchFolderRunDoesNot)
{
    openPanel();
    core->startProcessing (false);
    // Called by hand, so the page reacts without waiting for the Core to deliver the change.
    files().coreChanged (Core::processingStateChanged);
    EXPECT_TRUE (files().isEnabled());

    // The run started with false has not been stopped yet, so both kinds are started here.
    // Stopping with true must enable the page again while the other is still going; the last line
    // then ends that one.
    core->startProcessing (true);
    files().coreChanged (Core::processingStateChanged);
    EXPECT_FALSE (files().isEnabled());

    core->stopProcessing (true);
    files().coreChanged (Core::processingStateChanged);
    EXPECT_TRUE (files().isEnabled());
    core->stopProcessing (false);
}
} // namespace
