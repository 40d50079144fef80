#include "core/jobs/JobList.h"

#include <algorithm>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr size_t minVacantToCompact = 64;

constexpr int busyStateBits = JobState::scanning | JobState::normalizing | JobState::writingReport;

bool isEligible (const ProcessingJob& job, bool scanMode)
{
    return job.isInputPresent() && !job.isRunning() && !JobState::isSettled (job.getState(), scanMode);
}

// A job being run (or reported) names its files with the numbers it has.
bool keepsItsNumbers (const ProcessingJob& job)
{
    return job.isRunning() || (job.getState() & busyStateBits) != 0;
}

/** Erases the one entry of the job under the key (the job's other entries stay). */
template <typename MultiMap>
void eraseEntry (MultiMap& map, const juce::String& key, const ProcessingJob* job)
{
    const auto range = map.equal_range (key);

    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == job)
        {
            map.erase (it);
            return;
        }
    }
}

// The rule's name keeps apart the group names that two rules give.
juce::String joinKeyOf (const FileGroupingRule& rule, const juce::String& groupName)
{
    return rule.getName() + "\n" + groupName;
}

bool isFinishedForItsMode (const ProcessingJob& job)
{
    const int state = job.getState();

    if (job.isNormalizeMode())
        return (state & JobState::normalized) != 0;

    return (state & JobState::analyzed) != 0;
}
} // namespace

JobList::~JobList()
{
    // The indexes share the jobs; without them each list below drops the last reference.
    listedById.clear();
    jobsByInputFile.clear();
    indexedInputFiles.clear();
    jobsByJoinKey.clear();
    joinKeys.clear();

    // Last entry first, the removed jobs before the listed ones.
    while (!removedJobs.empty())
        removedJobs.pop_back();

    while (!jobs.empty())
        jobs.pop_back();
}

//==============================================================================
int JobList::addJob (std::unique_ptr<ProcessingJob> job)
{
    if (job == nullptr)
        return -1;

    const Lock guard (mutex);

    if (const int listedId = job->getJobId(); getJobById (listedId) == job.get())
    {
        // Already ours: give up the second ownership without deleting the job.
        job.release();
        return listedId;
    }

    const int id = allocateId();

    // A job appended after the last one in processing order keeps the list in order, so the
    // next search need not check every job again; its own order write is the only one since.
    const auto writesBefore = counters->orderWrites.load();
    const bool staysInOrder = inProcessingOrder && writesBefore == orderWritesSeen && (jobs.empty() || jobs.back()->getOriginalOrder() <= id);

    job->setJobId (id);
    job->setListCounters (counters);
    job->setOriginalOrder (id);
    counters->stateChanges.note (id); // a reader of the journal sees the job come
    job->setImportTime (juce::Time::getCurrentTime().toMilliseconds());
    jobs.push_back (JobPtr (std::move (job)));
    indexJob (jobs.back(), jobs.size() - 1);
    outputNumbering.add (*jobs.back(), keepsItsNumbers);
    inProcessingOrder = staysInOrder && counters->orderWrites.load() == writesBefore + 1;

    if (inProcessingOrder)
        orderWritesSeen = writesBefore + 1;

    return id;
}

void JobList::removeJob (int jobId)
{
    const Lock guard (mutex);
    const auto* listed = getJobById (jobId);

    if (listed == nullptr)
        return;

    // The slot stays empty until enough are: a removal then costs the same however long the
    // list, and the positions after it (and the searches' starts) stay as they are.
    const auto position = positionById[(size_t)jobId];
    jassert (position < jobs.size() && jobs[position].get() == listed);

    unindexJob (*listed);
    outputNumbering.remove (*listed);
    counters->stateChanges.note (jobId); // a reader of the journal sees the job gone
    removedJobs.push_back (std::move (jobs[position]));
    ++numVacant;

    while (!jobs.empty() && jobs.back() == nullptr)
    {
        jobs.pop_back();
        --numVacant;
    }

    // The jobs before a search's start are still settled; it must not point past the end.
    scanSearch.start = std::min (scanSearch.start, jobs.size());
    normaliseSearch.start = std::min (normaliseSearch.start, jobs.size());

    if (numVacant > minVacantToCompact && numVacant * 4 > jobs.size())
        compact();

    purgeRemovedJobs();
}

bool JobList::purgeRemovedJobs()
{
    const Lock guard (mutex);

    while (!removedJobs.empty())
    {
        auto& first = removedJobs.front();

        if (isBeingWorkedOn (*first))
            break;

        releaseId (first->getJobId());
        removedJobs.pop_front();
    }

    return removedJobs.empty();
}

//==============================================================================
ProcessingJob* JobList::getJobById (int jobId) const
{
    return getSharedJobById (jobId).get();
}

JobList::JobPtr JobList::getSharedJobById (int jobId) const
{
    const Lock guard (mutex);

    if (jobId < 0 || (size_t)jobId >= listedById.size())
        return {};

    return listedById[(size_t)jobId];
}

ProcessingJob* JobList::getJobByInputFile (juce::File file) const
{
    const Lock guard (mutex);
    const auto range = jobsByInputFile.equal_range (file.getFullPathName());
    ProcessingJob* onlyCandidate = nullptr;
    int numCandidates = 0;

    for (auto it = range.first; it != range.second; ++it)
    {
        onlyCandidate = it->second;
        ++numCandidates;
    }

    if (numCandidates <= 1)
        return onlyCandidate;

    // Several jobs name the file (possible only through addJob): the first in list order.
    for (auto& job : jobs)
        for (auto it = range.first; it != range.second; ++it)
            if (job != nullptr && it->second == job.get())
                return job.get();

    return nullptr;
}

bool JobList::isInputOfAnotherJob (const juce::String& path, const ProcessingJob& job) const
{
    const Lock guard (mutex);
    const auto range = jobsByInputFile.equal_range (path);
    return std::any_of (range.first, range.second, [&job] (const auto& indexed)
                        { return indexed.second != &job; });
}

void JobList::inputFilesChanged (const ProcessingJob& job)
{
    const Lock guard (mutex);

    if (getJobById (job.getJobId()) != &job)
        return;

    auto* listed = listedById[(size_t)job.getJobId()].get();
    unindexInputFiles (*listed);
    indexInputFiles (*listed);
    unindexForJoining (*listed);
    indexForJoining (*listed);
    outputNumbering.filesChanged (*listed, keepsItsNumbers);
}

ProcessingJob* JobList::findJobToJoin (const juce::File& monoFile, const StreamInfo& fileInfo) const
{
    const Lock guard (mutex);
    const auto path = monoFile.getFullPathName();
    std::vector<ProcessingJob*> candidates;

    for (const auto& rule : joinRules)
    {
        if (!rule.matches (path))
            continue;

        const auto range = jobsByJoinKey.equal_range (joinKeyOf (rule, rule.getGroupFileName (path)));

        for (auto it = range.first; it != range.second; ++it)
            if (!isBeingWorkedOn (*it->second) && it->second->canJoin (monoFile, fileInfo))
                candidates.push_back (it->second);
    }

    if (candidates.size() <= 1)
        return candidates.empty() ? nullptr : candidates.front();

    // Several jobs would take it: the first in list order.
    for (auto& job : jobs)
        if (job != nullptr && std::find (candidates.begin(), candidates.end(), job.get()) != candidates.end())
            return job.get();

    return nullptr;
}

juce::Array<ProcessingJob*> JobList::getJobs() const
{
    const Lock guard (mutex);
    juce::Array<ProcessingJob*> result;
    result.ensureStorageAllocated ((int)(jobs.size() - numVacant));

    for (auto& job : jobs)
        if (job != nullptr)
            result.add (job.get());

    return result;
}

std::vector<JobList::JobPtr> JobList::getSharedJobs() const
{
    const Lock guard (mutex);
    std::vector<JobPtr> result;
    result.reserve (jobs.size() - numVacant);
    std::copy_if (jobs.begin(), jobs.end(), std::back_inserter (result), [] (const JobPtr& job)
                  { return job != nullptr; });
    return result;
}

std::vector<JobList::JobPtr> JobList::getSharedJobsFrom (int& nextId, size_t maxJobs) const
{
    const Lock guard (mutex);
    std::vector<JobPtr> result;
    result.reserve (std::min (maxJobs, jobs.size()));
    auto id = (size_t)std::max (0, nextId);
    // Removed jobs leave their ids empty: the ids looked at are bounded too.
    const auto lastId = std::min (listedById.size(), id + 4 * maxJobs);

    for (; id < lastId && result.size() < maxJobs; ++id)
        if (listedById[id] != nullptr)
            result.push_back (listedById[id]);

    nextId = id < listedById.size() ? (int)id : 0;
    return result;
}

int JobList::getNumJobs() const
{
    const Lock guard (mutex);
    return (int)(jobs.size() - numVacant);
}

//==============================================================================
juce::Array<ProcessingJob*> JobList::getJobsToProcess (bool normaliseMode) const
{
    const Lock guard (mutex);
    juce::Array<ProcessingJob*> result;

    for (auto& job : jobs)
    {
        if (job != nullptr && isToProcess (*job, normaliseMode))
            result.add (job.get());
    }

    return result;
}

bool JobList::isToProcess (const ProcessingJob& job, bool normaliseMode)
{
    const int state = job.getState();
    return state == 0 || (normaliseMode && (state & JobState::analyzed) != 0);
}

ProcessingJob* JobList::getNextJob (bool scanMode, bool watchOnly)
{
    const Lock guard (mutex);
    keepProcessingOrder();

    // Read before any job's state: a job reopened during the search shows in the count
    // at the next call, which then starts from the top.
    auto& search = scanMode ? scanSearch : normaliseSearch;
    const auto reopens = (scanMode ? counters->reopenedForScan : counters->reopenedForNormalise).load();

    if (reopens != search.reopens)
        search = {0, reopens};

    bool leadingSettled = true;

    for (size_t i = std::min (search.start, jobs.size()); i < jobs.size(); ++i)
    {
        auto& job = jobs[i];

        if (job == nullptr)
        {
            if (leadingSettled)
                search.start = i + 1;

            continue;
        }

        if (leadingSettled && JobState::isSettled (job->getState(), scanMode) && !job->isHandedOut())
            search.start = i + 1;
        else
            leadingSettled = false;

        // A job handed out and not yet released (its worker may still be finishing it)
        // is never handed out a second time.
        if (!isEligible (*job, scanMode) || isInWorkLocked (job->getJobId()))
            continue;

        if (watchOnly && !job->isWatchFolderJob())
        {
            releaseFromWork (job->getJobId());
            continue;
        }

        idsInWork.add (job->getJobId());
        job->setHandedOut (true);
        return job.get();
    }

    return nullptr;
}

void JobList::releaseFromWork (int jobId)
{
    const Lock guard (mutex);
    idsInWork.removeFirstMatchingValue (jobId);

    if (auto* job = getJobById (jobId); job != nullptr && !idsInWork.contains (jobId))
        job->setHandedOut (false);
}

bool JobList::isInWork (int jobId) const
{
    const Lock guard (mutex);
    return isInWorkLocked (jobId);
}

int JobList::getNumInWork() const
{
    const Lock guard (mutex);
    return idsInWork.size();
}

//==============================================================================
void JobList::setInputPresent (int jobId, bool present)
{
    const Lock guard (mutex);

    if (auto* job = getJobById (jobId))
    {
        if (job->isInputPresent() != present)
        {
            job->setInputPresent (present);
            job->stampChangeTime();
        }
    }
}

bool JobList::hasPendingWatchFolderJobs() const
{
    return hasPendingJobs (true);
}

bool JobList::hasPendingUserJobs() const
{
    return hasPendingJobs (false);
}

bool JobList::hasWatchFolderJobsInHand() const
{
    const Lock guard (mutex);

    for (auto& job : jobs)
        if (job != nullptr && job->isWatchFolderJob() && (isBeingWorkedOn (*job) || (!isFinishedForItsMode (*job) && !job->hasErrorsOccured() && job->isInputPresent())))
            return true;

    return false;
}

void JobList::resetJobsNotInWork()
{
    const Lock guard (mutex);

    for (auto& job : jobs)
        if (job != nullptr && !isBeingWorkedOn (*job))
            job->reset();
}

void JobList::sortJobs (const JobSorter& sorter)
{
    const Lock guard (mutex);
    compact();
    std::stable_sort (jobs.begin(), jobs.end(), [&sorter] (const JobPtr& a, const JobPtr& b)
                      { return sorter.compareElements (a.get(), b.get()) < 0; });
    notePositions();
    inProcessingOrder = false;
    restartSearches();
}

void JobList::updateOutputNumbering (const OutputNumbering::Context& context)
{
    const Lock guard (mutex);

    outputNumbering.update (context, keepsItsNumbers);
}

//==============================================================================
void JobList::indexJob (const JobPtr& job, size_t position)
{
    const auto id = (size_t)job->getJobId();

    if (id >= listedById.size())
    {
        listedById.resize (id + 1);
        positionById.resize (id + 1);
    }

    listedById[id] = job;
    positionById[id] = position;
    indexInputFiles (*job);
    indexForJoining (*job);
}

void JobList::unindexJob (const ProcessingJob& job)
{
    listedById[(size_t)job.getJobId()] = nullptr;
    unindexInputFiles (job);
    unindexForJoining (job);
}

void JobList::indexForJoining (ProcessingJob& job)
{
    const auto& rule = job.getGroupingRule();

    // A job without a rule takes no file.
    if (rule.getName().isEmpty())
        return;

    if (std::none_of (joinRules.begin(), joinRules.end(), [&rule] (const FileGroupingRule& r)
                      { return r.getName() == rule.getName(); }))
        joinRules.push_back (rule);

    auto key = joinKeyOf (rule, job.getJoinGroupName());
    jobsByJoinKey.emplace (key, &job);
    joinKeys[&job] = std::move (key);
}

void JobList::unindexForJoining (const ProcessingJob& job)
{
    const auto indexed = joinKeys.find (&job);

    if (indexed == joinKeys.end())
        return;

    eraseEntry (jobsByJoinKey, indexed->second, &job);
    joinKeys.erase (indexed);
}

void JobList::indexInputFiles (ProcessingJob& job)
{
    auto inputs = job.getInputFiles();

    for (const auto& path : inputs)
        jobsByInputFile.emplace (path, &job);

    indexedInputFiles[&job] = std::move (inputs);
}

void JobList::unindexInputFiles (const ProcessingJob& job)
{
    const auto indexed = indexedInputFiles.find (&job);

    if (indexed == indexedInputFiles.end())
        return;

    for (const auto& path : indexed->second)
        eraseEntry (jobsByInputFile, path, &job);

    indexedInputFiles.erase (indexed);
}

void JobList::keepProcessingOrder()
{
    // The list's own changes clear the flag; the table writes original orders directly.
    const auto orderWrites = counters->orderWrites.load();

    if (inProcessingOrder && orderWrites == orderWritesSeen)
        return;

    compact();

    if (jobs.size() > 1 && !isInProcessingOrder())
        sortJobs (JobSorter{JobSorter::processingOrder, true});

    inProcessingOrder = true;
    orderWritesSeen = orderWrites;
}

void JobList::compact()
{
    if (numVacant == 0)
        return;

    // A search's start moves down by the empty slots before it.
    const auto liveBefore = [this] (size_t end)
    {
        return (size_t)std::count_if (jobs.begin(), jobs.begin() + (std::ptrdiff_t)std::min (end, jobs.size()), [] (const JobPtr& job)
                                      { return job != nullptr; });
    };

    scanSearch.start = liveBefore (scanSearch.start);
    normaliseSearch.start = liveBefore (normaliseSearch.start);
    jobs.erase (std::remove (jobs.begin(), jobs.end(), nullptr), jobs.end());
    numVacant = 0;
    notePositions();
}

void JobList::notePositions()
{
    for (size_t i = 0; i < jobs.size(); ++i)
        positionById[(size_t)jobs[i]->getJobId()] = i;
}

void JobList::restartSearches()
{
    scanSearch.start = 0;
    normaliseSearch.start = 0;
}

bool JobList::isInProcessingOrder() const
{
    return std::is_sorted (jobs.begin(), jobs.end(), [] (const JobPtr& a, const JobPtr& b)
                           { return a->getOriginalOrder() < b->getOriginalOrder(); });
}

int JobList::allocateId()
{
    // Every id below the hint is in use, so a long list is not searched from 0 each time.
    for (size_t i = lowestFreeIdHint; i < usedIds.size(); ++i)
    {
        if (!usedIds[i])
        {
            usedIds[i] = true;
            lowestFreeIdHint = i + 1;
            return (int)i;
        }
    }

    usedIds.push_back (true);
    lowestFreeIdHint = usedIds.size();
    return (int)usedIds.size() - 1;
}

void JobList::releaseId (int id)
{
    if (id >= 0 && (size_t)id < usedIds.size())
    {
        usedIds[(size_t)id] = false;
        lowestFreeIdHint = std::min (lowestFreeIdHint, (size_t)id);
    }
}

bool JobList::isInWorkLocked (int jobId) const
{
    return idsInWork.contains (jobId);
}

bool JobList::isBeingWorkedOn (const ProcessingJob& job) const
{
    return job.isRunning() || isInWorkLocked (job.getJobId()) || (job.getState() & busyStateBits) != 0;
}

bool JobList::hasPendingJobs (bool watchFolderJobs) const
{
    const Lock guard (mutex);

    for (auto& job : jobs)
        if (job != nullptr && job->isWatchFolderJob() == watchFolderJobs && !isFinishedForItsMode (*job) && !job->hasErrorsOccured() && job->isInputPresent())
            return true;

    return false;
}
