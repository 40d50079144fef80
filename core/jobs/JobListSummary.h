#pragma once

/** Counts over the whole job list, for the table's footer and the reports.
    A plain value made by Core::getJobListSummary(). */
struct JobListSummary
{
    int numProcessed = 0; ///< finished for their own mode (analysed in scan, normalised in normalise mode)
    int numJobs = 0;
    int numAnalysed = 0;
    int numNormalised = 0;
    float totalAudioSeconds = 0.0f; ///< sum of the jobs' lengths

    JobListSummary& operator+= (const JobListSummary& other) noexcept
    {
        numProcessed += other.numProcessed;
        numJobs += other.numJobs;
        numAnalysed += other.numAnalysed;
        numNormalised += other.numNormalised;
        totalAudioSeconds += other.totalAudioSeconds;
        return *this;
    }
};
