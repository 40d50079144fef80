#include "app/table/JobSortComparator.h"

#include "core/Core.h"

#include <algorithm>

namespace
{
template <typename Value>
int compareValues (const Value& a, const Value& b)
{
    if (a == b)
        return 0;

    return a > b ? 1 : -1;
}
} // namespace

JobSortComparator::JobSortComparator (const Core& coreToUse, JobSorter sorterToUse)
    : core (coreToUse)
    , sorter (sorterToUse)
{
}

JobSortComparator::Key JobSortComparator::makeKey (const ProcessingJob* job) const
{
    Key key;

    if (job == nullptr)
        return key;

    key.hasJob = true;

    switch (sorter.column)
    {
        case JobSorter::addedToList:
            key.number = job->getImportTime();
            break;
        case JobSorter::duration:
            key.duration = job->getDurationInSeconds();
            break;
        case JobSorter::name:
            key.name = job->getJobName();
            break;
        case JobSorter::processingStatus:
            key.number = job->getState();
            break;
        case JobSorter::processingOrder:
            key.number = job->getOriginalOrder();
            break;
        default:
            break;
    }

    return key;
}

int JobSortComparator::compareKeys (const Key& a, const Key& b) const
{
    switch (sorter.column)
    {
        case JobSorter::addedToList:
        case JobSorter::processingStatus:
        case JobSorter::processingOrder:
            return compareValues (a.number, b.number);
        case JobSorter::duration:
            return compareValues (a.duration, b.duration);
        case JobSorter::name:
        {
            // Code point order, as the job core sorts names: capitals come first.
            const int result = a.name.compare (b.name);
            return result == 0 ? 0 : (result > 0 ? 1 : -1);
        }
        default:
            return 0;
    }
}

bool JobSortComparator::isBefore (const Key& a, const Key& b) const
{
    if (a.hasJob != b.hasJob)
        return a.hasJob;

    if (!a.hasJob)
        return false;

    const int result = compareKeys (a, b);
    return sorter.forwards ? result < 0 : result > 0;
}

std::vector<size_t> JobSortComparator::sortedOrder (const std::vector<int>& jobIds) const
{
    // A constant-time lookup per row; every key getter reads a value the job publishes
    // atomically, so no job's lock is taken (a worker holds it while it works on the job).
    std::vector<Key> keys;
    keys.reserve (jobIds.size());

    for (int id : jobIds)
        keys.push_back (makeKey (core.getJobById (id)));

    return sortedOrder (keys);
}

std::vector<size_t> JobSortComparator::sortedOrder (const std::vector<Key>& keys) const
{
    std::vector<size_t> order (keys.size());

    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;

    const auto before = [this, &keys] (size_t a, size_t b)
    { return isBefore (keys[a], keys[b]); };

    // Between two state changes most rows keep their place: a sorted table costs one pass.
    if (!std::is_sorted (order.begin(), order.end(), before))
        std::stable_sort (order.begin(), order.end(), before);

    return order;
}
