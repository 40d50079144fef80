// The import task with its progress window and the Peer's import paths (drop, chooser,
// Ctrl+O). The progress window is a desktop window from the start: these need a display.

#include "app/import/BackgroundTasks.h"
#include "app/import/ImportErrorList.h"
#include "app/import/ImportFileChooser.h"
#include "app/import/ImportFilesTask.h"
#include "app/import/support/ImportFixtures.h"
#include "app/shell/support/ShellFixture.h"
#include "engine/naming/PathBytes.h"
#include "support/IllFormedNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace sonorell;
using shell_test::pumpUntil;

namespace
{
/** The first component of type T among the parent's descendants, or null. */
template <typename T>
T* findComponentOfType (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* found = findComponentOfType<T> (*child))
            return found;
    }
    return nullptr;
}

class ImportTaskWindow : public shell_test::ShellFixture
{
protected:
    ImportTaskWindow()
    {
        makePeer();
        setOverlayHostOverride (peerObject.get());
    }

    ~ImportTaskWindow() override
    {
        BackgroundTasks::getInstance().stopAndDeleteAll();
        setOverlayHostOverride (nullptr);
    }

    /** Waits until every task has completed and deleted itself. */
    static bool waitForTasks()
    {
        return pumpUntil ([]
                          { return BackgroundTasks::getInstance().getNumTasks() == 0; },
                          20000);
    }

    juce::StringArray shownEntries()
    {
        juce::StringArray texts;
        if (auto* dialog = shownDialog())
            if (auto* list = dynamic_cast<juce::ListBox*> (dialog->getCustomComponent()))
                for (auto& entry : dynamic_cast<ErrorListBoxModel*> (list->getModel())->getEntries())
                    texts.add (entry.text);
        return texts;
    }

    import_test::TemporaryFolder temp;
};

TEST_F (ImportTaskWindow, DroppingAFolderImportsItsVisibleFilesAndListsTheRefusedOne)
{
    import_test::fillMixedFolder (temp.folder);
    shell_test::CodeRecorder codes (*core);

    peerObject->filesDropped ({temp.folder.getFullPathName(), temp.folder.getChildFile ("gone.wav").getFullPathName()},
                              10, 10);
    ASSERT_TRUE (waitForTasks());
    ASSERT_TRUE (pumpUntil ([&]
                            { return peerObject->getTableModel().getNumRows() == 3; }));

    EXPECT_EQ (core->getNumJobs(), 3);
    auto* dialog = shownDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (titleOf (*dialog), "Import Error");
    EXPECT_EQ (shownEntries(),
               juce::StringArray (juce::String ("unsupported file type"), temp.folder.getChildFile ("x.txt").getFullPathName()));
}

// A dropped name that is not UTF-8 corrupted the heap, or was imported as another path
// ("a<C0 AF>b.wav" as "b.wav"). Each is listed with its bytes escaped and why; the good file
// beside them is imported.
TEST_F (ImportTaskWindow, DroppedNamesThatAreNotUtf8AreListedWithTheirBytesEscaped)
{
    const auto good = temp.folder.getChildFile ("good.wav");
    ASSERT_TRUE (import_test::writeWav (good));
    ASSERT_TRUE (import_test::writeWav (temp.folder.getChildFile ("a/b.wav")));
    test_support::IllFormedFiles made;
    juce::StringArray dropped;
    juce::StringArray expectedEntries ("unsupported audio format");

    for (const auto& name : test_support::illFormedNames())
    {
        const auto path = made.copy (good, temp.folder, name.bytes);
        ASSERT_FALSE (path.empty()) << name.what;
        dropped.add (test_support::stringOfBytes (path));
        expectedEntries.add (PathBytes::escapedName (dropped[dropped.size() - 1]));
        expectedEntries.add ("the file name is not UTF-8");
    }
    dropped.add (good.getFullPathName());

    peerObject->filesDropped (dropped, 10, 10);
    ASSERT_TRUE (waitForTasks());
    ASSERT_TRUE (pumpUntil ([&]
                            { return peerObject->getTableModel().getNumRows() == 1; }));

    ASSERT_EQ (core->getNumJobs(), 1);
    EXPECT_EQ (core->getJobs()[0]->getLocations().getInputFiles(), juce::StringArray (good.getFullPathName()));
    auto* dialog = shownDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (titleOf (*dialog), "Import Error");
    EXPECT_EQ (shownEntries(), expectedEntries);
}

// JUCE's chooser listed "a<C0 AF>z.wav" as "z.wav" and handed out that other path, and its
// URLs cut "a<C0 80>b.wav" short. The program's chooser hands out every file it lists by its
// own path; the import then refuses a name that is not UTF-8.
TEST_F (ImportTaskWindow, TheChooserHandsOutEveryListedFileByItsOwnPath)
{
    ASSERT_TRUE (import_test::writeWav (temp.folder.getChildFile ("good.wav")));
    test_support::IllFormedFiles made;
    std::set<std::string> expected{temp.folder.getChildFile ("good.wav").getFullPathName().toStdString()};
    for (const auto* name : {"caf\xE9.wav", "a\xC0\x80"
                                            "b.wav",
                             "a\xC0\xAF"
                             "z.wav"})
        expected.insert (made.copy (temp.folder.getChildFile ("good.wav"), temp.folder, name));

    // Chooses every listed row once the list has loaded, as a user would, and presses "Open".
    struct ChooseAll : public juce::Timer
    {
        void timerCallback() override
        {
            juce::FileChooserDialogBox* dialog = nullptr;
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dialog == nullptr; ++i)
                dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));

            auto* browser = dialog != nullptr ? findComponentOfType<juce::FileBrowserComponent> (*dialog) : nullptr;
            auto* display = browser != nullptr ? browser->getDisplayComponent() : nullptr;
            auto* list = dynamic_cast<juce::ListBox*> (display);

            if (juce::Time::getMillisecondCounter() > deadline && dialog != nullptr)
                dialog->exitModalState (0);

            if (list == nullptr || display->directoryContentsList.isStillLoading() || list->getModel()->getNumRows() == 0)
                return;

            // Chosen once the browser took every row (a refresh of the list meanwhile clears
            // the selection: then the next turn chooses again).
            list->selectRangeOfRows (0, list->getModel()->getNumRows() - 1);

            if (browser->getNumSelectedFiles() != list->getModel()->getNumRows())
                return;

            stopTimer();
            dialog->exitModalState (1);
        }

        juce::uint32 deadline = juce::Time::getMillisecondCounter() + 20000;
    } chooseAll;
    chooseAll.startTimer (20);

    const auto chosen = ImportFileChooser::runBrowser (temp.folder);

    ASSERT_TRUE (chosen.has_value());
    std::set<std::string> paths;
    for (const auto& path : *chosen)
        paths.insert (path.toStdString());
    EXPECT_EQ (paths, expected);
}

TEST_F (ImportTaskWindow, CtrlOOpensTheChooserAtTheRememberedFolder)
{
    // The only file is in a sub-folder: the folder remembered is that sub-folder.
    import_test::writeWav (temp.folder.getChildFile ("music/sub/b.wav"));
    juce::PropertySet settings;
    peerObject->setUserSettings (&settings);

    juce::Array<juce::File> startFolders;
    peerObject->setFileChooser ([&] (const juce::File& start) -> std::optional<juce::StringArray>
                                {
                                    startFolders.add (start);
                                    return juce::StringArray{temp.folder.getChildFile ("music").getFullPathName()}; });

    EXPECT_TRUE (press (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (waitForTasks());
    EXPECT_EQ (core->getNumJobs(), 1);
    EXPECT_EQ (settings.getValue ("lastFileChooserRootPath"), temp.folder.getChildFile ("music/sub").getFullPathName());
    EXPECT_EQ (shownDialog(), nullptr);

    press (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE (waitForTasks());
    ASSERT_EQ (startFolders.size(), 2);
    EXPECT_EQ (startFolders[1].getFullPathName(), temp.folder.getChildFile ("music/sub").getFullPathName());
    // The second import finds the file in the list already.
    EXPECT_EQ (shownEntries(), juce::StringArray (juce::String ("file exist already"),
                                                  temp.folder.getChildFile ("music/sub/b.wav").getFullPathName()));
}

TEST_F (ImportTaskWindow, ACancelledChooserImportsNothingAndAnEmptyChoiceStillRunsATask)
{
    juce::PropertySet settings;
    settings.setValue ("lastFileChooserRootPath", temp.folder.getFullPathName());
    peerObject->setUserSettings (&settings);
    shell_test::CodeRecorder codes (*core);

    peerObject->setFileChooser ([] (const juce::File&)
                                { return std::optional<juce::StringArray>(); });
    peerObject->showImportFileChooser();
    EXPECT_EQ (BackgroundTasks::getInstance().getNumTasks(), 0);

    peerObject->setFileChooser ([&] (const juce::File&)
                                { return std::optional<juce::StringArray> (juce::StringArray{temp.folder.getFullPathName()}); });
    peerObject->showImportFileChooser();
    EXPECT_EQ (BackgroundTasks::getInstance().getNumTasks(), 1);
    ASSERT_TRUE (waitForTasks());
    shell_test::pump (50);

    EXPECT_EQ (codes.count (Core::jobListChanged), 0);
    EXPECT_EQ (shownDialog(), nullptr);
    EXPECT_EQ (settings.getValue ("lastFileChooserRootPath"), "");
}

TEST_F (ImportTaskWindow, CancelStopsAfterTheCurrentFileAndStillAnnouncesTheImportedOnes)
{
    auto target = std::make_unique<import_test::RecordingTarget>();
    auto* recording = target.get();
    auto forwarding = std::make_unique<import_test::ForwardingTarget> (*target);
    recording->holdBeforePath (3);

    juce::StringArray paths;
    for (int i = 0; i < 1000; ++i)
        paths.add (temp.folder.getChildFile (juce::String (i) + (i == 1 ? ".bad" : ".wav")).getFullPathName());
    for (auto& path : paths)
        juce::File (path).create();

    auto* task = ImportFilesTask::launch (std::make_unique<ImportFilesTask> (std::move (forwarding), paths));
    ASSERT_TRUE (pumpUntil ([&]
                            { return recording->inImport.load() >= 3; }));
    EXPECT_TRUE (task->getAlertWindow()->isCurrentlyModal (false));

    // "Cancel" ends the window's modal state; the thread is held inside path 4 meanwhile.
    task->getAlertWindow()->exitModalState (0);
    shell_test::pump (250);
    EXPECT_EQ (BackgroundTasks::getInstance().getNumTasks(), 1); // waits for the thread, never kills it
    recording->release();
    ASSERT_TRUE (waitForTasks());

    const auto notices = recording->getNotices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0], recording->getNumImported());
    EXPECT_LT (recording->getNumImported(), 1000);
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownEntries(), juce::StringArray (juce::String ("unsupported file type"), paths[1]));
}
} // namespace
