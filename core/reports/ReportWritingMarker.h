#pragma once

#include "core/jobs/ProcessingJob.h"

#include <functional>

/** Marks a job as having its report written while the marker lives: creating it sets the
    job's writingReport bit, destroying it clears that bit; each change stamps the job and
    calls the notification (the Core's asynchronous "job states changed").

    Only the writingReport bit is touched, atomically, so whatever a worker does to the
    other bits meanwhile stays. Markers of the same job may overlap (a report written at
    job end while the user asks for one): the bit stays set until the last one ends.

    The job must outlive the marker. Thread: any. */
class ReportWritingMarker
{
public:
    ReportWritingMarker (ProcessingJob& job, std::function<void()> jobStatesChanged);
    ~ReportWritingMarker();

private:
    ProcessingJob& job;
    std::function<void()> notify;

    JUCE_DECLARE_NON_COPYABLE (ReportWritingMarker)
};
