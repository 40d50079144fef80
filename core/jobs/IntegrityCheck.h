#pragma once

#include <juce_core/juce_core.h>

class Core;

/** A low-priority thread ("IntegrityCheck") that, while no batch and no watch-folder run
    is active, looks at the jobs every two seconds: are its input files present, and were
    they modified since they were measured? It keeps the job's inputPresent and
    inputModified current and sends code 4 when either changes.

    Each pass looks at up to jobsPerPass jobs, going round the list in id order, so a pass
    costs the same however many jobs are listed, and every job is looked at least once in
    every ceil(jobs / jobsPerPass) passes (a short list: at every pass).

    A job is checked on a shared reference (it stays alive while checked) and its flags are
    written under the job list's lock, only while it is still listed and no worker holds it,
    so a job being purged or processed is never touched.

    Thread: constructed and destroyed on the message thread; run() on its own thread. */
class IntegrityCheck : public juce::Thread
{
public:
    static constexpr int intervalMs = 2000;
    static constexpr int jobsPerPass = 1000;

    /** Sets the time between two passes of every integrity thread (intervalMs unless set;
        at least 1 ms); a waiting thread takes it after its current wait. Tests shorten it.
        Thread: any. */
    static void setIntervalMs (int milliseconds) noexcept;

    /** The time between two passes now in force. Thread: any. */
    static int getIntervalMs() noexcept;

    /** Sets how many jobs a pass looks at (jobsPerPass unless set; at least 1). Tests lower
        it. Thread: any. */
    static void setJobsPerPass (int count) noexcept;

    /** @param owner  must outlive this object. */
    explicit IntegrityCheck (Core& owner);

    /** Wakes the thread and waits for it to end (it ends after the file check at hand). */
    ~IntegrityCheck() override;

    void run() override;

    /** One pass over the next slice of jobs (what run does every interval); stops early
        when the thread is told to exit or a run starts, and goes on from the job it left.
        Thread: the integrity thread (tests: any, one at a time). */
    void checkJobs();

private:
    Core& core;
    int nextJobId = 0; // where the next pass starts; the checking thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntegrityCheck)
};
