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

    /** What placeWatchReports wrote, and why a report due was not written. */
    struct PlacedReports
    {
        juce::Array<juce::File> written; ///< the report files written
        juce::String failure;            ///< empty when every report due was written
    };

    /** Writes the per-file reports of the worker's watch-folder job once its outputs are in
        place and before its inputs go, on the worker's own thread: a report not written fails
        the try (its outputs and the reports written are taken back, and the inputs stay to be
        tried again). Called at most once per job, not for a cancelled job nor one that failed
        for a cause outside its input. None written by default. */
    virtual PlacedReports placeWatchReports (ProcessingJob& job)
    {
        juce::ignoreUnused (job);
        return {};
    }
};
