// The table model's row actions: the row popup menu, the per-file report and the summary.

#include "app/table/TableModel.h"

#include "toolkit/components/Dialog.h"

namespace
{
enum RevealItem
{
    revealInput = 1,
    revealOutput = 2
};

void showMenuAtMouse (juce::PopupMenu menu, std::function<void (int)> done)
{
    menu.showMenuAsync (juce::PopupMenu::Options(), std::move (done));
}

void showErrorDialog (const juce::String& title, const juce::String& text)
{
    quorix::showMessageDialog (title, text, quorix::DialogKinds::error, nullptr, nullptr);
}
} // namespace

juce::int64 TableModel::getRowChangeStamp (int row) const
{
    auto* job = getJobOfRow (row);
    return job != nullptr ? job->getChangeTime() : 0;
}

void TableModel::setMenuPresenter (MenuPresenter presenter)
{
    menuPresenter = std::move (presenter);
}

void TableModel::setErrorPresenter (ErrorPresenter presenter)
{
    errorPresenter = std::move (presenter);
}

void TableModel::rightMouseButtonUpOnRow (const juce::MouseEvent&, int row)
{
    auto* job = getJobOfRow (row);

    if (job == nullptr)
        return;

    juce::PopupMenu menu;
    menu.addItem (revealInput, "Reveal input path");
    menu.addItem (revealOutput, "Reveal output path");

    // The folders as stored now; a later change of the job does not change them. For a
    // split-mono group the "*" is in the file name, so the folders are real ones.
    const auto locations = job->getLocations();
    const auto inputFolder = locations.getInputFolder();
    const auto outputFolder = locations.getOutputFolder();

    juce::WeakReference<TableModel> self (this);
    auto reveal = [self, inputFolder, outputFolder] (int result)
    {
        if (self == nullptr || (result != revealInput && result != revealOutput))
            return;

        self->folderOpener->openFolder (result == revealInput ? inputFolder : outputFolder);
    };

    if (menuPresenter)
        menuPresenter (menu, std::move (reveal));
    else
        showMenuAtMouse (menu, std::move (reveal));
}

juce::Rectangle<int> TableModel::getReportIconArea (int cellWidth, int cellHeight) const
{
    const auto size = artwork.greyReportIconImages->getHalfSizeBounds().toNearestInt();
    const int w = size.getWidth();
    const int h = size.getHeight();
    const int x0 = (juce::jmin (juce::jmax (cellWidth - 8, 0), w) - w) / 2 + 4;
    const int y0 = (juce::jmax (cellHeight - 8, 0) - h) / 2 + 4;
    return {x0, y0, w, h};
}

bool TableModel::isOverReportIcon (int row, int columnId, int cellWidth, int cellHeight, int x, int y) const
{
    if (columnId != 1 && columnId != 2)
        return false;

    auto* job = getJobOfRow (row);

    if (job == nullptr || !job->isProcessed())
        return false;

    return getReportIconArea (cellWidth, cellHeight).contains (x, y);
}

void TableModel::openFileReport (int row, bool normalise)
{
    const int jobId = getJobIdOfRow (row);

    if (jobId >= 0)
        core->addFileReportTask (jobId, normalise);
}

void TableModel::createSummaryReport (bool normalise)
{
    const bool all = getNumSelectedRows() == 0;
    const int wantedBit = normalise ? JobState::normalized : JobState::analyzed;
    juce::Array<int> ids;

    for (int row = 0; row < getNumRows(); ++row)
    {
        if (!all && !isRowSelected (row))
            continue;

        if (auto* job = getJobOfRow (row); job != nullptr && job->hasStateBit (wantedBit))
            ids.add (getJobIdOfRow (row));
    }

    // The report writer's "inputSide" is the scan summary.
    const auto result = core->getReportManager().createSummaryReport (ids, !normalise);

    if (ReportResults::isError (result))
    {
        // The writer answers with an empty text when no id names a job: say so in words.
        auto text = ReportResults::getErrorText (result);

        if (text.isEmpty())
            text = "None of these files has been processed yet.";

        if (errorPresenter)
            errorPresenter ("Create summary report", text);
        else
            showErrorDialog ("Create summary report", text);
        return;
    }

    summaryOpener->openDocument (ReportResults::getFile (result));
}
