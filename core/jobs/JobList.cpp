#include "core/jobs/JobList.h"

#include <algorithm>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int busyStateBits = JobState::scanning | JobState::normalizing | JobState::writingReport;

bool isEligible (const ProcessingJob& job, bool scanMode)
{
    if (!job.isInputPresent() || job.isRunning())
        return false;

    const int state = job.getState();

    return state == 0 || (state & JobState::inputModified) != 0 || (!scanMode && (state & JobState::analyzed) != 0 && (state & JobState::normalized) == 0);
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

    for (auto& listed : jobs)
    {
        if (listed.get() == job.get())
        {
            // Already ours: give up the second ownership without deleting the job.
            job.release();
            return listed->getJobId();
        }
    }

    const int id = allocateId();
    job->setJobId (id);
    job->setOriginalOrder (id);
    job->setImportTime (juce::Time::getCurrentTime().toMilliseconds());
    jobs.push_back (JobPtr (std::move (job)));
    return id;
}

void JobList::removeJob (int jobId)
{
    const Lock guard (mutex);

    const auto found = std::find_if (jobs.begin(), jobs.end(), [jobId] (const JobPtr& j)
                                     { return j->getJobId() == jobId; });

    if (found == jobs.end())
        return;

    removedJobs.push_back (std::move (*found));
    jobs.erase (found);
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

    for (auto& job : jobs)
        if (job->getJobId() == jobId)
            return job;

    return {};
}

ProcessingJob* JobList::getJobByInputFile (juce::File file) const
{
    const Lock guard (mutex);

    for (auto& job : jobs)
        if (job->getLocations().containsInputFile (file))
            return job.get();

    return nullptr;
}

ProcessingJob* JobList::findJobToJoin (const juce::File& monoFile, const StreamInfo& fileInfo) const
{
    const Lock guard (mutex);

    for (auto& job : jobs)
        if (!isBeingWorkedOn (*job) && job->canJoin (monoFile, fileInfo))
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

    if (jobs.size() > 1)
        sortJobs (JobSorter{JobSorter::processingOrder, true});

    for (auto& job : jobs)
    {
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
        return job.get();
    }

    return nullptr;
}

void JobList::releaseFromWork (int jobId)
{
    const Lock guard (mutex);
    idsInWork.removeFirstMatchingValue (jobId);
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
}

//==============================================================================
int JobList::allocateId()
{
    for (size_t i = 0; i < usedIds.size(); ++i)
    {
        if (!usedIds[i])
        {
            usedIds[i] = true;
            return (int)i;
        }
    }

    usedIds.push_back (true);
    return (int)usedIds.size() - 1;
}

void JobList::releaseId (int id)
{
    if (id >= 0 && (size_t)id < usedIds.size())
        usedIds[(size_t)id] = false;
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
