#pragma once

#include "core/Core.h"
#include "core/jobs/ImportError.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace sonorell
{
/** Where an import puts its files: the job list, or a stand-in in tests. */
class ImportTarget
{
public:
    virtual ~ImportTarget() = default;

    /** Imports one file; returns why it was refused (code 0: it became a job). Thread: the
        import's own. */
    virtual ImportError importFile (const juce::File& file) = 0;

    /** Announces that the job list changed; must not block. Thread: the import's own. */
    virtual void jobListChanged() = 0;
};

/** The Core as import target: Core::importFiles (file, false, -1, false) and an
    asynchronous change code 3. */
class CoreImportTarget : public ImportTarget
{
public:
    explicit CoreImportTarget (Core& coreToUse)
        : core (coreToUse)
    {
    }

    ImportError importFile (const juce::File& file) override { return core.importFiles (file, false, -1, false); }
    void jobListChanged() override { core.notifyListeners (Core::jobListChanged, true); }

private:
    Core& core;
};

/** How an import of a list of paths ended. */
struct ImportOutcome
{
    juce::Array<ImportError> errors; ///< the refusals, in the order the files were met
    int numPathsDone = 0;            ///< paths handed to the target
    bool cancelled = false;          ///< stopped before the last path
};

/** The job list is announced every step paths: n for up to 500 paths, else n / 2. */
int getImportNotificationStep (int numPaths) noexcept;

/** Whether the job list is announced after path index (0-based) of numPaths: after every
    step-th path and after the last one. */
bool isImportNotificationPoint (int index, int numPaths) noexcept;

/** Imports the paths one by one into the target, collecting the refusals. After each path
    the progress (index / n) is reported and the stop request asked; the job list is
    announced at the notification points and, when stopped early, once more at the end so
    that every imported file reaches the table.
    @param shouldStop      asked after every path; may be empty
    @param reportProgress  gets a value from 0 to 1; may be empty
    Thread: any (the import task's own in the program). */
ImportOutcome importPaths (ImportTarget& target, const juce::StringArray& paths, const std::function<bool()>& shouldStop,
                           const std::function<void (double)>& reportProgress);
} // namespace sonorell
