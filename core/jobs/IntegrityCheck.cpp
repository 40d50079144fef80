#include "core/jobs/IntegrityCheck.h"

#include "core/Core.h"
#include "engine/naming/ControlCharacters.h"

#include <atomic>

namespace
{
std::atomic<int> currentIntervalMs{IntegrityCheck::intervalMs};
std::atomic<int> currentJobsPerPass{IntegrityCheck::jobsPerPass};
} // namespace

void IntegrityCheck::setIntervalMs (int milliseconds) noexcept
{
    currentIntervalMs = juce::jmax (1, milliseconds);
}

void IntegrityCheck::setJobsPerPass (int count) noexcept
{
    currentJobsPerPass = juce::jmax (1, count);
}

int IntegrityCheck::getIntervalMs() noexcept
{
    return currentIntervalMs;
}

IntegrityCheck::IntegrityCheck (Core& owner)
    : juce::Thread ("IntegrityCheck")
    , core (owner)
{
}

IntegrityCheck::~IntegrityCheck()
{
    signalThreadShouldExit();
    notify();
    // Never killed: a killed thread could leave the job list's lock held.
    waitForThreadToExit (-1);
}

void IntegrityCheck::run()
{
    while (!threadShouldExit())
    {
        // A check that memory runs out for is tried again at the next interval: an exception
        // would end the thread, and with it every later check.
        try
        {
            if (!core.isProcessingActive())
                checkJobs();
        }
        catch (const std::bad_alloc&)
        {
        }

        wait (getIntervalMs());
    }
}

void IntegrityCheck::checkJobs()
{
    auto& jobList = core.getJobList();

    for (const auto& job : jobList.getSharedJobsFrom (nextJobId, (size_t)currentJobsPerPass.load()))
    {
        if (threadShouldExit() || core.isProcessingActive())
        {
            nextJobId = job->getJobId(); // not checked yet
            return;
        }

        if (job->isRunning())
        {
            juce::Logger::writeToLog ("File is locked. " + ControlCharacters::escape (job->getJobName()));
            continue;
        }

        // File-system queries happen outside the list's lock; only the writes are inside.
        const auto check = job->checkInputFiles();
        bool flagsChanged = false;

        {
            const auto listLock = jobList.lock();
            const int id = job->getJobId();

            if (jobList.getJobById (id) != job.get() || job->isRunning() || jobList.isInWork (id) || core.isProcessingActive())
                continue;

            const bool wasPresent = job->isInputPresent();
            const bool wasModified = job->hasStateBit (JobState::inputModified);

            if (!check.changed && !check.modified)
            {
                job->setInputPresent (true);
            }
            else
            {
                job->setInputPresent (wasPresent && !check.changed);

                if (check.modified != wasModified)
                    job->setInputModified (check.modified);
            }

            flagsChanged = job->isInputPresent() != wasPresent || job->hasStateBit (JobState::inputModified) != wasModified;
        }

        if (flagsChanged)
            core.notifyListeners (Core::jobStatesChanged, true);
    }
}
