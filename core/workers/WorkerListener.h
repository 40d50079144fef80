#pragma once

#include <juce_core/juce_core.h>

class ProcessingJob;
class Worker;

/** How a Worker reports to its owner (the Core).

    Thread: both operations are called on the worker's own thread. workerFinished is the
    last thing the worker does for a job: after it returns the worker's thread only ends,
    so the owner may hand the worker a new job right away (Worker::startJob waits for the
    thread to end before it starts it again). */
class WorkerListener
{
public:
    virtual ~WorkerListener() = default;

    /** A measuring or normalising step of the worker's job ended (also when it was
        skipped); results and column values of the job are up to date. */
    virtual void passFinished (Worker* worker) = 0;

    /** The worker is done with its job (completed, failed or cancelled): the job's final
        state, results and output files are in place. The owner takes the job back here
        (Worker::releaseJob) and returns the worker to its pool. */
    virtual void workerFinished (Worker* worker) = 0;

    /** Whether the file is an input of a job of the owner's list other than job: the worker
        never writes an output or copy of job there. Called on the worker's own thread, for
        each path it is about to write; none by default. */
    virtual bool isInputOfAnotherJob (const ProcessingJob& job, const juce::File& file)
    {
        juce::ignoreUnused (job, file);
        return false;
    }
};
