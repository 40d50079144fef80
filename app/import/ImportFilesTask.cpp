#include "app/import/ImportFilesTask.h"

#include "app/import/BackgroundTasks.h"
#include "app/import/ImportErrorList.h"
#include "app/import/ImportFileChooser.h"
#include "engine/io/FileProbe.h"
#include "ui/dialogs/OverlayHost.h"

namespace sonorell
{
ImportFilesTask::ImportFilesTask (std::unique_ptr<ImportTarget> targetToUse, const juce::StringArray& pathsToImport)
    : juce::ThreadWithProgressWindow ("Import Files", true, true, 100, "Cancel")
    , target (std::move (targetToUse))
    , paths (pathsToImport)
{
    errorPresenter = [] (std::unique_ptr<Dialog> dialog)
    {
        if (auto* host = findOverlayHost())
            host->showOverlay (std::move (dialog));
    };
}

ImportFilesTask::~ImportFilesTask()
{
    // Never kill the thread in the middle of a file: ask it to stop and wait.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

ImportFilesTask* ImportFilesTask::launch (std::unique_ptr<ImportFilesTask> task)
{
    auto* launched = task.get();
    launched->registryId = BackgroundTasks::getInstance().adopt (std::move (task));
    launched->launchThread();
    return launched;
}

void ImportFilesTask::run()
{
    std::vector<FileProbeError> refused;

    // Lives through the import: the folders it found stay known until the jobs hold them.
    FolderWalk walk;

    for (auto& file : expandFilePaths (paths, &refused, &walk))
        expandedPaths.add (file.getFullPathName());

    folderToRemember = ImportFileChooser::getFolderToRemember (expandedPaths);

    outcome = importPaths (
        *target, expandedPaths, [this]
        { return threadShouldExit(); },
        [this] (double done)
        { setProgress (done); });

    // Names that are not UTF-8 never became files: they join the refusals.
    for (const auto& refusal : refused)
        outcome.errors.add (ImportError::fromProbe (refusal));
}

void ImportFilesTask::timerCallback()
{
    auto* window = getAlertWindow();

    if (isThreadRunning())
    {
        if (!window->isCurrentlyModal (false))
            signalThreadShouldExit(); // cancelled: the thread stops after its current file
        return;
    }

    if (completed)
        return;

    // The base's timer is private: it ticks on until the task is deleted, doing nothing.
    completed = true;
    const bool cancelled = outcome.cancelled;
    window->exitModalState (1);
    window->setVisible (false);
    threadComplete (cancelled);
}

void ImportFilesTask::threadComplete (bool)
{
    if (onFinished)
        onFinished (folderToRemember);

    if (!outcome.errors.isEmpty() && errorPresenter)
        errorPresenter (createImportErrorDialog (outcome.errors, getPrimaryDisplayArea()));

    juce::MessageManager::callAsync ([id = registryId]
                                     { BackgroundTasks::getInstance().release (id); });
}
} // namespace sonorell
