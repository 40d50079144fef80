#pragma once

#include "core/Core.h"

#include <functional>
#include <unordered_set>
#include <vector>

/** Prints each job of a run once, as the Core hands it over when it ends
    (Core::ChangeListener::jobEnded), in the order the jobs ended; at the end of the run the
    jobs still listed that were not printed can be printed too. A job is never looked for
    in the list, so the cost per job does not grow with the number of jobs listed.

    Keeps every printed job alive (getPrinted), so that a job that left the list is never
    taken for another one at the same address.

    Thread: the message thread. */
class FinishedJobPrinter : public Core::ChangeListener
{
public:
    using Print = std::function<void (const ProcessingJob&)>;
    using Select = std::function<bool (const ProcessingJob&)>;

    /** @param printJob  writes one job's line; called once per job printed. */
    explicit FinishedJobPrinter (Print printJob);

    void coreChanged (int) override {}

    /** Prints the job unless it was printed before (a job that ran again) or its work was
        stopped before it had a result (neither processed nor failed). A null job is ignored. */
    void jobEnded (const JobList::JobPtr& job) override;

    /** Prints, in list order, every job of jobs not printed yet for which select is true. */
    void printListed (const std::vector<JobList::JobPtr>& jobs, const Select& select);

    /** The jobs printed, in the order printed. */
    const std::vector<JobList::JobPtr>& getPrinted() const noexcept { return printed; }

private:
    void printOnce (const JobList::JobPtr& job);

    Print print;
    std::vector<JobList::JobPtr> printed;
    std::unordered_set<const ProcessingJob*> printedJobs;
};
