#pragma once

#include "core/jobs/JobList.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

/** The stored jobs of the session as text: the children "job<k>" of the "Session" element
    exactly as ThreadedSessionStorer writes them and XmlElement::toString then writes them on
    one line, made without building them as elements first. A profile's element (nearly all
    of a job's text) is written once and its text serves every job that ran with it, so a
    list of 20,000 jobs is written in well under a second.

    Thread: the message thread (as the settings tree is stored); each job writes itself under
    its own locks, so workers may go on meanwhile. */
class SessionText
{
public:
    /** Takes the jobs to store from the list (one snapshot under its lock): those not from
        the watch folder, in list order. */
    explicit SessionText (const JobList& jobList);

    /** The number of "job<k>" elements write writes. */
    int getNumJobs() const noexcept { return (int)jobs.size(); }

    /** About how many bytes write writes (a little more, as a rule). */
    size_t getEstimatedBytes() const noexcept { return estimatedBytes; }

    /** Writes the elements "job0", "job1" ... one after the other. Throws std::bad_alloc
        when memory runs out. */
    void write (juce::OutputStream& out) const;

private:
    /** The text of a profile's element, written once for every job that ran with it. */
    const juce::MemoryBlock& profileText (const std::shared_ptr<const ProcessingProfile>& profile, const juce::String& tag) const;

    std::vector<JobList::JobPtr> jobs;
    // The snapshots are kept, so no other profile can come to have the address of one written.
    mutable std::map<std::shared_ptr<const ProcessingProfile>, juce::MemoryBlock> profileTexts;
    size_t estimatedBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (SessionText)
};
