#pragma once

#include "core/Core.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

/** Prints each job of a run once, as the Core hands it over when it ends
    (Core::ChangeListener::jobEnded), in the order the jobs ended; at the end of the run the
    jobs still listed that were not printed can be printed too. A job is never looked for
    in the list, so the cost per job does not grow with the number of jobs listed.

    Keeps no job it printed: a printed job is known by its address while it lives (a job
    that left the list and was deleted can never end again, and a new job at its address is
    another one), and what the summary needs is counted as each job is printed. So a run of
    days keeps only the jobs the Core still lists.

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

    /** The jobs printed so far, and the seconds of audio of their inputs. */
    int getNumPrinted() const noexcept { return numPrinted; }
    double getAudioSeconds() const noexcept { return audioSeconds; }

private:
    bool wasPrinted (const ProcessingJob& job);
    void printOnce (const JobList::JobPtr& job);
    void forgetDeletedJobs();

    Print print;
    std::unordered_map<const ProcessingJob*, std::weak_ptr<ProcessingJob>> printedJobs;
    size_t sizeAfterLastSweep = 0;
    int numPrinted = 0;
    double audioSeconds = 0.0;
};
