#include "bench/sonorell-bench/FinishedJobPrinter.h"

#include <iterator>

FinishedJobPrinter::FinishedJobPrinter (Print printJob)
    : print (std::move (printJob))
{
}

void FinishedJobPrinter::jobEnded (const JobList::JobPtr& job)
{
    // A job whose work was stopped (at the end of a watch run, by a signal) has no result:
    // its input stays for the next run, and it has no line.
    if (job != nullptr && (job->isProcessed() || job->hasErrorsOccured()))
        printOnce (job);
}

void FinishedJobPrinter::printListed (const std::vector<JobList::JobPtr>& jobs, const Select& select)
{
    for (const auto& job : jobs)
        if (job != nullptr && !wasPrinted (*job) && select (*job))
            printOnce (job);
}

bool FinishedJobPrinter::wasPrinted (const ProcessingJob& job)
{
    const auto found = printedJobs.find (&job);

    if (found == printedJobs.end())
        return false;

    // The job printed at this address was deleted: this one is another.
    if (found->second.expired())
    {
        printedJobs.erase (found);
        return false;
    }

    return true;
}

void FinishedJobPrinter::printOnce (const JobList::JobPtr& job)
{
    if (job == nullptr || wasPrinted (*job))
        return;

    // Room first: memory that runs out leaves the job unprinted and unnoted, never noted
    // as printed without its line.
    if (printedJobs.size() >= 2 * sizeAfterLastSweep + 1024)
        forgetDeletedJobs();

    printedJobs.reserve (printedJobs.size() + 1);
    print (*job);
    printedJobs.emplace (job.get(), job);
    ++numPrinted;
    audioSeconds += job->getDurationInSeconds();
}

void FinishedJobPrinter::forgetDeletedJobs()
{
    // Once the entries have doubled since the last time: a constant cost per job printed.
    for (auto it = printedJobs.begin(); it != printedJobs.end();)
        it = it->second.expired() ? printedJobs.erase (it) : std::next (it);

    sizeAfterLastSweep = printedJobs.size();
}
