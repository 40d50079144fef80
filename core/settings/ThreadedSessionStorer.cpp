#include "core/settings/ThreadedSessionStorer.h"

#include <memory>
#include <vector>

ThreadedSessionStorer::ThreadedSessionStorer (const JobList& jobList, juce::XmlElement& sessionElement)
    : jobs (jobList)
    , element (sessionElement)
{
}

void ThreadedSessionStorer::run()
{
    // One consistent picture of the list: taken under its lock in a single call.
    const auto snapshot = jobs.getSharedJobs();
    std::vector<const ProcessingJob*> stored;
    stored.reserve (snapshot.size());

    for (const auto& job : snapshot)
        if (!job->isWatchFolderJob())
            stored.push_back (job.get());

    // Appending a child walks the element's whole list of children, prepending does not: the
    // jobs are put in front from the last to the first, then the children held before them
    // (taken off the front) go back in front of them.
    std::vector<std::unique_ptr<juce::XmlElement>> held;

    while (auto* child = element.getFirstChildElement())
    {
        element.removeChildElement (child, false);
        held.emplace_back (child);
    }

    try
    {
        for (auto k = stored.size(); k-- > 0;)
        {
            auto child = std::make_unique<juce::XmlElement> ("job" + juce::String ((juce::int64)k));
            stored[k]->toXml (*child);
            element.prependChildElement (child.release());
        }
    }
    catch (...)
    {
        while (!held.empty())
        {
            element.prependChildElement (held.back().release());
            held.pop_back();
        }

        throw;
    }

    while (!held.empty())
    {
        element.prependChildElement (held.back().release());
        held.pop_back();
    }
}
