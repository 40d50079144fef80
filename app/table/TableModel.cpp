#include "app/table/TableModel.h"

#include "app/table/JobSortComparator.h"
#include "app/table/RowTexts.h"
#include "toolkit/values/RemoteValue.h"

#include <algorithm>
#include <unordered_map>

namespace
{
// Existing settings files hold the column mask under "numSelectedRows" and the filter under
// "columnsVisibility"; the keys stay as they are so that those files keep working.
const char* const propertyKeys[TableModel::numProperties] = {
    "showInputValues", "showFullScaleValues", "absoluteScaleUnit", "relativeScaleUnit",
    "tableSortState", "tableSortOrder", "numRowsHasChanged", "tableSortHasChanged",
    "tableShouldUpdateOnce", "numSelectedRows", "columnsVisibility", "filterRule"};

constexpr int allColumnsVisible = 0x7fffffff;
constexpr int normalizeStatusColumn = 2;

/** The rows' order by the sorter, reading every row's job. */
std::vector<size_t> orderOfRows (const Core& core, const std::vector<std::unique_ptr<TableModel::RowInfo>>& rows,
                                 JobSorter sorter)
{
    std::vector<int> ids;
    ids.reserve (rows.size());

    for (const auto& row : rows)
        ids.push_back (row->jobId);

    return JobSortComparator (core, sorter).sortedOrder (ids);
}

/** Puts the items in the order: item i of the result is the item at order[i]. */
template <typename Item>
void applyOrder (std::vector<Item>& items, const std::vector<size_t>& order)
{
    std::vector<Item> ordered;
    ordered.reserve (items.size());

    for (size_t index : order)
        ordered.push_back (std::move (items[index]));

    items = std::move (ordered);
}
} // namespace

juce::Identifier TableModel::getPropertyKey (int property)
{
    if (property < 0 || property >= numProperties)
        return {};

    return propertyKeys[property];
}

//==============================================================================
TableModel::RowInfo::RowInfo (int jobIdToUse, Core& coreToUse)
    : jobId (jobIdToUse)
    , core (&coreToUse)
{
    if (auto* job = core->getJobById (jobId))
        seenChangeStamp = job->getChangeTime();
}

TableModel::RowInfo::RowInfo (const ProcessingJob& job, Core& coreToUse)
    : jobId (job.getJobId())
    , core (&coreToUse)
    , seenChangeStamp (job.getChangeTime())
{
}

bool TableModel::RowInfo::isUpToDate() const
{
    auto* job = core->getJobById (jobId);
    return job != nullptr && job->getChangeTime() == seenChangeStamp;
}

//==============================================================================
TableModel::TableModel (Core& coreToUse)
    : InternalStateModul ("TableModel")
    , core (&coreToUse)
    , timeEstimate (std::make_unique<quorix::RemoteValue<float, Core>> (core, &Core::getEstimatedProcessingSeconds),
                    std::make_unique<quorix::RemoteValue<float, Core>> (core, &Core::getElapsedProcessingSeconds))
{
    setClock (nullptr);
    core->addListener (this);

    setProperty (tableSortState, 1, true);
    setProperty (tableSortOrder, true, true);
    setProperty (numRowsHasChanged, false, true);
    setProperty (tableSortHasChanged, false, true);
    setProperty (tableShouldUpdateOnce, true, true);
    setProperty (visibleColumnsMask, allColumnsVisible, true);
    setProperty (showFullScaleValues, true, true);
    setProperty (filterText, juce::String(), true);
    sendChangeMessage();
}

TableModel::~TableModel()
{
    stopTimer();
    core->removeListener (this);
}

//==============================================================================
void TableModel::coreChanged (int code)
{
    footerSummaryStale = true;

    switch (code)
    {
        case Core::processingStarted:
            writeProcessingOrder();
            break;

        case Core::processingStateChanged:
            takeProfileUnits();
            setBoolProperty (tableShouldUpdateOnce, true, true);
            setColumnVisible (normalizeStatusColumn, core->isProcessingWithNormalizing());
            sendChangeMessage();
            break;

        case Core::jobListChanged:
            footerCountsValid = false;
            rebuildRows();
            break;

        case Core::jobStatesChanged:
            resortAfterStateChange();

            // During a batch the view repaints rows from their change stamps instead.
            if (!core->isProcessingActive())
                setBoolProperty (tableShouldUpdateOnce, true, true);
            break;

        default:
            break;
    }
}

void TableModel::setClock (Clock clockToUse)
{
    clock = clockToUse != nullptr ? std::move (clockToUse) : Clock (&juce::Time::getMillisecondCounterHiRes);
}

bool TableModel::isWithinBatchSortInterval() const
{
    return core->isProcessingActive() && hasSorted && clock() - lastSortMs < batchSortWaitMs;
}

void TableModel::resortAfterStateChange()
{
    if (getTableSortState() != JobSorter::processingStatus)
        return;

    // While every core works, states change many times a second; sorting thousands of rows
    // at each change would keep the message thread from answering the user.
    if (isWithinBatchSortInterval())
    {
        sortPending = true;

        if (!isTimerRunning())
            startTimer (pendingSortTickMs);

        return;
    }

    sortRows (JobSorter::processingStatus, getBoolProperty (tableSortOrder), true, true);
}

void TableModel::timerCallback()
{
    if (!sortPending)
    {
        stopTimer();
        return;
    }

    if (isWithinBatchSortInterval())
        return;

    stopTimer();
    sortPending = false;
    const auto [key, ascending] = getSortSettings();

    if (key == JobSorter::processingStatus)
        sortRows (key, ascending, true, true);
}

void TableModel::writeProcessingOrder()
{
    auto& jobList = core->getJobList();
    std::vector<int> ids;
    ids.reserve (rows.size());

    for (const auto& row : rows)
        ids.push_back (row->jobId);

    // Batches often start again on an unchanged table: then every order written last time
    // still stands, and the thousands of jobs need not be touched.
    if (ids == writtenOrderIds && jobList.getOrderWriteCount() == orderWriteCountAfterWrite)
        return;

    for (size_t i = 0; i < ids.size(); ++i)
        if (auto* job = core->getJobById (ids[i]); job != nullptr && job->getOriginalOrder() != (int)i)
            job->setOriginalOrder ((int)i);

    writtenOrderIds = std::move (ids);
    orderWriteCountAfterWrite = jobList.getOrderWriteCount();
}

std::vector<size_t> TableModel::statusOrder (bool ascending)
{
    const JobSortComparator comparator (*core, JobSorter{JobSorter::processingStatus, ascending});
    std::vector<int> changedIds;

    if (statusKeysValid && statusKeys.size() == rows.size() && core->getStateChangeJournal().collectSince (stateJournalCursor, changedIds))
        refreshStatusKeys (comparator, std::move (changedIds));
    else
        readEveryStatusKey (comparator);

    return comparator.sortedOrder (statusKeys);
}

void TableModel::readEveryStatusKey (const JobSortComparator& comparator)
{
    // Taken first: a change while the jobs are read is read again next time.
    stateJournalCursor = core->getStateChangeJournal().getPosition();
    statusKeyIds.clear();
    statusKeys.clear();
    statusKeyIds.reserve (rows.size());
    statusKeys.reserve (rows.size());

    for (const auto& row : rows)
    {
        statusKeyIds.push_back (row->jobId);
        statusKeys.push_back (comparator.makeKey (core->getJobById (row->jobId)));
    }

    statusKeysValid = true;
}

void TableModel::refreshStatusKeys (const JobSortComparator& comparator, std::vector<int> changedIds)
{
    if (changedIds.empty())
        return;

    std::sort (changedIds.begin(), changedIds.end());

    for (size_t i = 0; i < statusKeyIds.size(); ++i)
        if (std::binary_search (changedIds.begin(), changedIds.end(), statusKeyIds[i]))
            statusKeys[i] = comparator.makeKey (core->getJobById (statusKeyIds[i]));
}

void TableModel::takeProfileUnits()
{
    auto* profile = core->getDSPSettings().getCurrentProfile();
    auto* integrated = profile != nullptr ? profile->getValue ("Integrated Loudness") : nullptr;

    if (integrated == nullptr)
        return;

    setStringProperty (absoluteScaleUnit, integrated->getValue().unit, true);
    setStringProperty (relativeScaleUnit, integrated->getTolerance().unit, true);
}

bool TableModel::passesFilter (const ProcessingJob* job, const juce::String& filter) const
{
    if (filter.isEmpty())
        return true;

    return job != nullptr && RowTexts::fileNameOfPath (job->getInputFileName (true)).contains (filter);
}

void TableModel::rebuildRows()
{
    const auto [key, ascending] = getSortSettings();
    const auto jobs = core->getJobs();
    const auto filter = getFilterText();

    // Old records by job id: one lookup per job instead of a search through the list.
    std::unordered_map<int, std::unique_ptr<RowInfo>> oldRows;
    oldRows.reserve (rows.size());
    const size_t numOldRows = rows.size();

    for (auto& row : rows)
        oldRows[row->jobId] = std::move (row);

    rows.clear();
    rows.reserve ((size_t)jobs.size());
    statusKeysValid = false;
    bool changed = (size_t)jobs.size() != numOldRows;
    bool refreshed = false;

    for (auto* job : jobs)
    {
        const int id = job->getJobId();
        std::unique_ptr<RowInfo> record;
        const auto found = oldRows.find (id);

        if (found != oldRows.end())
        {
            record = std::move (found->second);
            oldRows.erase (found);

            const auto stamp = job->getChangeTime();

            if (record->seenChangeStamp != stamp)
            {
                record->seenChangeStamp = stamp;
                refreshed = true;
            }
        }
        else
        {
            record = std::make_unique<RowInfo> (*job, *core);
            changed = true;
        }

        // A record the filter keeps out is deleted with its selection and details state.
        if (passesFilter (job, filter))
            rows.push_back (std::move (record));
    }

    numSelectedRows = (int)std::count_if (rows.begin(), rows.end(), [] (const auto& row)
                                          { return row->selected; });

    // The list's order would otherwise stand while the sort section names another key.
    sortRows (key, ascending, true, false);

    if (changed || refreshed)
        setBoolProperty (numRowsHasChanged, true, true);
    else
        setBoolProperty (tableShouldUpdateOnce, true, true);
}

//==============================================================================
void TableModel::restoreState (const juce::XmlElement& element)
{
    properties.setFromXmlAttributes (element);
    sendChangeMessage();
}

void TableModel::storeState (juce::XmlElement& element)
{
    auto stored = properties;

    for (int transient : {numRowsHasChanged, tableSortHasChanged, tableShouldUpdateOnce})
        stored.remove (getPropertyKey (transient));

    stored.copyToXmlAttributes (element);
}

//==============================================================================
bool TableModel::getBoolProperty (int property) const
{
    const auto* value = properties.getVarPointer (getPropertyKey (property));
    return value != nullptr && static_cast<bool> (*value);
}

int TableModel::getIntProperty (int property) const
{
    const auto* value = properties.getVarPointer (getPropertyKey (property));
    return value != nullptr ? static_cast<int> (*value) : 0;
}

juce::String TableModel::getStringProperty (int property) const
{
    const auto* value = properties.getVarPointer (getPropertyKey (property));
    return value != nullptr ? value->toString() : juce::String();
}

void TableModel::setProperty (int property, const juce::var& value, bool notify)
{
    const auto key = getPropertyKey (property);

    if (key.isNull())
        return;

    properties.set (key, value);

    if (notify)
        sendChangeMessage();
}

void TableModel::setBoolProperty (int property, bool value, bool notify)
{
    if (property == showInputValues || property == showFullScaleValues)
        setProperty (tableShouldUpdateOnce, true, false);

    setProperty (property, value, notify);
}

void TableModel::setStringProperty (int property, const juce::String& value, bool notify)
{
    setProperty (property, value, notify);
}

void TableModel::setTableSortState (int key, bool notify)
{
    setProperty (tableSortState, key, notify);
}

std::pair<int, bool> TableModel::getSortSettings() const
{
    return {getIntProperty (tableSortState), getBoolProperty (tableSortOrder)};
}

void TableModel::setVisibleColumnsMask (int mask)
{
    setProperty (visibleColumnsMask, mask, true);
}

bool TableModel::isColumnVisible (int columnId) const
{
    return columnId >= 0 && columnId < 32 && (getIntProperty (visibleColumnsMask) & (1 << columnId)) != 0;
}

void TableModel::setColumnVisible (int columnId, bool visible)
{
    if (columnId < 0 || columnId >= 32 || isColumnVisible (columnId) == visible)
        return;

    const int mask = getIntProperty (visibleColumnsMask);
    setVisibleColumnsMask (visible ? (mask | (1 << columnId)) : (mask & ~(1 << columnId)));
}

void TableModel::setFilterText (const juce::String& text)
{
    setProperty (filterText, text, true);

    const auto [key, ascending] = getSortSettings();
    sortRows (key, ascending, key == JobSorter::processingStatus, true);

    if (!core->isProcessingActive())
        setBoolProperty (tableShouldUpdateOnce, true, true);
}

bool TableModel::consumeRowsChanged()
{
    const bool rowsChanged = getBoolProperty (numRowsHasChanged);
    setProperty (numRowsHasChanged, false, false);
    return rowsChanged;
}

bool TableModel::consumeUpdateOnce()
{
    if (!getBoolProperty (tableShouldUpdateOnce))
        return false;

    setProperty (tableShouldUpdateOnce, false, true);
    return true;
}

//==============================================================================
TableModel::RowInfo* TableModel::getRow (int row) const
{
    return juce::isPositiveAndBelow (row, getNumRows()) ? rows[(size_t)row].get() : nullptr;
}

ProcessingJob* TableModel::getJobOfRow (int row) const
{
    auto* record = getRow (row);
    return record != nullptr ? core->getJobById (record->jobId) : nullptr;
}

int TableModel::getJobIdOfRow (int row) const
{
    auto* record = getRow (row);
    return record != nullptr ? record->jobId : -1;
}

bool TableModel::isRowSelected (int row) const
{
    auto* record = getRow (row);
    return record != nullptr && record->selected;
}

int TableModel::getNumSelectedRows() const
{
    return numSelectedRows;
}

void TableModel::setRowSelected (int row, bool selected)
{
    if (auto* record = getRow (row))
    {
        const bool wasSelected = record->selected;
        record->selected = selected && isRowSelectable (row);
        numSelectedRows += (record->selected ? 1 : 0) - (wasSelected ? 1 : 0);
    }
}

bool TableModel::isRowSelectable (int row) const
{
    auto* job = getJobOfRow (row);
    return job != nullptr && !job->isWatchFolderJob();
}

bool TableModel::isRowDetailsShown (int row) const
{
    auto* record = getRow (row);
    return record != nullptr && record->detailsShown;
}

void TableModel::setRowDetailsShown (int row, bool shown)
{
    if (auto* record = getRow (row))
        record->detailsShown = shown;
}

int TableModel::getRowDetailsHeight (int row) const
{
    return getDetailsHeightOfJob (getJobOfRow (row));
}

std::vector<int> TableModel::getRowDetailsHeights() const
{
    const auto jobs = core->getJobs();
    std::unordered_map<int, const ProcessingJob*> jobsById;
    jobsById.reserve ((size_t)jobs.size());

    for (auto* job : jobs)
        jobsById.emplace (job->getJobId(), job);

    std::vector<int> heights;
    heights.reserve (rows.size());

    for (auto& row : rows)
    {
        const auto found = jobsById.find (row->jobId);
        heights.push_back (getDetailsHeightOfJob (found != jobsById.end() ? found->second : nullptr));
    }

    return heights;
}

int TableModel::getDetailsHeightOfJob (const ProcessingJob* job) const
{
    if (job == nullptr)
        return 0;

    const int channels = job->getStreamInfo().getNumChannels();

    if (channels <= 1)
        return 32;

    const int badgeHeight = (int)artwork.channelBadgeImages->getHalfSizeBounds().getHeight();
    return (badgeHeight + 5) * channels + 8;
}

bool TableModel::isJobChangedSince (int row, juce::int64 ms) const
{
    auto* job = getJobOfRow (row);
    return job != nullptr && job->getChangeTime() >= ms;
}

void TableModel::moveRow (int from, int to)
{
    if (from == to || !juce::isPositiveAndBelow (from, getNumRows()))
        return;

    if (!juce::isPositiveAndBelow (to, getNumRows()))
        to = getNumRows() - 1;

    statusKeysValid = false;
    auto record = std::move (rows[(size_t)from]);
    rows.erase (rows.begin() + from);
    rows.insert (rows.begin() + to, std::move (record));

    const bool ascending = getBoolProperty (tableSortOrder);
    setProperty (tableSortState, (int)JobSorter::unsorted, false);
    setProperty (tableSortOrder, ascending, false);
}

void TableModel::sortRows (int key, bool ascending, bool force, bool notify)
{
    const auto [storedKey, storedAscending] = getSortSettings();

    if (!force && key == storedKey && ascending == storedAscending)
        return;

    setProperty (tableSortState, key, false);
    setProperty (tableSortOrder, ascending, false);

    // Any sort, or the manual order, takes the place of one still pending.
    sortPending = false;
    const bool byStatus = key == JobSorter::processingStatus;

    if (!byStatus)
        statusKeysValid = false;

    if (key == JobSorter::unsorted)
        return;

    lastSortMs = clock();
    hasSorted = true;

    if (rows.size() >= 2)
    {
        const auto order = byStatus ? statusOrder (ascending) : orderOfRows (*core, rows, JobSorter{key, ascending});

        if (!std::is_sorted (order.begin(), order.end()))
        {
            applyOrder (rows, order);

            if (byStatus)
            {
                applyOrder (statusKeyIds, order);
                applyOrder (statusKeys, order);
            }
        }
    }

    // A long list takes long to sort: a batch's sorts then come further apart, so that they
    // take the same small share of the message thread however many rows there are.
    batchSortWaitMs = juce::jmax (batchSortIntervalMs, sortTimeToWaitRatio * (clock() - lastSortMs));

    setProperty (tableShouldUpdateOnce, true, notify);
}
