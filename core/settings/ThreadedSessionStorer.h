#pragma once

#include "core/jobs/JobList.h"

#include <juce_core/juce_core.h>

/** Writes the user's jobs into the "Session" element of the settings tree.

    The jobs are taken as one snapshot under the job list's lock (shared references, so a
    job removed meanwhile stays alive while it is written); each job then writes itself
    under its own locks, so workers may go on writing results while the session is stored.
    Jobs taken from the watch folder are left out. Runs headless on the calling thread; no
    window is shown and no thread is started.

    Thread: any (the settings tree stores it on the message thread). */
class ThreadedSessionStorer
{
public:
    /** @param jobList         the jobs to store; must outlive run()
        @param sessionElement  receives one child per stored job; must outlive run() */
    ThreadedSessionStorer (const JobList& jobList, juce::XmlElement& sessionElement);

    /** Appends a child "job<k>" per job not from the watch folder, k counting the stored
        jobs from 0 in list order, each written by ProcessingJob::toXml. Existing children
        of the element are kept. Never fails. */
    void run();

private:
    const JobList& jobs;
    juce::XmlElement& element;

    JUCE_DECLARE_NON_COPYABLE (ThreadedSessionStorer)
};
