#pragma once

class ProcessingJob;

/** Orders jobs by one column of the main window's sort list, ascending or descending.
    A small value record; thread: any (it reads the jobs' atomics and constant fields).

    Columns: 1 "Added to list" (import time), 2 "Duration" (seconds, double), 3 "Name"
    (job name, case-sensitive by code point), 4 "Processing Status" (state bits as an int),
    5 "Processing Order" (originalOrder); any other column reports every pair as equal. */
struct JobSorter
{
    enum Column : int
    {
        unsorted = 0,
        addedToList = 1,
        duration = 2,
        name = 3,
        processingStatus = 4,
        processingOrder = 5
    };

    int column = unsorted;
    bool forwards = true; ///< true = ascending

    /** @returns negative when first comes before second, 0 when they are equivalent,
        positive when first comes after second. Null jobs are never passed. */
    int compareElements (const ProcessingJob* first, const ProcessingJob* second) const;
};
