#include "core/jobs/JobSorter.h"

#include "core/jobs/ProcessingJob.h"

namespace
{
template <typename Value>
int compareValues (Value first, Value second, int sign) noexcept
{
    if (first == second)
        return 0;

    return first > second ? sign : -sign;
}
} // namespace

int JobSorter::compareElements (const ProcessingJob* first, const ProcessingJob* second) const
{
    const int sign = forwards ? 1 : -1;

    switch (column)
    {
        case addedToList:
            return compareValues (first->getImportTime(), second->getImportTime(), sign);

        case duration:
            return compareValues (first->getDurationInSeconds(), second->getDurationInSeconds(), sign);

        case name:
        {
            const auto& a = first->getJobName();
            const auto& b = second->getJobName();

            if (&a == &b)
                return 0;

            // juce::String::compare orders by code point, so case matters.
            const int result = a.compare (b);
            return result == 0 ? 0 : (result > 0 ? sign : -sign);
        }

        case processingStatus:
            return compareValues (first->getState(), second->getState(), sign);

        case processingOrder:
            return compareValues (first->getOriginalOrder(), second->getOriginalOrder(), sign);

        default:
            return 0;
    }
}
