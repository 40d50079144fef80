#pragma once

#include "app/import/ImportLoop.h"
#include "ui/dialogs/Dialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace sonorell
{
/** Imports chosen or dropped paths on a thread of its own behind the modal progress window
    "Import Files" (progress bar, "Cancel"). The thread first expands folders into their
    visible files (the file system is never walked on the message thread), then hands every
    file to the target, announcing the job list as importPaths does. A path or a name in a
    folder whose bytes are not UTF-8 never becomes a file: it is refused with the escaped
    name and "the file name is not UTF-8" (FileProbeError::forNameNotUtf8). When the thread
    has ended the refusals are shown in one "Import Error" dialog and the task deletes itself.

    Start it with launch: the task is then held by BackgroundTasks, which stops it when the
    program quits in the middle of an import. "Cancel" stops the import after the current
    file; the thread is never killed, and the message thread never waits for it.

    Thread: construction, launch and the callbacks on the message thread; run on the task's
    own thread ("ThreadWithProgressWindow"). */
class ImportFilesTask : public juce::ThreadWithProgressWindow
{
public:
    /** Shows the dialog of the refusals; by default in the overlay of the main content. */
    using ErrorPresenter = std::function<void (std::unique_ptr<Dialog>)>;

    ImportFilesTask (std::unique_ptr<ImportTarget> target, const juce::StringArray& paths);
    ~ImportFilesTask() override;

    /** Called on the message thread when the thread has ended, with the folder a chooser
        should open next (see ImportFileChooser::getFolderToRemember). */
    std::function<void (const juce::String& folderToRemember)> onFinished;

    /** Replaces where the refusals are shown. */
    void setErrorPresenter (ErrorPresenter presenter) { errorPresenter = std::move (presenter); }

    /** Hands the task to BackgroundTasks, starts its thread and shows the progress window
        modally; returns at once. */
    static ImportFilesTask* launch (std::unique_ptr<ImportFilesTask> task);

    /** The expanded paths and how the import ended; read them after the thread has ended. */
    const juce::StringArray& getExpandedPaths() const noexcept { return expandedPaths; }
    const ImportOutcome& getOutcome() const noexcept { return outcome; }

    void run() override;
    void threadComplete (bool userPressedCancel) override;

private:
    /** Polls the thread; when the window was cancelled, asks the thread to stop and goes on
        polling until it has ended instead of killing it. */
    void timerCallback() override;

    std::unique_ptr<ImportTarget> target;
    const juce::StringArray paths;
    juce::StringArray expandedPaths;
    juce::String folderToRemember;
    ImportOutcome outcome;
    ErrorPresenter errorPresenter;
    int registryId = 0;
    bool completed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportFilesTask)
};
} // namespace sonorell
