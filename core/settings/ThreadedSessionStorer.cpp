#include "core/settings/ThreadedSessionStorer.h"

ThreadedSessionStorer::ThreadedSessionStorer (const JobList& jobList, juce::XmlElement& sessionElement)
    : jobs (jobList)
    , element (sessionElement)
{
}

void ThreadedSessionStorer::run()
{
    // One consistent picture of the list: taken under its lock in a single call.
    const auto snapshot = jobs.getSharedJobs();
    int numStored = 0;

    for (const auto& job : snapshot)
    {
        if (job->isWatchFolderJob())
            continue;

        job->toXml (*element.createNewChildElement ("job" + juce::String (numStored)));
        ++numStored;
    }
}
