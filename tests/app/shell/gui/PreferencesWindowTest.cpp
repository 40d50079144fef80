// The preferences inside the running program. The application object is built, initialised,
// run and shut down as JUCE's main does (a restart builds it again over the same settings
// file); keys and clicks are real X events through the server's test extension. The
// settings file is read after the program's own shutdown has written it.

#include "app/menubar/MenuBarSections.h"
#include "app/shell/Peer.h"
#include "app/shell/SonorellApp.h"
#include "core/profiles/DSPSettings.h"
#include "core/profiles/ProcessingProfile.h"
#include "core/profiles/ProfileFile.h"
#include "core/settings/ApplicationSettings.h"
#include "core/watch/WatchFolder.h"
#include "engine/naming/PathBytes.h"
#include "engine/support/TemporaryHome.h"
#include "toolkit/components/Dialog.h"
#include "ui/access/AccessManager.h"
#include "ui/access/AdministratorDialog.h"
#include "ui/dialogs/Dialog.h"
#include "ui/preferences/FileReportPage.h"
#include "ui/preferences/GeneralPage.h"
#include "ui/preferences/ProcessingPage.h"
#include "ui/widgets/CustomizedComboBox.h"

#include "FakeInput.h"
#include "support/IllFormedNames.h"
#include "support/MessageLoopWaits.h"
#include "toolkit/gui/ModalTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace
{
using sonorell::CustomPreferencesPanel;
using sonorell::Dialog;
using sonorell::FileReportPage;

/** Runs the message loop until the condition holds, at most timeoutMs (a loaded CI machine
    can stall the X server and this program for seconds). */
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return fake_input::waitFor (condition, timeoutMs);
}

/** A first element named tag anywhere below (or at) element, or null. */
const juce::XmlElement* findElement (const juce::XmlElement& element, const juce::String& tag)
{
    if (element.hasTagName (tag))
        return &element;

    for (const auto* child : element.getChildIterator())
        if (const auto* found = findElement (*child, tag))
            return found;

    return nullptr;
}

/** A short sine in a WAV file, written with JUCE's writer. */
void writeWav (const juce::File& file)
{
    constexpr double sampleRate = 48000.0;
    juce::AudioBuffer<float> buffer (2, 48000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, 0.1f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

class PreferencesWindowTest : public testing::Test
{
protected:
    PreferencesWindowTest()
    {
        resetAccess();
        inputFolder.createDirectory();
        outputFolder.createDirectory();
    }

    ~PreferencesWindowTest() override
    {
        if (app != nullptr)
            endRun();
        resetAccess();
    }

    /** The lock is one object per process; a real start begins without a password. */
    static void resetAccess() { sonorell::AccessManager::getInstance().restoreState (juce::XmlElement ("AccessManager")); }

    //==============================================================================
    // The program's life

    /** Starts the program as JUCE's main would and gives its window the keyboard. */
    void start()
    {
        ASSERT_TRUE (fake_input::isAvailable());
        juceInitialiser.emplace();
        app = std::make_unique<sonorell::SonorellApp>();
        // The base's entry, as JUCE's main calls it.
        ASSERT_TRUE (static_cast<juce::JUCEApplicationBase&> (*app).initialiseApp());
        ASSERT_TRUE (waitFor ([]
                              {
            auto* peer = sonorell::getPeer();
            return peer != nullptr && peer->isShowing(); }));
        deliverPosted();
        focusWindow();
    }

    /** Delivers everything posted so far (a marker posted behind it arrives last), as the
        running program does before any user could look. */
    static void deliverPosted() { ASSERT_TRUE (test_support::deliverPosted (10000)); }

    /** Ctrl+Q, answering the watch folder's "Exit" question with "Yes", then the shutdown
        that JUCE's main runs after the message loop. */
    void quit()
    {
        focusWindow();
        fake_input::pressKeys ({"Control_L", "q"});
        const auto stopSent = []
        { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); };
        ASSERT_TRUE (waitFor ([&]
                              { return stopSent() || shownDialog() != nullptr; }));

        if (!stopSent())
        {
            ASSERT_EQ (shownDialog()->getTitleText().getText(), "Exit");
            click (*dialogButton (*shownDialog(), 1));
            ASSERT_TRUE (waitFor (stopSent));
        }

        endRun();
    }

    void endRun()
    {
        EXPECT_EQ (app->shutdownApp(), 0);
        app.reset();
        juceInitialiser.reset();
    }

    /** The tree "Sonorell" of the settings file and the text of every stored value. */
    std::pair<std::unique_ptr<juce::XmlElement>, juce::String> readSettings() const
    {
        const juce::ScopedJuceInitialiser_GUI reading;
        const auto options = ApplicationSettings::createPropertiesOptions();
        EXPECT_TRUE (options.getDefaultFile().existsAsFile());
        juce::PropertiesFile file (options);
        const auto& all = file.getAllProperties();
        return {file.getXmlValue (sonorell::ApplicationStateRoot::rootName),
                all.getAllKeys().joinIntoString ("\n") + "\n" + all.getAllValues().joinIntoString ("\n")};
    }

    //==============================================================================
    // The window

    sonorell::Peer& peer() const { return *sonorell::getPeer(); }
    Core& core() const { return *peer().getCore(); }

    CustomPreferencesPanel* panel() const
    {
        auto* shown = dynamic_cast<CustomPreferencesPanel*> (peer().getPreferencesPanel());
        return shown != nullptr && shown->isShowing() ? shown : nullptr;
    }

    template <typename Page>
    Page& page (int index) const
    {
        return *dynamic_cast<Page*> (panel()->getTabs().getPages()[index]);
    }

    /** The content of the shown overlay, when it is of type T. */
    template <typename T = Dialog>
    T* shownDialog() const
    {
        auto* overlay = peer().getOverlay();
        return overlay != nullptr && overlay->getParentComponent() == &peer() ? dynamic_cast<T*> (overlay->getContent()) : nullptr;
    }

    static juce::Button* dialogButton (const Dialog& dialog, int result)
    {
        for (auto* button : dialog.getButtons())
            if (button->getComponentID().getIntValue() == result)
                return button;
        ADD_FAILURE() << "no button " << result;
        return nullptr;
    }

    /** Without a window manager nobody gives the window the keyboard: the test does. */
    void focusWindow()
    {
        ASSERT_TRUE (fake_input::focusWindowOf (peer(), 10000));
        if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
            peer().grabKeyboardFocus();
    }

    /** A real click at a point of the component (its centre by default). */
    void click (juce::Component& component, std::optional<juce::Point<int>> local = {})
    {
        const auto target = component.localPointToGlobal (local.value_or (component.getLocalBounds().getCentre()));
        ASSERT_TRUE (fake_input::click (target.x, target.y, 10000));
    }

    /** A check box is clicked on its artwork. */
    void clickCheckBox (sonorell::LabeledImageCheckBoxButton& box) { click (box, box.getLogicalImageBounds().getCentre()); }

    void pressCtrlP()
    {
        focusWindow();
        fake_input::pressKeys ({"Control_L", "p"});
    }

    void openPanel()
    {
        pressCtrlP();
        ASSERT_TRUE (waitFor ([this]
                              { return panel() != nullptr; }));
    }

    void showTab (const juce::String& name)
    {
        for (auto* button : panel()->getTabs().getTabButtons())
            if (button->getButtonText() == name)
            {
                click (*button);
                ASSERT_TRUE (waitFor ([&]
                                      { return panel()->getTabs().getCurrentPage()->getName() == name; }));
                return;
            }
        FAIL() << "no tab " << name;
    }

    /** Clicks into the editor, selects everything there and types text. */
    void typeInto (juce::TextEditor& editor, const juce::String& text)
    {
        click (editor);
        ASSERT_TRUE (waitFor ([&]
                              { return editor.hasKeyboardFocus (true); }));
        fake_input::pressKeys ({"Control_L", "a"});
        ASSERT_TRUE (fake_input::typeText (text.toRawUTF8()));
        ASSERT_TRUE (waitFor ([&]
                              { return editor.getText() == text; }))
            << editor.getText();
    }

    juce::TextEditor& pathEditor (FileReportPage::Control control)
    {
        return dynamic_cast<juce::TextEditor&> (page<FileReportPage> (2).getControl (control));
    }

    /** Types the folder into the path editor and confirms it with Return. */
    void enterFolder (FileReportPage::Control control, const juce::File& folder)
    {
        auto& editor = pathEditor (control);
        typeInto (editor, folder.getFullPathName());
        fake_input::pressKeys ({"Return"});
        // The synchroniser clears the selection once it took the folder.
        ASSERT_TRUE (waitFor ([&]
                              { return editor.getHighlightedRegion().isEmpty() && editor.getCaretPosition() == 0; }));
    }

    /** Ctrl+P, "Files & Reports", both watch folders and "Enable Watch Folder", "OK". */
    void setWatchFolderInThePanel (const juce::File& input, const juce::File& output)
    {
        openPanel();
        showTab ("Files & Reports");
        auto& enable = dynamic_cast<sonorell::LabeledImageCheckBoxButton&> (page<FileReportPage> (2).getControl (FileReportPage::Control::enableWatchFolder));
        clickCheckBox (enable);
        ASSERT_TRUE (enable.getToggleState()); // the folder editors follow it
        enterFolder (FileReportPage::Control::watchfolderInputEditor, input);
        enterFolder (FileReportPage::Control::watchfolderOutputEditor, output);
        click (panel()->getOkButton());
        ASSERT_TRUE (waitFor ([this]
                              { return panel() == nullptr; }));
    }

    /** Types into the shown text-input (or password) dialog and presses its "OK". */
    void answerTextDialog (const juce::String& text)
    {
        ASSERT_TRUE (waitFor ([this]
                              { return shownDialog<sonorell::TextInputDialog>() != nullptr; }));
        auto* dialog = shownDialog<sonorell::TextInputDialog>();
        const juce::Component::SafePointer<juce::Component> answered (dialog);
        typeInto (dialog->getEditor(), text);
        click (*dialogButton (*dialog, 1));
        ASSERT_TRUE (waitFor ([&]
                              { return answered == nullptr || !answered->isShowing(); }));
    }

    /** The menu bar's LU / LUFS switch, showing LUFS (its tooltip then names the reference). */
    sonorell::LabeledImageToogleButton& unitSwitchShowingLufs()
    {
        for (auto* section : peer().getMenuBar().getSections())
            if (auto* units = dynamic_cast<sonorell::UnitSection*> (section))
            {
                auto& unitSwitch = units->getUnitSwitch();
                if (!unitSwitch.getToggleState())
                    click (unitSwitch);
                EXPECT_TRUE (unitSwitch.getToggleState());
                return unitSwitch;
            }
        throw std::runtime_error ("no unit switch in the menu bar");
    }

    std::optional<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    TemporaryHome home;
    juce::File inputFolder = home.scratch().getChildFile ("watch-in");
    juce::File outputFolder = home.scratch().getChildFile ("watch-out");
    std::unique_ptr<sonorell::SonorellApp> app;
};

//==============================================================================
TEST_F (PreferencesWindowTest, WorkerLimitAndWatchFolderAreStoredAndTheWatchFolderProcessesAFile)
{
    start();
    const int cpus = core().getNumCpus();
    const int chosen = cpus > 1 ? cpus - 1 : 1;

    openPanel();
    auto& general = page<sonorell::GeneralPage> (0);
    clickCheckBox (general.getCpuLimitCheckBox());
    ASSERT_TRUE (general.getCpuLimitCheckBox().getToggleState());
    // The number list is modal; choosing an item ends in this call.
    general.getNumCpuCoresBox().setSelectedId (chosen, juce::sendNotificationSync);
    click (panel()->getOkButton());
    ASSERT_TRUE (waitFor ([this]
                          { return panel() == nullptr; }));
    EXPECT_TRUE (core().getNumOfWorkersAreRestricted());
    EXPECT_EQ (core().getNumParallelWorkers(), chosen);

    setWatchFolderInThePanel (inputFolder, outputFolder);
    ASSERT_TRUE (core().isWatchfolderEnabled());

    // A file copied in is taken once two listings (3 s apart) agree, then processed.
    const auto source = home.scratch().getChildFile ("tone.wav");
    writeWav (source);
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (source.copyFileTo (inputFolder.getChildFile ("tone.wav")));
    // The run writes its result somewhere below the output folder (a sub-folder by the
    // result of the check) and then removes the input.
    const auto wavsOut = [&]
    { return outputFolder.findChildFiles (juce::File::findFiles, true, "*.wav"); };
    const auto processed = [&]
    { return wavsOut().size() == 1 && !inputFolder.getChildFile ("tone.wav").exists() && !core().isProcessingActive(); };
    ASSERT_TRUE (waitFor (processed, 30000)) << outputFolder.findChildFiles (juce::File::findFiles, true).size() << " files out";
    std::cout << "watch folder: processed after " << (juce::Time::getMillisecondCounter() - started) << " ms\n";
    EXPECT_EQ (wavsOut()[0].getFileName(), "tone.wav");
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wavsOut()[0]), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 48000);

    quit();
    const auto [tree, text] = readSettings();
    ASSERT_NE (tree, nullptr);
    const auto* coreState = findElement (*tree, "Core");
    const auto* ioState = findElement (*tree, "IOProvider");
    ASSERT_TRUE (coreState != nullptr && ioState != nullptr) << tree->toString();
    EXPECT_EQ (coreState->getStringAttribute ("numOfWorkersAreRestricted"), "1");
    EXPECT_EQ (coreState->getIntAttribute ("numParallelWorkers"), chosen);
    EXPECT_EQ (coreState->getStringAttribute ("watchfolderEnabled"), "1");
    EXPECT_EQ (ioState->getStringAttribute ("WatchfolderInputDir"), inputFolder.getFullPathName());
    EXPECT_EQ (ioState->getStringAttribute ("WatchfolderOutputDir"), outputFolder.getFullPathName());
}

// With "voil<E0> ..." or "a<C0 80>b.wav" in the watch folder's input the program died within
// seconds, and again at each start while the file stayed. Such files stay where they are, the
// window says so once per start, and the other files are processed.
TEST_F (PreferencesWindowTest, WatchFolderFilesNamedOutsideUtf8StayThroughARestart)
{
    const auto tone = home.scratch().getChildFile ("tone.wav");
    writeWav (tone);
    test_support::IllFormedFiles made;
    std::vector<std::string> inputs;
    for (const auto& name : test_support::illFormedNames())
        inputs.push_back (made.copy (tone, inputFolder, name.bytes));
    ASSERT_TRUE (tone.copyFileTo (inputFolder.getChildFile ("good.wav")));

    /** Waits for the watch folder's message naming every such file, then closes it. */
    const auto expectMessageAndClose = [&]
    {
        ASSERT_TRUE (waitFor ([this]
                              {
            auto* dialog = shownDialog();
            return dialog != nullptr && dialog->getTitleText().getText() == WatchFolder::messageTitle; },
                              30000));
        const auto text = shownDialog()->getMessageText().getText();
        for (const auto& path : inputs)
            EXPECT_TRUE (text.contains (PathBytes::escapedName (test_support::stringOfBytes (path)))) << path;
        click (*dialogButton (*shownDialog(), 1));
        ASSERT_TRUE (waitFor ([this]
                              { return shownDialog() == nullptr; }));
    };

    start();
    setWatchFolderInThePanel (inputFolder, outputFolder);
    ASSERT_TRUE (core().isWatchfolderEnabled());
    expectMessageAndClose();
    ASSERT_TRUE (waitFor ([&]
                          { return !inputFolder.getChildFile ("good.wav").exists() && !core().isProcessingActive(); },
                          30000));
    quit();

    // Started again with the files still there: the watch folder lists them again.
    start();
    ASSERT_TRUE (core().isWatchfolderEnabled());
    expectMessageAndClose();
    quit();

    for (const auto& path : inputs)
        EXPECT_TRUE (test_support::existsAtBytes (path)) << path;
    EXPECT_EQ (outputFolder.findChildFiles (juce::File::findFiles, true, "*.wav").size(), 1);
    EXPECT_TRUE (outputFolder.findChildFiles (juce::File::findFiles, true, "*.sonoTemp").isEmpty());
    EXPECT_FALSE (outputFolder.getChildFile ("Unreadable").exists());
}

/** The first component of type T at or below component, or null. */
template <typename T>
T* findComponent (juce::Component& component)
{
    if (auto* found = dynamic_cast<T*> (&component))
        return found;

    for (auto* child : component.getChildren())
        if (auto* found = findComponent<T> (*child))
            return found;

    return nullptr;
}

/** The shown button with this text at or below component, or null. */
juce::Button* findButton (juce::Component& component, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::Button*> (&component); button != nullptr && button->isShowing() && button->getButtonText() == text)
        return button;

    for (auto* child : component.getChildren())
        if (auto* found = findButton (*child, text))
            return found;

    return nullptr;
}

// The folder chooser handed out the folder as its file-name box decoded it: "<C0> traiter"
// (a Latin-1 "À traiter") came back as its parent pick/, the watch folder then took pick/'s
// files, and the settings kept pick/. Now the chosen folder is refused by its bytes, the
// setting keeps its earlier value and the message shows the bytes.
TEST_F (PreferencesWindowTest, AWatchInputChosenWithANameNotUtf8IsRefusedAndItsParentIsLeftAlone)
{
    const auto pick = home.scratch().getChildFile ("pick");
    ASSERT_TRUE (pick.createDirectory());
    const auto victim = pick.getChildFile ("victim.wav");
    writeWav (victim);
    juce::MemoryBlock victimBytes;
    ASSERT_TRUE (victim.loadFileAsData (victimBytes));
    test_support::IllFormedFiles made;
    const auto chosen = made.makeFolder (pick.getFullPathName().toStdString(), "\xC0 traiter");
    ASSERT_FALSE (chosen.empty());
    writeWav (inputFolder.getChildFile ("good.wav"));

    start();
    openPanel();
    showTab ("Files & Reports");
    auto& enable = dynamic_cast<sonorell::LabeledImageCheckBoxButton&> (page<FileReportPage> (2).getControl (FileReportPage::Control::enableWatchFolder));
    clickCheckBox (enable);
    ASSERT_TRUE (enable.getToggleState());
    enterFolder (FileReportPage::Control::watchfolderInputEditor, inputFolder); // the earlier value
    enterFolder (FileReportPage::Control::watchfolderOutputEditor, outputFolder);

    // Input "Browse": the browser is modal; it is answered from a timer armed before the
    // click, as a user would: pick/ shown, a click on "<C0> traiter", a click on its button.
    bool clickedTheFolder = false;
    quorix::test::ModalWatchdog watchdog (60000);
    quorix::test::ModalAnswerer<juce::FileChooserDialogBox> answerer ([&] (juce::FileChooserDialogBox& dialog)
                                                                      {
        auto* browser = findComponent<juce::FileBrowserComponent> (dialog);
        auto* list = browser != nullptr ? findComponent<juce::FileListComponent> (*browser) : nullptr;
        ASSERT_NE (list, nullptr);
        browser->setRoot (pick);
        int row = -1;
        ASSERT_TRUE (waitFor ([&] {
            for (int i = 0; !list->directoryContentsList.isStillLoading() && i < list->directoryContentsList.getNumFiles(); ++i)
                if (std::string (list->directoryContentsList.getFile (i).getFullPathName().toRawUTF8()) == chosen)
                    row = i;
            return row >= 0; }));
        list->scrollToEnsureRowIsOnscreen (row);
        click (*list, list->getRowPosition (row, true).getCentre());
        ASSERT_TRUE (waitFor ([&] { return list->isRowSelected (row); }));
        clickedTheFolder = true;

        auto* choose = findButton (dialog, browser->getActionVerb());
        ASSERT_NE (choose, nullptr);
        click (*choose); });
    click (dynamic_cast<juce::Button&> (page<FileReportPage> (2).getControl (FileReportPage::Control::watchfolderInputBrowse)));
    ASSERT_TRUE (waitFor ([&]
                          { return answerer.hasAnswered() && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; },
                          30000));
    EXPECT_FALSE (watchdog.hasFired());
    ASSERT_TRUE (clickedTheFolder);

    // Refused, with the bytes shown; the setting keeps the folder it had.
    ASSERT_TRUE (waitFor ([this]
                          { return shownDialog() != nullptr; }));
    const auto message = shownDialog()->getMessageText().getText();
    EXPECT_TRUE (message.contains (pick.getFullPathName() + "/\\xC0 traiter")) << message;
    EXPECT_TRUE (message.contains ("not UTF-8")) << message;
    click (*dialogButton (*shownDialog(), 1));
    ASSERT_TRUE (waitFor ([this]
                          { return shownDialog() == nullptr; }));
    EXPECT_EQ (pathEditor (FileReportPage::Control::watchfolderInputEditor).getText(), inputFolder.getFullPathName());

    click (panel()->getOkButton());
    ASSERT_TRUE (waitFor ([this]
                          { return panel() == nullptr; }));
    EXPECT_EQ (IOProvider::getWatchfolderInputDir(), inputFolder);
    ASSERT_TRUE (core().isWatchfolderEnabled());

    // The watch folder takes its own input's file, and nothing of pick/.
    ASSERT_TRUE (waitFor ([&]
                          { return !inputFolder.getChildFile ("good.wav").exists() && !core().isProcessingActive(); },
                          30000));
    quit();

    juce::MemoryBlock bytesAfter;
    EXPECT_TRUE (victim.loadFileAsData (bytesAfter) && bytesAfter == victimBytes);
    EXPECT_TRUE (test_support::existsAtBytes (chosen));
    EXPECT_TRUE (outputFolder.findChildFiles (juce::File::findFiles, true, "victim*").isEmpty());
    const auto [tree, texts] = readSettings();
    ASSERT_NE (tree, nullptr);
    const auto* io = findElement (*tree, "IOProvider");
    ASSERT_NE (io, nullptr);
    EXPECT_EQ (io->getStringAttribute ("WatchfolderInputDir"), inputFolder.getFullPathName());
}

// Settings that could not be saved were lost without a word. The save after "OK" that
// cannot replace the settings file (a folder has its name) is told in the window with the
// file and the cause, once; the settings stay as the user set them and are written once the
// file can be.
TEST_F (PreferencesWindowTest, ASaveThatFailsIsToldInTheWindowOnceAndTheSettingsStay)
{
    start();
    const auto file = ApplicationSettings::createPropertiesOptions().getDefaultFile();
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_TRUE (file.deleteFile() && file.createDirectory());

    const bool detectBefore = core().getDetectMultiMonoFiles();
    openPanel();
    showTab ("Files & Reports");
    clickCheckBox (dynamic_cast<sonorell::LabeledImageCheckBoxButton&> (page<FileReportPage> (2).getControl (FileReportPage::Control::detectMultiMono)));
    click (panel()->getOkButton());
    ASSERT_TRUE (waitFor ([this]
                          { return panel() == nullptr; }));
    EXPECT_EQ (core().getDetectMultiMonoFiles(), !detectBefore);

    // The settings are saved every ten seconds.
    ASSERT_TRUE (waitFor ([this]
                          { return shownDialog() != nullptr; },
                          30000));
    EXPECT_EQ (shownDialog()->getTitleText().getText(), "Settings");
    EXPECT_EQ (shownDialog()->getMessageText().getText(),
               "The settings could not be saved to " + file.getFullPathName() + ": " + juce::String (std::strerror (EISDIR)));
    click (*dialogButton (*shownDialog(), 1));
    ASSERT_TRUE (waitFor ([this]
                          { return shownDialog() == nullptr; }));

    // Saved again for the same cause: nothing more is said, and nothing is lost.
    app->saveState();
    deliverPosted();
    EXPECT_EQ (shownDialog(), nullptr);
    EXPECT_EQ (core().getDetectMultiMonoFiles(), !detectBefore);

    // Mended: the quit writes them.
    ASSERT_TRUE (file.deleteRecursively());
    quit();
    const auto [tree, texts] = readSettings();
    ASSERT_NE (tree, nullptr);
    const auto* stored = findElement (*tree, "Core");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getBoolAttribute ("detectMultiMonoFiles"), !detectBefore);
}

TEST_F (PreferencesWindowTest, CancelAndEscapeChangeNothing)
{
    start();
    const bool restrictedBefore = core().getNumOfWorkersAreRestricted();

    // "Cancel" clicked, then Escape pressed, each after a change.
    for (const bool withEscape : {false, true})
    {
        SCOPED_TRACE (withEscape ? "Escape" : "Cancel");
        openPanel();
        auto& general = page<sonorell::GeneralPage> (0);
        clickCheckBox (general.getCpuLimitCheckBox());
        ASSERT_NE (general.getCpuLimitCheckBox().getToggleState(), restrictedBefore);
        ASSERT_TRUE (waitFor ([this]
                              { return panel()->getApplyButton().isEnabled(); }));

        if (withEscape)
        {
            // A tooltip window may have come and gone under the pointer; with no window
            // manager the keyboard focus falls back to the screen when it goes.
            focusWindow();
            fake_input::pressKeys ({"Escape"});
        }
        else
            click (panel()->getCancelButton());

        ASSERT_TRUE (waitFor ([this]
                              { return panel() == nullptr; }));
        EXPECT_EQ (core().getNumOfWorkersAreRestricted(), restrictedBefore);
    }

    quit();
    const auto [tree, text] = readSettings();
    ASSERT_NE (tree, nullptr);
    const auto* coreState = findElement (*tree, "Core");
    ASSERT_NE (coreState, nullptr);
    EXPECT_EQ (coreState->getBoolAttribute ("numOfWorkersAreRestricted"), restrictedBefore);
}

TEST_F (PreferencesWindowTest, BadPathAsksAndTheSameFolderTwiceGetsTheCoresMessage)
{
    start();
    openPanel();
    showTab ("Files & Reports");

    // The path editor's question is modal: its answer waits on a timer, armed before
    // Return is pressed, for the dialog to show. (A message posted once may arrive before
    // the key, which comes through the X connection; one that posts itself again starves
    // the X connection.)
    auto& enable = dynamic_cast<sonorell::LabeledImageCheckBoxButton&> (page<FileReportPage> (2).getControl (FileReportPage::Control::enableWatchFolder));
    clickCheckBox (enable);
    auto& input = pathEditor (FileReportPage::Control::watchfolderInputEditor);
    typeInto (input, "relative/folder");
    juce::String title, message;
    quorix::test::ModalWatchdog watchdog;
    quorix::test::ModalAnswerer<quorix::Dialog> answerer ([&] (quorix::Dialog& dialog)
                                                          {
        title = dialog.getTitleText().getText();
        message = dialog.getMessageText().getText();
        quorix::test::clickButton (dialog, 0); });
    fake_input::pressKeys ({"Return"});
    ASSERT_TRUE (waitFor ([&]
                          { return answerer.hasAnswered(); }));
    EXPECT_FALSE (watchdog.hasFired());
    EXPECT_EQ (title, "Set Path");
    EXPECT_EQ (message, "Invalid path. Please enter a valid path");
    // "Cancel" puts the folder back (none is set yet).
    EXPECT_TRUE (waitFor ([&]
                          { return input.getText() != "relative/folder"; }))
        << input.getText();
    click (panel()->getCancelButton());
    ASSERT_TRUE (waitFor ([this]
                          { return panel() == nullptr; }));

    setWatchFolderInThePanel (inputFolder, inputFolder);
    ASSERT_TRUE (waitFor ([this]
                          { return shownDialog() != nullptr; }));
    EXPECT_EQ (shownDialog()->getTitleText().getText(), "Watch folder");
    EXPECT_EQ (shownDialog()->getMessageText().getText(),
               WatchFolder::checkFolders (inputFolder, inputFolder).getErrorMessage());
    click (*dialogButton (*shownDialog(), 1));

    quit();
}

TEST_F (PreferencesWindowTest, AfterARefusalEveryValidPairStartsTheWatchWithoutAMessage)
{
    const auto c = home.scratch().getChildFile ("watch-c"), d = home.scratch().getChildFile ("watch-d");
    ASSERT_TRUE (c.createDirectory() && d.createDirectory());
    start();

    // The refusal stays on screen: the next Ctrl+P comes while it shows.
    setWatchFolderInThePanel (inputFolder, inputFolder);
    ASSERT_TRUE (waitFor ([this]
                          { return shownDialog() != nullptr; }));
    EXPECT_EQ (shownDialog()->getMessageText().getText(), WatchFolder::checkFolders (inputFolder, inputFolder).getErrorMessage());

    // The switch stays ticked: only the folders are typed again.
    for (const auto& [input, output] : {std::pair (inputFolder, outputFolder), std::pair (c, d)})
    {
        SCOPED_TRACE (output.getFullPathName());
        openPanel();
        EXPECT_EQ (shownDialog(), nullptr) << "the panel opens over nothing else";
        showTab ("Files & Reports");
        enterFolder (FileReportPage::Control::watchfolderInputEditor, input);
        enterFolder (FileReportPage::Control::watchfolderOutputEditor, output);
        click (panel()->getOkButton());
        ASSERT_TRUE (waitFor ([this]
                              { return panel() == nullptr; }));
        deliverPosted();
        EXPECT_EQ (shownDialog(), nullptr) << shownDialog()->getMessageText().getText();
        EXPECT_EQ (IOProvider::getWatchfolderInputDir(), input);
        EXPECT_EQ (IOProvider::getWatchfolderOutputDir(), output);
        EXPECT_TRUE (core().isWatchfolderEnabled());
    }

    quit();
}

struct ImportAnswerCase
{
    const char* name;
    int answer; // the button of "Save changes to current preset?"
    float storedInMine;
    bool imported;
};

class ImportWithEditsTest : public PreferencesWindowTest, public testing::WithParamInterface<ImportAnswerCase>
{
};

TEST_P (ImportWithEditsTest, AsksBeforeTheImportedProfileReplacesTheEditedOne)
{
    const auto c = GetParam();
    const juce::String integrated ("Integrated Loudness");
    start();

    // A custom profile at -16 LUFS is current; the file holds another at -20.
    auto& profiles = core().getDSPSettings();
    ASSERT_TRUE (profiles.copyProfile ("Mine", profiles.getCurrentProfileName()));
    profiles.getProfile ("Mine")->getValue (integrated)->getValue().setValue (-16.0f);
    ASSERT_TRUE (profiles.setCurrentProfile ("Mine"));
    const auto file = home.scratch().getChildFile ("Imported.sonoProfile");
    {
        auto fromFile = profiles.getProfile ("Mine")->clone ("Imported");
        fromFile->getValue (integrated)->getValue().setValue (-20.0f);
        ASSERT_TRUE (ProfileFile::write (*fromFile, file).wasOk());
    }
    const auto stored = [&]
    { return profiles.getProfile ("Mine")->getValue (integrated)->getValue().getValue(); };

    openPanel();
    showTab ("Scan & Normalize");
    auto& processing = page<sonorell::ProcessingPage> (1);
    processing.setFileChooser ([file] (const juce::String&, int)
                               { return std::optional<juce::File> (file); });
    auto* row = processing.findRow (integrated);
    ASSERT_NE (row, nullptr);
    ASSERT_EQ (row->getValue().getValue(), -16.0f);
    for (int i = 0; i < 4; ++i) // 0.5 LU a step
        click (row->getValueEditor().getDownButton());
    ASSERT_TRUE (waitFor ([&]
                          { return row->getValue().getValue() == -18.0f; }));

    // No "Apply": the question comes before the import.
    click (processing.getImportButton());
    ASSERT_TRUE (waitFor ([this]
                          { return shownDialog() != nullptr; }));
    EXPECT_EQ (shownDialog()->getTitleText().getText(), "Change preset");
    EXPECT_EQ (profiles.getProfile ("Imported"), nullptr);
    EXPECT_EQ (profiles.getCurrentProfileName(), "Mine");
    click (*dialogButton (*shownDialog(), c.answer));
    ASSERT_TRUE (waitFor ([&]
                          { return shownDialog() == nullptr && (profiles.getProfile ("Imported") != nullptr) == c.imported; }));
    deliverPosted();

    EXPECT_EQ (stored(), c.storedInMine);
    EXPECT_EQ (profiles.getProfile ("Imported") != nullptr, c.imported);
    EXPECT_EQ (profiles.getCurrentProfileName(), c.imported ? "Imported" : "Mine");
    EXPECT_EQ (processing.getSelectedProfileName().getValue(), c.imported ? "Imported" : "Mine");
    // "Cancel" keeps the edit on the page; the panel's "OK" still saves it.
    row = processing.findRow (integrated);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getValue().getValue(), c.imported ? -20.0f : -18.0f);

    click (panel()->getOkButton());
    ASSERT_TRUE (waitFor ([this]
                          { return panel() == nullptr; }));
    EXPECT_EQ (stored(), c.imported ? c.storedInMine : -18.0f);
    quit();
}

INSTANTIATE_TEST_SUITE_P (Answers, ImportWithEditsTest,
                          testing::Values (ImportAnswerCase{"Yes", 1, -18.0f, true}, ImportAnswerCase{"No", 2, -16.0f, true},
                                           ImportAnswerCase{"Cancel", 0, -16.0f, false}),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

/** Watches (inside the list's modal loop) for the profile box's list, takes its place on
    the screen from the X server once it is mapped, then closes it with a real click
    outside it. */
class ListProbe : private juce::Timer
{
public:
    explicit ListProbe (juce::Point<int> outsideToUse)
        : outside (outsideToUse)
    {
        startTimer (10);
    }

    std::optional<juce::Rectangle<int>> onScreen;
    int numItems = 0;

private:
    void timerCallback() override
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* list = dynamic_cast<sonorell::CustomComboBoxMenu*> (desktop.getComponent (i));
                list != nullptr && list->isCurrentlyModal (false) && list->getPeer() != nullptr)
            {
                int x = 0, y = 0, width = 0, height = 0;
                if (!fake_input::getWindowScreenBounds ((unsigned long)(juce::pointer_sized_uint)list->getPeer()->getNativeHandle(), x, y, width, height))
                    return;

                stopTimer();
                onScreen = juce::Rectangle<int> (x, y, width, height);
                numItems = list->getItems().size();
                fake_input::movePointer (outside.x, outside.y);
                fake_input::setLeftButton (true);
                fake_input::setLeftButton (false);
                return;
            }
    }

    juce::Point<int> outside;
};

TEST_F (PreferencesWindowTest, APasswordIsAskedForFirstAndNeverStored)
{
    const juce::String password = "Secret7";
    start();
    openPanel();
    auto& general = page<sonorell::GeneralPage> (0);
    clickCheckBox (general.getAdminModeCheckBox());
    answerTextDialog (password); // "Please enter new password!"
    answerTextDialog (password); // and once more
    ASSERT_TRUE (waitFor ([]
                          { return sonorell::AccessManager::getInstance().hasAdminPassword(); }));
    EXPECT_TRUE (general.getAdminModeCheckBox().getToggleState());
    click (panel()->getOkButton());
    ASSERT_TRUE (waitFor ([this]
                          { return panel() == nullptr; }));
    quit();

    {
        const auto [tree, text] = readSettings();
        ASSERT_NE (tree, nullptr);
        const auto* access = findElement (*tree, "AccessManager");
        ASSERT_NE (access, nullptr) << tree->toString();
        EXPECT_TRUE (access->getBoolAttribute ("adminModeEnabled"));
        EXPECT_TRUE (access->getStringAttribute ("adminPasswordHash").isNotEmpty());
        EXPECT_FALSE (access->hasAttribute ("adminPassword"));
        EXPECT_FALSE (text.containsIgnoreCase (password)) << text;
    }

    start();
    struct Attempt
    {
        const char* typed;
        bool opens;
    };
    for (const auto& attempt : {Attempt{"secret8", false}, Attempt{"sECRET7", true}})
    {
        pressCtrlP();
        ASSERT_TRUE (waitFor ([this]
                              { return shownDialog<sonorell::AdministratorDialog>() != nullptr; }));
        EXPECT_EQ (panel(), nullptr) << "the password comes first";
        answerTextDialog (attempt.typed);

        if (attempt.opens)
        {
            EXPECT_TRUE (waitFor ([this]
                                  { return panel() != nullptr; }))
                << attempt.typed;
            continue;
        }

        ASSERT_TRUE (waitFor ([this]
                              { return shownDialog() != nullptr && shownDialog<sonorell::TextInputDialog>() == nullptr; }));
        EXPECT_EQ (shownDialog()->getMessageText().getText(), "The entered password it not correct");
        EXPECT_EQ (panel(), nullptr) << attempt.typed;
        click (*dialogButton (*shownDialog(), 1));
        ASSERT_TRUE (waitFor ([this]
                              { return shownDialog() == nullptr; }));
    }
    quit();
}

TEST_F (PreferencesWindowTest, ANewProfileSteppedDownIsCurrentAfterARestart)
{
    start();
    openPanel();
    showTab ("Scan & Normalize");
    auto& processing = page<sonorell::ProcessingPage> (1);
    auto& profiles = core().getDSPSettings();
    const int numProfiles = profiles.getNumProfiles();

    click (processing.getAddProfileButton());
    answerTextDialog ("Studio");
    ASSERT_TRUE (waitFor ([&]
                          { return processing.getSelectedProfileName().getValue() == "Studio"; }));
    ASSERT_EQ (profiles.getNumProfiles(), numProfiles + 1);
    auto* row = processing.findRow ("Integrated Loudness");
    ASSERT_NE (row, nullptr);
    ASSERT_EQ (row->getValue().getValue(), -23.0f);
    for (int i = 0; i < 2; ++i)
        click (row->getValueEditor().getDownButton());
    ASSERT_TRUE (waitFor ([&]
                          { return row->getValue().getValue() == -24.0f; }))
        << row->getValue().getValue();

    // The list opens over the box: the box's own height, a margin of 6, one 22-pixel row
    // per profile and 12 for the heading "Custom Profiles".
    auto& box = processing.getProfileBox();
    ListProbe probe (peer().localPointToGlobal (juce::Point<int> (5, 5)));
    click (box);
    ASSERT_TRUE (waitFor ([&]
                          { return probe.onScreen.has_value() && !box.isPopupShowing(); }));
    EXPECT_EQ (*probe.onScreen, juce::Rectangle<int> (box.getScreenX(), box.getScreenY(), 200, box.getHeight() + 6 + 22 * (numProfiles + 1) + 12));
    EXPECT_EQ (probe.numItems, numProfiles + 2);
    EXPECT_EQ (processing.getSelectedProfileName().getValue(), "Studio") << "a click outside keeps the choice";

    click (panel()->getOkButton());
    ASSERT_TRUE (waitFor ([this]
                          { return panel() == nullptr; }));
    EXPECT_EQ (profiles.getCurrentProfileName(), "Studio");
    // The menu bar hears of the new profile through the settings' change message.
    EXPECT_TRUE (waitFor ([&]
                          { return unitSwitchShowingLufs().getTooltip() == "switch to LU\nReference: -24LUFS"; }))
        << unitSwitchShowingLufs().getTooltip();
    quit();

    {
        const auto [tree, text] = readSettings();
        ASSERT_NE (tree, nullptr);
        const auto* measureSettings = findElement (*tree, "MeasureSettings");
        ASSERT_NE (measureSettings, nullptr) << tree->toString();
        EXPECT_EQ (measureSettings->getStringAttribute ("currentProfileName"), "Studio");
        const auto* stored = measureSettings->getChildByAttribute ("profileName", "Studio");
        ASSERT_NE (stored, nullptr) << measureSettings->toString();
        const auto profile = ProcessingProfile::fromXml (*stored, {});
        ASSERT_NE (profile, nullptr);
        EXPECT_EQ (profile->getValue ("Integrated Loudness")->getValue().value, -24.0f);
    }

    start();
    ASSERT_EQ (core().getDSPSettings().getCurrentProfileName(), "Studio");
    EXPECT_EQ (core().getDSPSettings().getCurrentProfile()->getValue ("Integrated Loudness")->getValue().value, -24.0f);
    EXPECT_EQ (unitSwitchShowingLufs().getTooltip(), "switch to LU\nReference: -24LUFS");
    quit();
}
} // namespace
