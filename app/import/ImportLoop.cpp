#include "app/import/ImportLoop.h"

namespace sonorell
{
int getImportNotificationStep (int numPaths) noexcept
{
    return numPaths <= 500 ? numPaths : numPaths / 2;
}

bool isImportNotificationPoint (int index, int numPaths) noexcept
{
    const int step = getImportNotificationStep (numPaths);
    return index == numPaths - 1 || (step > 0 && step - (index % step) == 1);
}

ImportOutcome importPaths (ImportTarget& target, const juce::StringArray& paths, const std::function<bool()>& shouldStop,
                           const std::function<void (double)>& reportProgress)
{
    ImportOutcome outcome;
    const int n = paths.size();

    for (int i = 0; i < n; ++i)
    {
        const auto error = target.importFile (juce::File (paths[i]));
        outcome.numPathsDone = i + 1;

        if (reportProgress)
            reportProgress ((double)i / (double)n);

        if (error.isError())
            outcome.errors.add (error);

        if (shouldStop && shouldStop() && i < n - 1)
        {
            outcome.cancelled = true;
            break;
        }

        if (isImportNotificationPoint (i, n))
            target.jobListChanged();
    }

    // A cancelled run still announces the paths it took since the last notice.
    if (outcome.cancelled)
        target.jobListChanged();

    return outcome;
}
} // namespace sonorell
