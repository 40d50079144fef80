#pragma once

#include "core/jobs/ProcessingJob.h"
#include "core/workers/JobFailure.h"
#include "core/workers/WorkerListener.h"
#include "engine/chain/NormalizeChain.h"
#include "engine/chain/ProducerChainDeviceWrapper.h"
#include "engine/formats/ContainerLength.h"
#include "engine/fs/FileVersion.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct InputCopies; // how a job's inputs become its copied outputs (OutputPlacement.h)
class InputWriters;

/** A thread ("worker") that processes one ProcessingJob at a time.

    The scan measures the job's input (integrated loudness, maximum momentary and
    short-term loudness and loudness range of every channel but the LFE; true peak and the
    over-shoots above the profile's limit of every channel) and computes the first gain; the
    job's length becomes the number of frames the scan read (a compressed file's headers
    only announce one, which may be more or fewer than it decodes to). In
    normalise mode a job that does not comply is then passed again, at most ten times,
    through gain, true-peak limiters (one for the LFE), the latency compensation and the
    meters into the job's output sink (temporary WAV files), the gain corrected after every
    pass, until the output complies: the meters read the samples as they are written, so a
    pass's values and verdict are those of a scan of its output. Completion records the
    processing time and the input files, commits the outputs (or copies compliant inputs)
    and sets the final state: a normalise-mode job shows normalised only once its outputs
    are in place, and one that ends without them removes its pass files at once.
    No output or copy is ever written over an input of another job of the owner's list
    (WorkerListener::isInputOfAnotherJob: the job fails saying so); one that goes into the
    watch output (or its non_compliant folder) replaces nothing there, whichever job it
    belongs to, and takes the first free number from its own (ProcessingJob::claimWatchFolderNames).

    Both limiters run (or rest) together, whenever the predicted peak of either branch
    exceeds the limit, so that both branches keep the same delay. An LFE that would exceed
    the limit while the profile's limiter is off cannot comply: no pass runs for it.
    An output is committed only when it holds exactly the input's length and every file
    was written and closed without error; a watch-folder job's inputs are deleted only
    after every output exists with the size written, its reports are written (a report not
    written fails the try outside the input: its outputs and reports are taken back and the
    input stays for the watch folder to try again) and the outputs' folders are synced to
    the disk, never when an output is an input, and
    are kept when normalising ends without compliance; an input whose path holds another
    file than the one the job read, or that file changed since (any change of device,
    inode, size, modification or change time, whatever its link count did), is left where
    it is. A watch take whose job ends with a verdict and no output (silence, too short,
    never complied) stays too, kept with the profile and mode it was judged under
    (KeptInputs) and told once (takeKeptInputNotes). A job whose input's container promises
    more than it holds (ContainerLength; the watch folder takes one only after its longer
    wait) is processed as what it holds, as a job with an error ("processed as cut: the file
    ends at 00:00:10 of the 00:00:20 its header gives") that complies on neither side, whose
    output and reports go where an errored job's do; a watch-folder job's inputs stay, kept
    as processed (KeptInputs). So is an input that
    cannot be deleted for a cause the user can mend (an immutable file, an input folder not
    writable, another owner's file in a sticky folder): its job is done, not failed, and a
    note says why and what to do (takeKeptInputNotes). An input's copy is read from the very
    file the job read (its source's descriptor), never by its name again; in a batch the
    name must still hold that file, else the job fails ("… is not the file read any more"),
    and the file must be the version measured, else the job fails outside its input ("…
    changed since it was read"), never published under that measure. A file that changes while it is read fails
    the job, naming the time (see AudioFileSource). A copied input whose header and
    data disagree (a WAV or AIFF file cut short or written to a pipe) is written anew as a
    well-formed file of the audio it holds; a FLAC input whose stream information announces
    another length than it decodes to, or a compressed input in which decoding skipped
    damaged data, is never copied: a scan's copy of it fails its job, and normalising
    writes it anew as a WAV file at unity gain. A normalise-mode
    job that ends without a committed output records why (silence, too short, never
    complied, a write or read failure), which takes away its output path and output values.

    Failures never reach the caller as exceptions: a job without source, profile or
    measurable stream, a source that fails to read (a float sample that is NaN or infinite
    among them), a scan whose meters overflow on samples too large to measure (the failure
    names the block's time), or a sink that fails to open, write or flush sets the job's
    errorsOccured and nothing is committed for it. Memory that runs out while a job is set
    up or runs (std::bad_alloc, a meter's out-of-memory code) ends that job with
    notEnoughMemoryText, outside the input, after releasing its chain, its pass files and
    the watch outputs it placed; the thread goes on with its next job.

    The chain devices are members and are rewired for every job (the normalise chain by
    NormalizeChain, which the chain's tests and benchmark wire the same way); the job owns its
    source and sink.

    Threads: startJob, releaseJob, reset and the listener setter are called by the owner
    (message thread, or the worker's own thread inside workerFinished). Everything else
    runs on the worker's thread. While it holds a job the worker is the only writer of the
    job's results, progress, state and column values. */
class Worker : public juce::Thread,
               private juce::Thread::Listener
{
public:
    /** Largest number of normalise passes per job. */
    static constexpr int maxNormalizePasses = 10;

    /** Below this length (one momentary block) an input is too short to normalise. */
    static constexpr double minimumLoudnessSeconds = 0.4;

    /** How much a worker thread defers to the message thread (Linux nice value). */
    static constexpr int workerNiceness = 5;

    /** Why a job fails when an allocation failed while it was set up or ran (std::bad_alloc, a
        meter's out-of-memory code): a failure outside the input, which a watch folder tries
        again, and the rest of the workers go on. */
    static constexpr const char* notEnoughMemoryText = "not enough memory";

    /** notEnoughMemoryText as a string made at start-up: copying it allocates nothing, so a
        job can be failed with it when no memory is left for a new string. */
    static const juce::String& notEnoughMemoryReason() noexcept;

    /** Frames per block of the normalise passes. */
    static constexpr int normalizeBlockSize = 4096;

    /** How long a worker without a job keeps the memory blocks freed by its last one (for
        the next job's meters) before it gives them back. */
    static constexpr int keptBlocksIdleMs = 2000;

    /** What runs after a watch-folder job placed its outputs, before its reports are
        written: given the outputs placed (none when the job placed none), it returns whether
        the reports are to count as failed. No shipped program sets one; a test's variant of
        a program does, to act on the folders at that moment.
        Thread: called on the workers' threads; set before any job runs. */
    using AfterPlacementHook = bool (*) (const juce::StringArray& outputs);

    /** Sets the hook (null: none, the default). */
    static void setAfterPlacementHook (AfterPlacementHook hook) noexcept;

    /** A thread named "worker" with no job and no listener. */
    Worker();

    /** How long the destructor waits for the thread, in milliseconds. */
    static constexpr int destructorWaitMs = 10000;

    /** Asks the thread to exit and waits for it to end, at most destructorWaitMs, so that a
        running thread is never destroyed: one still running then (held in the kernel by a
        disk or share that stopped answering) ends the process (ProcessExit::leavingThreads,
        status 0). Owners delete a worker only once its thread ended. The owner must not
        hold a lock here that its workerFinished takes. */
    ~Worker() override;

    /** Whether startJob would take a job now: the thread has ended, or it has finished its
        job and waits for the next one (it was not told to exit). */
    bool canTakeJob() const;

    //==============================================================================
    /** The listener that receives pass and job notifications (not owned; null allowed). */
    void setListener (WorkerListener* newListener) noexcept { listener = newListener; }
    WorkerListener* getListener() const noexcept { return listener; }

    /** Stores the job, marks it running (when not null) and hands it to the thread: a
        thread that finished its last job waits for the next one and takes it; an ended
        thread is started. Never waits: while a thread told to exit is still ending,
        nothing happens and false is returned, so a job is never handed to a thread that
        is going away.
        @returns whether the thread took the job. */
    bool startJob (ProcessingJob* newJob);

    /** Clears the job and, when there was one, marks it not running.
        @returns the job (null when there was none). */
    ProcessingJob* releaseJob();

    /** The job being processed; null when none. */
    ProcessingJob* getJob() const noexcept { return job; }

    /** Clears the job and the start time. */
    void reset();

    /** When processing of the current job began (milliseconds since 1970); 0 before. */
    juce::int64 getStartTime() const noexcept { return startTime; }

    /** What the last watch-folder job told of its inputs that stay in the input folder though
        the job is done (each could not be deleted: the cause and what to do; or its verdict
        left it without an output: silence, too short to measure, no normalizing pass
        compliant), one text per input, and forgets them. Thread: the worker's own, inside WorkerListener::workerFinished. */
    juce::StringArray takeKeptInputNotes() { return std::exchange (keptInputNotes, {}); }

    //==============================================================================
    /** The thread body, for each job: scan (unless the job is analyzed), normalise passes
        (normalise mode), completion, then WorkerListener::workerFinished. Between jobs the
        thread waits for the next one until it is told to exit. */
    void run() override;

private:
    void runCurrentJob();
    bool waitForNextJob();
    void exitSignalSent() override;

    void processJob (ProcessingJob& current);
    /** Ends the job after an exception (an empty reason: memory ran out), releasing what it
        took. Never throws. */
    void abandonJob (const juce::String& reason);
    bool openInput (ProcessingJob& current);

    /** Holds the folders a watch job's inputs were read from (the job's HeldFolders) until
        the job ends, so that they are deleted through those. */
    void holdInputFoldersRead (ProcessingJob& current);

    /** Fails the job for the first device set-up that failed (result and code): memory that
        ran out as failForMemory. @returns whether one failed. */
    bool setUpFailed (std::initializer_list<std::pair<juce::Result, int>> setUps);
    bool setUpScanChain();
    bool runScan();
    void collectPeaks (ResultHolder& results, juce::int64 blockStart, int numFrames, int numChannels,
                       juce::HeapBlock<float>& values, juce::HeapBlock<float>& positions);

    bool setUpNormalizeChain();
    void runNormalize();
    bool preroll (AbstractProducerChainDevice& chain, BlockConsumer* consumer, float seconds, StreamInfo info);
    bool chainIsUsable();

    void finishJob();
    /** Commits the outputs: a copy of the inputs when inputComplied (its verdict as
        measured) in normalise mode, or in scan mode; the normalised pass files otherwise. */
    bool writeOutputs (bool inputComplied);
    /** A watch-folder job's last step: its reports, then (with its outputs written) the
        deletion of its inputs; a report not written fails the try outside the input, taking
        back its outputs and the reports written. */
    void finishWatchJob (bool written);
    void keepWritersOfInputs (const ProcessingJob& current);
    void removePassFiles (ProcessingJob& current);

    void rewire();
    void releaseChain();
    bool sourceFailed();
    bool sinkFailed();
    void copyLoudness (ResultHolder& results);
    void notifyPassFinished();
    /** @param outsideTheInput  an output, pass file or report could not be written (the watch
                                folder offers such an input again) */
    void failJob (const juce::String& reason, bool outsideTheInput = false);

    /** Deletes the outputs a watch-folder job placed before a later step failed outside its
        input: the retry takes their number. */
    void takeBackWatchOutputs (const juce::StringArray& outputs);

    /** Fails the job with notEnoughMemoryText, outside the input, and says so as the reason of
        a missing output. */
    void failForMemory();

    /** Fails the job for a step outside the input (ProcessingJob::noteFailure). */
    void failJob (const juce::String& reason, const FailedStep& failedStep);

    /** Fails the job as failure says, taking back the watch outputs placed where it says so. */
    void failJob (const JobFailure& failure, const juce::StringArray& outputs = {});

    /** A failed write of the job's pass file (its first), for a failure of the output sink. */
    FailedStep passFileFailure() const;

    std::atomic<WorkerListener*> listener{nullptr};
    std::atomic<ProcessingJob*> job{nullptr};
    std::atomic<juce::int64> startTime{0};
    std::atomic<bool> jobHandedOver{false}; // a job waits for the running thread to take it

    // The profile copy of the current job, held for the whole run.
    std::shared_ptr<const ProcessingProfile> profile;

    std::unique_ptr<ProducerChainDeviceWrapper> wrapper;

    // The normalise chain wires its own devices; the scan chain reuses some of them.
    NormalizeChain normalizeChain;
    AmplifierSource& amplifier = normalizeChain.amplifier;
    SplitChannelSource& split = normalizeChain.split;
    MixerChannelSource& mixer = normalizeChain.mixer;
    PushToConsumerSource& pushToConsumer = normalizeChain.pushToConsumer;
    TruePeakMeterSink& meterSink = normalizeChain.meterSink;
    TruePeakLimiterSource& limiter = normalizeChain.limiter;
    TruePeakLimiterSource& lfeLimiter = normalizeChain.lfeLimiter;
    LoudnessMeterAndNormalizerSource& loudness = normalizeChain.loudness;
    BlockConsumer* sink = nullptr;
    AbstractProducerChainDevice* lastDevice = nullptr;
    bool chainPrepared = false;
    bool sinkPrepared = false;
    std::vector<OverShoot> foundOverShoots;                        // scratch of the scan, one block's worth
    bool scanFailed = false;                                       // the input could not be measured: the job ends incomplete
    bool writtenAnew = false;                                      // a compliant input that cannot be copied is normalised at unity gain
    std::shared_ptr<const InputCopies> plannedCopies;              // a compliant input's copies, planned when normalising chose to copy it
    MissingOutput missingReason = MissingOutput::none;             // why the current job may end without output
    std::vector<std::pair<juce::File, FileVersion>> damagedInputs; // read as these versions, whose data failed
    std::shared_ptr<InputWriters> inputWriters;                    // of a watch job's input folder, from its start to its end
    juce::String cutInputPath;                                     // an input whose container promises more than it holds
    ContainerLength::Judgement cutInput;                           // what its container promised
    juce::StringArray keptInputNotes;                              // see takeKeptInputNotes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Worker)
};

//==============================================================================
/** Where the first normalise pass aims: no target (keep gain 1.0), or a target loudness.

    With T and t the value and tolerance of "Integrated Loudness", lo = T - t and
    hi = max(T + t, T - t), L the measured integrated loudness and p the largest non-LFE
    true peak of the input (dBTP); all in float, a comparison with NaN is false.
    When "Max. True Peak" (P) is active on normalising: lo <= L < hi and P >= p keeps 1.0;
    else with m = L + (P - p), lo <= m < hi and (T - L) > (P - p) aims at m; else at T.
    Otherwise lo <= L < hi keeps 1.0, else it aims at T.
    Thread: any. The profile must hold the catalogue values (no target otherwise). */
std::optional<float> firstPassTargetLufs (float integratedLufs, float maxPeakDb, const ProcessingProfile& profile);

/** The linear gain of the first normalise pass: 1.0 without a target, else the meter's
    gainForTarget for it (1.0 when the meter holds no measurement).
    Thread: the worker that ran the meter. */
float computeNormalizeGain (LoudnessMeterAndNormalizerSource& loudness, const ProcessingProfile& profile,
                            float maxPeakDb);

/** A measured value rounded to one decimal as the compliance tests do: 10 x value rounded
    to the nearest integer (ties to even), divided by 10, in float. */
float roundToOneDecimal (float value) noexcept;
