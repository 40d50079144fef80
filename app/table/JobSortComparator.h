#pragma once

#include "core/jobs/JobSorter.h"

#include <juce_core/juce_core.h>

#include <vector>

class Core;
class ProcessingJob;

/** Sorts the job table's rows by one key of the sort section, reading each row's key once.

    Before sorting it takes a snapshot of every row's key (time added, duration, name,
    status bits or processing order) and sorts the snapshot with the job core's rules
    (JobSorter), so a worker that changes a job's state during the sort cannot make one
    comparison answer differently from another. Rows whose jobs have left the job list sort
    last and keep their order among themselves; rows with equal keys keep their order too.

    Thread: message thread (it reads the jobs' atomics and copies, which workers may change
    at the same time). */
class JobSortComparator
{
public:
    /** The key of one row, taken once. */
    struct Key
    {
        bool hasJob = false;
        juce::int64 number = 0; ///< import time, state bits or processing order
        double duration = 0.0;
        juce::String name;
    };

    JobSortComparator (const Core& core, JobSorter sorter);

    /** The row's key as it stands now; without a job, a key that sorts last. */
    Key makeKey (const ProcessingJob* job) const;

    /** Whether a sorts before b: by the sorter's column and direction, rows without a job
        last. A strict weak ordering; key 0 and unknown keys order nothing. */
    bool isBefore (const Key& a, const Key& b) const;

    /** The order of the rows of the given job ids: the positions in jobIds, sorted (stable:
        ties keep their order). Each id is looked up once in the Core's list (constant time,
        no job's lock); ids without a job go to the end. An order that already holds costs
        one pass. */
    std::vector<size_t> sortedOrder (const std::vector<int>& jobIds) const;

    /** The same for keys already taken (makeKey): the positions in keys, sorted, stable. */
    std::vector<size_t> sortedOrder (const std::vector<Key>& keys) const;

private:
    int compareKeys (const Key& a, const Key& b) const;

    const Core& core;
    JobSorter sorter;
};
