#include "bench/sonorell-bench/FinishedJobPrinter.h"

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
        if (job != nullptr && printedJobs.count (job.get()) == 0 && select (*job))
            printOnce (job);
}

void FinishedJobPrinter::printOnce (const JobList::JobPtr& job)
{
    if (job == nullptr || printedJobs.count (job.get()) != 0)
        return;

    // Room first: memory that runs out leaves the job unprinted and unnoted, never noted
    // as printed without its line.
    if (printed.size() == printed.capacity())
        printed.reserve (2 * printed.size() + 64);

    printedJobs.reserve (printedJobs.size() + 1);
    print (*job);
    printed.push_back (job);
    printedJobs.insert (job.get());
}
