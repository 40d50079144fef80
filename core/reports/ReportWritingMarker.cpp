#include "core/reports/ReportWritingMarker.h"

#include <map>
#include <mutex>

namespace
{
/** How many markers each job has: the bit is set by the first and cleared by the last. */
struct MarkerCounts
{
    std::mutex lock;
    std::map<const ProcessingJob*, int> counts;
};

MarkerCounts& markerCounts()
{
    static MarkerCounts instance;
    return instance;
}
} // namespace

ReportWritingMarker::ReportWritingMarker (ProcessingJob& jobToMark, std::function<void()> jobStatesChanged)
    : job (jobToMark)
    , notify (std::move (jobStatesChanged))
{
    {
        auto& registry = markerCounts();
        const std::lock_guard<std::mutex> guard (registry.lock);

        if (registry.counts[&job]++ == 0)
            job.addStateBits (JobState::writingReport);
    }

    if (notify != nullptr)
        notify();
}

ReportWritingMarker::~ReportWritingMarker()
{
    {
        auto& registry = markerCounts();
        const std::lock_guard<std::mutex> guard (registry.lock);
        const auto entry = registry.counts.find (&job);

        if (entry != registry.counts.end() && --entry->second <= 0)
        {
            registry.counts.erase (entry);
            job.clearStateBits (JobState::writingReport);
        }
    }

    if (notify != nullptr)
        notify();
}
