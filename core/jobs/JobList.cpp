#include "core/jobs/JobList.h"

#include <algorithm>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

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
    job->setImportTime (juce::Time::getCurrentTime().toMilliseconds());
    jobs.push_back (JobPtr (std::move (job)));
    indexJob (jobs.back());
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

    const auto found = std::find_if (jobs.begin(), jobs.end(), [listed] (const JobPtr& j)
                                     { return j.get() == listed; });
    jassert (found != jobs.end());

    unindexJob (*listed);
    outputNumbering.remove (*listed);
    counters->stateChanges.note (jobId); // a reader of the journal sees the job gone
    removedJobs.push_back (std::move (*found));
    jobs.erase (found);
    restartSearches();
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
        removedJobs.erase (removedJobs.begin());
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
            if (it->second == job.get())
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
        if (std::find (candidates.begin(), candidates.end(), job.get()) != candidates.end())
            return job.get();

    return nullptr;
}

juce::Array<ProcessingJob*> JobList::getJobs() const
{
    const Lock guard (mutex);
    juce::Array<ProcessingJob*> result;
    result.ensureStorageAllocated ((int)jobs.size());

    for (auto& job : jobs)
        result.add (job.get());

    return result;
}

std::vector<JobList::JobPtr> JobList::getSharedJobs() const
{
    const Lock guard (mutex);
    return jobs;
}

int JobList::getNumJobs() const
{
    const Lock guard (mutex);
    return (int)jobs.size();
}

//==============================================================================
juce::Array<ProcessingJob*> JobList::getJobsToProcess (bool normaliseMode) const
{
    const Lock guard (mutex);
    juce::Array<ProcessingJob*> result;

    for (auto& job : jobs)
    {
        const int state = job->getState();

        if (state == 0 || (normaliseMode && (state & JobState::analyzed) != 0))
            result.add (job.get());
    }

    return result;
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

void JobList::resetJobsNotInWork()
{
    const Lock guard (mutex);

    for (auto& job : jobs)
        if (!isBeingWorkedOn (*job))
            job->reset();
}

void JobList::sortJobs (const JobSorter& sorter)
{
    const Lock guard (mutex);
    std::stable_sort (jobs.begin(), jobs.end(), [&sorter] (const JobPtr& a, const JobPtr& b)
                      { return sorter.compareElements (a.get(), b.get()) < 0; });
    inProcessingOrder = false;
    restartSearches();
}

void JobList::updateOutputNumbering (const OutputNumbering::Context& context)
{
    const Lock guard (mutex);

    outputNumbering.update (context, keepsItsNumbers);
}

//==============================================================================
void JobList::indexJob (const JobPtr& job)
{
    const auto id = (size_t)job->getJobId();

    if (id >= listedById.size())
        listedById.resize (id + 1);

    listedById[id] = job;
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

    if (jobs.size() > 1 && !isInProcessingOrder())
        sortJobs (JobSorter{JobSorter::processingOrder, true});

    inProcessingOrder = true;
    orderWritesSeen = orderWrites;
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
        if (job->isWatchFolderJob() == watchFolderJobs && !isFinishedForItsMode (*job) && !job->hasErrorsOccured() && job->isInputPresent())
            return true;

    return false;
}
