#include "core/workers/Worker.h"

#include "core/ProcessExit.h"
#include "core/reports/FormatDuration.h"
#include "core/reports/JobReport.h"
#include "core/watch/InputWriters.h"
#include "core/workers/InputsRead.h"
#include "core/workers/OutputPlacement.h"
#include "core/workers/WatchInputDisposal.h"

#include "engine/formats/AudioFormats.h"
#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/riff/ContainerLayout.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FileVersion.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/HeldFolders.h"
#include "engine/fs/InputFileOpen.h"
#include "engine/io/AudioFileSource.h"
#include "engine/io/FileProbe.h"
#include "engine/io/MultiAudioFileSink.h"
#include "engine/io/TrackedFileInputStream.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/FileGroupingRule.h"
#include "engine/naming/IOProvider.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#if JUCE_LINUX
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
/** Picks the file sources out of a chain. */
class AudioFileSourceExtractor : public AbstractProducerChainDevice::DevicePropertyCompare
{
public:
    bool matches (BlockProducer* device) override { return dynamic_cast<AudioFileSource*> (device) != nullptr; }
};

// Empty pulls in a row after which a chain that still claims data counts as stalled.
constexpr int maxEmptyBlocksInARow = 64;

constexpr int lfeBit = 1 << StreamInfo::lfeChannelType;

// The monotonic clock: a job's processing time must not follow a wall clock stepped back.
juce::int64 nowMs()
{
    return (juce::int64)juce::Time::getMillisecondCounterHiRes();
}

float valueOf (const ProcessingProfile& profile, const char* name)
{
    const auto* value = profile.getValue (name);
    return value != nullptr ? value->getValue().getValue() : 0.0f;
}

float toleranceOf (const ProcessingProfile& profile, const char* name)
{
    const auto* value = profile.getValue (name);
    return value != nullptr ? value->getTolerance().getValue() : 0.0f;
}

/** The job's stream as the chain is prepared with: a usable block size and a channel mask
    that names at least one channel, read from the start. */
StreamInfo chainInfoFor (const ProcessingJob& job)
{
    auto info = job.getStreamInfo();

    if (info.maxBlockSize <= 0)
        info.maxBlockSize = Worker::normalizeBlockSize;

    if ((info.wavMultiChannelMask & ((1 << StreamInfo::numSpeakerBits) - 1)) == 0)
        info.wavMultiChannelMask = 1;

    info.startPosition = 0;
    return info;
}

/** Whether the scan's meters cannot hold what they measured: the loudness overflowed, or a
    channel's true peak is NaN or +infinity (samples too large for their sums). */
bool measurementOverflowed (const LoudnessMeterAndNormalizerSource& loudness, const TruePeakMeterSink& meter, int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        if (!(meter.getMaxPeak (c) < std::numeric_limits<float>::infinity()))
            return true;

    return loudness.hasOverflowed();
}

/** Why a job whose measurement overflowed fails, naming the block where it did. */
juce::String overflowText (juce::int64 blockStart, double sampleRate)
{
    return "the measurement overflowed at " + formatStreamTime (blockStart, sampleRate) + ": the audio holds samples too large to measure";
}

/** Largest stored channel value (linear) over the given channels, starting from 0. */
float largestPeak (const ResultHolder& results, const juce::Array<int>& channels)
{
    float peak = 0.0f;

    for (auto c : channels)
        peak = juce::jmax (peak, results.getChannelValueEntry (c).value);

    return peak;
}

juce::Result closeSinkFiles (BlockConsumer* consumer)
{
    auto result = juce::Result::ok();

    // Every file is let go, also after one failed.
    for (auto* target : getFileTargets (consumer))
        if (auto r = target != nullptr ? target->closeWriter() : juce::Result::ok(); r.failed() && result.wasOk())
            result = r;

    return result;
}

/** Whether a WAV file made for one description also holds the other's samples. */
bool writesTheSameStream (const StreamInfo& a, const StreamInfo& b)
{
    return a.sampleRate == b.sampleRate && a.getNumChannels() == b.getNumChannels() && a.wavMultiChannelMask == b.wavMultiChannelMask && a.bitsPerSample == b.bitsPerSample;
}

/** A count with a comma between each group of three digits ("191,990"), whatever the locale. */
juce::String withThousandsSeparators (juce::int64 count)
{
    auto digits = juce::String (count < 0 ? -count : count);

    for (int at = digits.length() - 3; at > 0; at -= 3)
        digits = digits.substring (0, at) + "," + digits.substring (at);

    return count < 0 ? "-" + digits : digits;
}

/** What a job says of an input whose container promises more than it holds: that it was
    processed as cut, where its audio ends, of the length its header gives (with the frames
    where the two times read alike). */
juce::String cutInputText (const StreamInfo& info, const ContainerLength::Judgement& promised)
{
    const auto heldSeconds = info.sampleRate > 0.0 ? (double)info.lengthInSamples / info.sampleRate : 0.0;
    const auto held = formatDuration ((float)heldSeconds);
    const auto ends = juce::String (JobReport::processedAsCutReason) + "the file ends at " + held;

    if (promised.promisedSeconds() < 0.0)
        return ends + ", before the end its header gives";

    const auto whole = formatDuration ((float)promised.promisedSeconds());
    const auto frames = held == whole ? " (" + withThousandsSeparators (info.lengthInSamples) + " of " + withThousandsSeparators (promised.promisedFrames) + " frames)" : juce::String();
    return ends + " of the " + whole + " its header gives" + frames;
}

std::atomic<Worker::AfterPlacementHook> afterPlacementHook{nullptr};

/** How the inputs would be copied, or why they must not be: an input whose audio cannot
    be trusted (a WAV or AIFF file whose chunks cannot be read; a FLAC file whose stream
    information announces a length other than the framesDecoded the job read, which is
    exact in FLAC) is refused with the reason. A compressed file with damaged data inside
    never gets here: its read fails there, and the job with it. */
InputCopies planCopies (const juce::StringArray& inputs, juce::int64 framesDecoded, const AudioFileSource* source)
{
    InputCopies copies;

    for (const auto& path : inputs)
    {
        const juce::File input (path);
        bool fromMeasured = false;
        const auto measuredFile = InputsRead::openMeasuredFile (source, input, fromMeasured);

        if (!measuredFile->openedOk())
        {
            copies.refusal = input.getFileName() + (measuredFile->getOpenError() == EINVAL ? juce::String (" is not a regular file") : " cannot be opened: " + FileTransfer::describeError (measuredFile->getOpenError()));
            return copies;
        }

        if (auto layout = ContainerLayout::readFile (input, *measuredFile))
        {
            if (layout->getResult().failed())
            {
                copies.refusal = input.getFileName() + ": " + layout->getResult().getErrorMessage();
                return copies;
            }

            if (layout->getDamage().isNotEmpty())
            {
                copies.sizes.add (layout->getCheckedLength());
                copies.fixed.emplace_back (input, std::move (*layout));
                continue;
            }
        }
        else if (announcesExactLength (input))
        {
            // Read through the file measured (its descriptor's name in /proc), not the input's name.
            const Fd measured (measuredFile->duplicateDescriptor());

            if (!measured.isOpen())
            {
                copies.refusal = input.getFileName() + " cannot be read again: " + FileTransfer::describeError (errno);
                return copies;
            }

            const auto announced = announcedExactFrames (juce::File (measured.procPath()));

            if (announced > 0 && announced != framesDecoded)
            {
                copies.refusal = input.getFileName() + " announces " + juce::String (announced) + " frames, " + juce::String (framesDecoded) + " decode";
                return copies;
            }
        }

        copies.sizes.add (measuredFile->getTotalLength());
    }

    return copies;
}

// Made before any job runs (see Worker::notEnoughMemoryReason).
const juce::String notEnoughMemoryString (Worker::notEnoughMemoryText);

/** Lowers the calling thread's scheduling weight a little (Linux: nice +workerNiceness for
    this thread only), so that the message thread, which sleeps most of the time, gets a
    processor at once when it wakes even while every processor normalises. A failure
    changes nothing. */
void yieldToInteractiveThreads()
{
#if JUCE_LINUX
    const auto threadId = (id_t)syscall (SYS_gettid);
    setpriority (PRIO_PROCESS, threadId, juce::jmax (getpriority (PRIO_PROCESS, threadId), Worker::workerNiceness));
#endif
}
} // namespace

//==============================================================================
float roundToOneDecimal (float value) noexcept
{
    // nearbyint rounds ties to even in the default rounding mode.
    return std::nearbyint (value * 10.0f) / 10.0f;
}

std::optional<float> firstPassTargetLufs (float integratedLufs, float maxPeakDb, const ProcessingProfile& profile)
{
    const auto* integrated = profile.getValue (ProcessingValueNames::integratedLoudness);
    const auto* truePeak = profile.getValue (ProcessingValueNames::maxTruePeak);

    if (integrated == nullptr || truePeak == nullptr)
        return std::nullopt;

    const float target = integrated->getValue().getValue();
    const float tolerance = integrated->getTolerance().getValue();
    const float lo = target - tolerance;
    const float hi = juce::jmax (target + tolerance, target - tolerance);
    const float measured = integratedLufs;

    const auto inWindow = [lo, hi] (float lufs)
    { return lo <= lufs && lufs < hi; };

    if (truePeak->isActivOnNormalizing())
    {
        const float limit = truePeak->getValue().getValue();
        const float headroom = limit - maxPeakDb;

        if (inWindow (measured) && limit >= maxPeakDb)
            return std::nullopt;

        // The loudness that raising the peak to the limit would give.
        const float peakBound = measured + headroom;

        if (inWindow (peakBound) && (target - measured) > headroom)
            return peakBound;

        return target;
    }

    if (inWindow (measured))
        return std::nullopt;

    return target;
}

float computeNormalizeGain (LoudnessMeterAndNormalizerSource& loudness, const ProcessingProfile& profile, float maxPeakDb)
{
    const auto target = firstPassTargetLufs (loudness.getIntegratedLoudness(), maxPeakDb, profile);
    return target.has_value() ? loudness.gainForTarget (*target) : 1.0f;
}

//==============================================================================
Worker::Worker()
    : juce::Thread ("worker")
{
    addListener (this);
}

Worker::~Worker()
{
    signalThreadShouldExit();

    // Its owners delete a worker only once its thread has ended (WorkerManager). A thread
    // still held in the kernel by a share that stopped answering would use this object after
    // it is gone, and JUCE's destructor would wait for it without end: the program ends.
    if (!waitForThreadToExit (destructorWaitMs))
    {
        juce::Logger::writeToLog ("Sonorell: a worker thread did not end within " + juce::String (destructorWaitMs / 1000) + " s (a disk or share does not answer): the program ends without it.");
        ProcessExit::leavingThreads (0);
    }

    removeListener (this);
}

bool Worker::canTakeJob() const
{
    return !isThreadRunning() || !threadShouldExit();
}

bool Worker::startJob (ProcessingJob* newJob)
{
    jassert (getCurrentThreadId() != getThreadId() || !isThreadRunning());

    // Only a stop tells a thread to exit, and stops run on the caller's thread, so a
    // running thread that was not told to exit will come to take the job.
    const bool running = isThreadRunning();

    if (running && threadShouldExit())
        return false;

    job = newJob;

    if (newJob != nullptr)
        newJob->setRunning (true);

    if (!running)
        return startThread();

    jobHandedOver = true;
    notify();
    return true;
}

ProcessingJob* Worker::releaseJob()
{
    auto* previous = job.exchange (nullptr);

    if (previous != nullptr)
        previous->setRunning (false);

    return previous;
}

void Worker::reset()
{
    job = nullptr;
    startTime = 0;
}

//==============================================================================
void Worker::run()
{
    yieldToInteractiveThreads();

    // The thread stays for the next job: a new thread per job would make the message
    // thread wait for the process's memory map while every other thread reads and writes.
    do
        runCurrentJob();
    while (waitForNextJob());
}

bool Worker::waitForNextJob()
{
    bool keptBlocksReleased = false;

    for (;;)
    {
        // A job handed over is taken even by a thread told to exit meanwhile: it sees the
        // exit at once and ends the job as cancelled, so the job is never left running.
        if (jobHandedOver.exchange (false))
            return true;

        if (threadShouldExit())
            return false;

        if (keptBlocksReleased)
        {
            wait (-1);
            continue;
        }

        // The blocks this thread keeps for the next job's meters go back once none came for
        // a while: a program at rest holds none.
        if (!wait (keptBlocksIdleMs))
        {
            qrxfReleaseKeptBlocks();
            keptBlocksReleased = true;
        }
    }
}

void Worker::exitSignalSent()
{
    notify();
}

void Worker::runCurrentJob()
{
    auto* current = job.load();

    if (current != nullptr)
    {
        // Memory that runs out anywhere here fails the job: an exception left to the thread
        // would end it silently, with the job never ended and its run never over.
        try
        {
            // Every folder the job puts a file in is held from then until the job ends.
            current->setHeldFolders (std::make_shared<HeldFolders>());
            keepWritersOfInputs (*current);
            processJob (*current);
        }
        catch (const std::bad_alloc&)
        {
            abandonJob ({});
        }
        catch (const std::exception& e)
        {
            abandonJob (e.what());
        }
        catch (...)
        {
            abandonJob ("unknown exception");
        }

        try
        {
            if (const auto held = current->getHeldFolders())
                held->release();
        }
        catch (...)
        {
        }
    }

    inputWriters.reset();
    profile.reset();

    if (auto* l = listener.load())
        l->workerFinished (this);
}

void Worker::keepWritersOfInputs (const ProcessingJob& current)
{
    // Kept to the job's end: a watch that stops meanwhile (the end of a run) must not leave a
    // job that is placing its output without what tells it that it may delete the input.
    inputWriters.reset();
    const auto inputs = current.getInputFiles();

    if (current.isWatchFolderJob() && !inputs.isEmpty() && juce::File::isAbsolutePath (inputs[0]))
        inputWriters = InputWriters::registeredFor (juce::File (inputs[0]).getParentDirectory());
}

void Worker::processJob (ProcessingJob& current)
{
    cutInputPath.clear();
    cutInput = {};
    damagedInputs.clear();
    keptInputNotes.clear();
    scanFailed = false;
    writtenAnew = false;
    plannedCopies = nullptr;
    missingReason = MissingOutput::none;
    profile = current.getProfile();

    if (profile == nullptr || !profile->hasAllCatalogueValues() || current.getSource() == nullptr || !openInput (current))
    {
        failJob ("the job has no readable source or no complete profile");
        scanFailed = true;
        current.setState (JobState::incomplete);
        current.updateColumnValues();
        notifyPassFinished();
        finishJob();
        return;
    }

    if (!current.hasStateBit (JobState::analyzed))
    {
        const bool measured = setUpScanChain() && runScan();

        if (threadShouldExit())
        {
            // A cancelled scan leaves nothing half-measured behind.
            current.resetResults (false);
        }
        else if (!measured)
        {
            scanFailed = true;
            current.resetResults (false);
            current.setState (JobState::incomplete);
        }
        else if (current.isNormalizeMode())
        {
            current.setState (JobState::analyzed);
        }

        // A scan stays scanning until its copy is in place: finishJob says when it is done.
        current.updateColumnValues();
    }

    notifyPassFinished();

    if (current.isNormalizeMode() && !scanFailed && !threadShouldExit())
    {
        if (setUpNormalizeChain())
            runNormalize();

        // Still normalising while its output is put in place: finishJob says when it is done.
        if (!threadShouldExit())
            current.setState (JobState::analyzed | JobState::normalizing);

        current.updateColumnValues();
        notifyPassFinished();
    }

    finishJob();
}

void Worker::holdInputFoldersRead (ProcessingJob& current)
{
    // A watch input is deleted through the folder it was read from, held from its open to the
    // job's end: the watch itself holds nothing between its uses.
    const auto held = current.getHeldFolders();

    if (held == nullptr || !current.isWatchFolderJob())
        return;

    for (const auto& path : current.getInputFiles())
        if (juce::File::isAbsolutePath (path))
            if (const auto folder = FolderHandles::holding (juce::File (path)); folder != nullptr && folder->fd >= 0)
                held->hold (juce::File (path).getParentDirectory(), folder->fd);
}

bool Worker::openInput (ProcessingJob& current)
{
    auto* fileSource = InputsRead::fileSourceOf (current);

    if (fileSource == nullptr)
        return true;

    // The tags the import read stay: a decoded file's are not copied again.
    StreamInfo probed;
    probed.sampleRate = 0.0;
    probed.metaData = current.getStreamInfo().metaData;

    if (auto opened = fileSource->openFile (&probed); opened.failed())
    {
        if (const auto& fault = fileSource->getReadFault(); fault.failed())
            failJob (opened.getErrorMessage(), fault);
        else
            failJob (opened.getErrorMessage());

        return false;
    }

    holdInputFoldersRead (current);

    // A file about to be scanned is described as it is now (it may have changed since
    // the import); a scanned one keeps the length its scan found.
    if (probed.sampleRate > 0.0 && !current.hasStateBit (JobState::analyzed))
    {
        const auto before = current.getStreamInfo();
        current.setStreamInfo (probed);

        // The output was set up for the old description: set it up for the new one.
        if (current.getOutputSink() != nullptr && !writesTheSameStream (before, probed))
        {
            auto newSink = makeWavOutputSink (current.getLocations().getTemporaryFiles(), probed);

            if (newSink == nullptr)
            {
                failJob ("the job has no temporary output files");
                return false;
            }

            // The same pass files, still open: handed on, not opened again by name.
            std::vector<int> heldFiles;

            for (auto* target : getFileTargets (current.getOutputSink()))
                heldFiles.push_back (target != nullptr ? target->takeHeldFile() : -1);

            holdFiles (newSink.get(), heldFiles);

            current.setOutputSink (std::move (newSink));
        }
    }

    // A file whose container promises more than it holds is processed as what it holds,
    // and its job says where it ends (the watch folder takes one only after it stayed
    // unchanged for the longer wait).
    for (const auto& path : current.getInputFiles())
    {
        if (!juce::File::isAbsolutePath (path))
            continue;

        if (const auto judged = ContainerLength::judge (juce::File (path)); judged.verdict == ContainerLength::Verdict::promisesMore)
        {
            cutInputPath = path;
            cutInput = judged;
            break;
        }
    }

    return true;
}

void Worker::abandonJob (const juce::String& reason)
{
    auto* current = job.load();

    // Telling it may need memory too: the job fails even when its reason cannot be kept.
    try
    {
        if (reason.isEmpty())
            failForMemory();
        else
            failJob (reason);
    }
    catch (...)
    {
        if (current != nullptr)
            current->setErrorsOccured();
    }

    if (current != nullptr)
        current->markIncomplete();

    // What the job took goes back: the prepared chain, its pass files and, for a watch-folder
    // input tried again, the outputs it placed.
    try
    {
        releaseChain();
    }
    catch (...)
    {
    }

    chainPrepared = false;
    sinkPrepared = false;
    lastDevice = nullptr;
    sink = nullptr;
    foundOverShoots = {};

    if (current != nullptr)
    {
        try
        {
            removePassFiles (*current);
            takeBackWatchOutputs (current->getOutputFiles());
        }
        catch (...)
        {
        }
    }
}

//==============================================================================
void Worker::rewire()
{
    split.removeAllClients();
    mixer.removeAllInputs();
    pushToConsumer.removeAllConsumers();

    // A scan measures the input as read; a normalise chain sets the output's depth again.
    loudness.setWrittenFormat (WavSampleQuantiser());
    meterSink.setWrittenFormat (WavSampleQuantiser());

    auto newWrapper = std::make_unique<ProducerChainDeviceWrapper> (job.load()->getSource(), 0, false);
    std::swap (wrapper, newWrapper);
}

bool Worker::setUpFailed (std::initializer_list<std::pair<juce::Result, int>> setUps)
{
    for (const auto& [result, code] : setUps)
    {
        if (result.wasOk())
            continue;

        if (code == qrxf::resultOutOfMemory)
            failForMemory();
        else
            failJob (result.getErrorMessage());

        return true;
    }

    return false;
}

bool Worker::setUpScanChain()
{
    auto& current = *job.load();
    startTime = nowMs();

    auto info = chainInfoFor (current);
    const int mask = info.wavMultiChannelMask;

    rewire();
    split.setUpstream (wrapper.get());
    pushToConsumer.addConsumer (&meterSink);
    split.addClient (&loudness, info.getChannelIndicesWithoutLfe());
    split.addClient (&pushToConsumer, info.getAllChannelIndices());
    mixer.addInput (&loudness, info.getChannelIndicesWithoutLfe(), mask & ~lfeBit);
    mixer.addInput (&pushToConsumer, info.getAllChannelIndices(), mask);
    lastDevice = &mixer;

    meterSink.setThresholdDb (valueOf (*profile, ProcessingValueNames::maxTruePeak));
    loudness.setGates (valueOf (*profile, ProcessingValueNames::absoluteLoudnessThreshold),
                       valueOf (*profile, ProcessingValueNames::relativeLoudnessThreshold),
                       valueOf (*profile, ProcessingValueNames::relativeLraThreshold));

    current.getResults (false).setNumChannels (info.getNumChannels());
    current.setState (JobState::scanning);

    lastDevice->prepare (info);
    chainPrepared = true;

    if (setUpFailed ({{meterSink.getSetupResult(), meterSink.getSetupCode()}, {loudness.getSetupResult(), loudness.getSetupCode()}}))
    {
        releaseChain();
        return false;
    }

    return true;
}

bool Worker::runScan()
{
    auto& current = *job.load();
    auto& results = current.getResults (false);

    const auto info = chainInfoFor (current);
    const int numChannels = info.getNumChannels();
    const int blockSize = info.maxBlockSize;
    const juce::int64 length = info.lengthInSamples;

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::AudioSourceChannelInfo block (&buffer, 0, blockSize);
    juce::HeapBlock<float> values ((size_t)blockSize), positions ((size_t)blockSize);
    foundOverShoots.assign ((size_t)blockSize, {});

    auto* fileSource = InputsRead::fileSourceOf (current);
    juce::int64 blockStart = fileSource != nullptr ? fileSource->getPosition() : 0;
    const juce::int64 scanStart = blockStart;
    int emptyBlocks = 0;

    while (lastDevice->hasMoreData() && !threadShouldExit())
    {
        buffer.clear();
        block.startSample = 0;
        block.numSamples = blockSize;
        lastDevice->produceBlock (block);

        const int delivered = juce::jmax (0, block.numSamples);
        collectPeaks (results, blockStart, delivered, numChannels, values, positions);
        copyLoudness (results);

        if (measurementOverflowed (loudness, meterSink, numChannels))
        {
            failJob (overflowText (blockStart, info.sampleRate));
            releaseChain();
            return false;
        }

        blockStart += delivered;

        // A compressed file may decode to more frames than its headers announced.
        if (length > 0)
            current.setScanProgress ((float)juce::jmin (1.0, (double)blockStart / (double)length));
        else
            current.updateColumnValues();

        emptyBlocks = delivered > 0 ? 0 : emptyBlocks + 1;

        if (emptyBlocks > maxEmptyBlocksInARow)
        {
            failJob ("the chain stopped delivering audio");
            releaseChain();
            return false;
        }
    }

    // Releasing flushes the true-peak meter: the peaks of the last samples only show now.
    releaseChain();

    if (threadShouldExit())
        return false;

    collectPeaks (results, blockStart, meterSink.getLatencyInSamples(), numChannels, values, positions);
    copyLoudness (results);

    if (measurementOverflowed (loudness, meterSink, numChannels))
    {
        failJob (overflowText (blockStart, info.sampleRate));
        return false;
    }

    // A read that failed (decoding cannot go on past damaged data or a change of channels
    // or rate) fails the job: what was read is only part of the audio.
    if (sourceFailed())
        return false;

    if (fileSource != nullptr)
    {
        if (const auto* decoding = dynamic_cast<const CompressedAudioFormatReader*> (fileSource->getReader()))
        {
            // A read that ends in a cut (short of a FLAC file's stream information's total,
            // an MP3's last frame broken off or short of its frame count): the file was cut.
            // It is processed as the audio it holds, as a job with an error that says where
            // it ends, as a cut take is. Damage inside the stream fails the read instead.
            const auto promised = decoding->getPromisedLength();
            const auto inputs = current.getInputFiles();

            if (cutInputPath.isEmpty() && decoding->endsCut() && inputs.size() == 1)
            {
                cutInputPath = inputs[0];
                cutInput.verdict = ContainerLength::Verdict::promisesMore;
                cutInput.promisedFrames = promised > 0 ? promised : -1;
                cutInput.sampleRate = info.sampleRate;
            }
        }
    }

    // A compressed file announces its length in its headers, and decodes to more or fewer
    // frames (encoder delay and padding, an estimate from the bit rate, a cut file): it is
    // as long as what it decodes to. Only a file without any audio fails.
    const auto framesRead = blockStart - scanStart;

    if (framesRead != length)
    {
        if (framesRead <= 0)
        {
            failJob ("the input holds no audio");
            return false;
        }

        auto measured = current.getStreamInfo();
        measured.lengthInSamples = framesRead;
        current.setStreamInfo (measured);
    }

    const float maxPeakDb = results.getMaxTruePeak (true, info.getLfeChannelIndex());
    current.setNormalizeGain (computeNormalizeGain (loudness, *profile, maxPeakDb));
    current.updateColumnValues();
    return true;
}

void Worker::collectPeaks (ResultHolder& results, juce::int64 blockStart, int numFrames, int numChannels,
                           juce::HeapBlock<float>& values, juce::HeapBlock<float>& positions)
{
    // The sink keeps the over-shoots of the last block it measured; with nothing measured
    // now they would be the previous block's.
    if (numFrames > 0)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const int count = meterSink.copyPeaks (c, values.get(), positions.get());

            for (int e = 0; e < count; ++e)
                foundOverShoots[(size_t)e] = {values[e], blockStart + (juce::int64)std::floor (positions[e])};

            // One call per channel and block: a clipped file may over-shoot at every sample.
            results.addOverShoots (c, foundOverShoots.data(), count);
        }
    }

    for (int c = 0; c < numChannels; ++c)
        results.setChannelValue (c, meterSink.getMaxPeak (c));
}

void Worker::copyLoudness (ResultHolder& results)
{
    results.setLoudness (loudness.getIntegratedLoudness(), loudness.getMaxShortTermLoudness(),
                         loudness.getMaxMomentaryLoudness(), loudness.getLoudnessRange());
}

//==============================================================================
bool Worker::setUpNormalizeChain()
{
    auto& current = *job.load();

    // Also when the scan was skipped and the input is copied as it is.
    if (startTime.load() == 0)
        startTime = nowMs();

    // (A later pass of an input written anew goes on as any other.)
    if (current.isCompliant() && !writtenAnew)
    {
        auto copies = std::make_shared<const InputCopies> (planCopies (current.getInputFiles(), current.getStreamInfo().lengthInSamples, InputsRead::fileSourceOf (current)));
        const auto refusal = copies->refusal;

        if (refusal.isEmpty())
        {
            plannedCopies = std::move (copies); // the outputs are written next, from this plan
            current.getResults (true) = current.getResults (false);
            current.setNormalizeProgress (1.0f);
            current.updateColumnValues();
            current.stampChangeTime();
            return false;
        }

        // Its own bytes cannot stand as its output: it is written anew, as a WAV file of the
        // audio the scan measured, unchanged (unity gain, the limiter at rest).
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (current.getJobName()) + ": " + ControlCharacters::escape (refusal) + ": written anew instead of copied");
        current.setNormalizeGain (1.0f);
        writtenAnew = true;
    }

    current.setHasSuccessfullyBeenNormalized (false);
    current.setState (JobState::normalizing | JobState::analyzed);

    const auto info = chainInfoFor (current);

    // Both limiters take the profile's maximum true peak as their ceiling.
    NormalizeChain::Settings settings;
    settings.limitDbtp = valueOf (*profile, ProcessingValueNames::maxTruePeak);
    settings.attackMs = valueOf (*profile, ProcessingValueNames::limiterAttackTime) * 1000.0f;
    settings.releaseMs = valueOf (*profile, ProcessingValueNames::limiterReleaseTime) * 1000.0f;
    settings.absoluteGateLufs = valueOf (*profile, ProcessingValueNames::absoluteLoudnessThreshold);
    settings.relativeGateLu = valueOf (*profile, ProcessingValueNames::relativeLoudnessThreshold);
    settings.relativeRangeGateLu = valueOf (*profile, ProcessingValueNames::relativeLraThreshold);

    rewire();
    lastDevice = &normalizeChain.assemble (*wrapper, info, settings);

    sink = current.getOutputSink();

    if (sink == nullptr)
    {
        failJob ("the job has no output");
        return false;
    }

    if (!preroll (*lastDevice, sink, 0.0f, info) || !chainIsUsable())
    {
        releaseChain();
        return false;
    }

    current.getResults (true).setNumChannels (info.getNumChannels());
    return true;
}

bool Worker::preroll (AbstractProducerChainDevice& chain, BlockConsumer* consumer, float seconds, StreamInfo info)
{
    if (consumer == nullptr)
    {
        info.startPosition = (juce::int64) (seconds * info.sampleRate);
        chain.prepare (info);
        chainPrepared = true;
        return true;
    }

    AudioFileSourceExtractor extractor;
    const auto sources = chain.collectDevices (extractor);
    auto* fileSource = sources.isEmpty() ? nullptr : dynamic_cast<AudioFileSource*> (sources.getFirst());

    if (fileSource == nullptr)
    {
        failJob ("the chain reads no audio file");
        return false;
    }

    info.startPosition = 0;
    chain.prepare (info);
    chainPrepared = true;
    consumer->prepare (info);
    sinkPrepared = true;

    // Lead-in copied from the file straight into the sink (the worker asks for none).
    const auto leadIn = (juce::int64)std::nearbyint ((double)seconds * info.sampleRate);

    if (leadIn > 0)
    {
        juce::AudioBuffer<float> buffer (info.getNumChannels(), info.maxBlockSize);
        juce::int64 copied = 0;

        while (copied < leadIn && fileSource->hasMoreData())
        {
            buffer.clear();
            juce::AudioSourceChannelInfo block (&buffer, 0, (int)juce::jmin ((juce::int64)info.maxBlockSize, leadIn - copied));
            fileSource->produceBlock (block);

            if (block.numSamples <= 0)
                break;

            consumer->consumeBlock (block);
            copied += block.numSamples;
        }
    }

    return true;
}

bool Worker::chainIsUsable()
{
    if (setUpFailed ({{meterSink.getSetupResult(), meterSink.getSetupCode()},
                      {loudness.getSetupResult(), loudness.getSetupCode()},
                      {limiter.getSetupResult(), limiter.getSetupCode()},
                      {lfeLimiter.getSetupResult(), lfeLimiter.getSetupCode()}}))
        return false;

    if (sinkFailed())
        return false;

    return true;
}

void Worker::runNormalize()
{
    auto& current = *job.load();
    const auto& inputResults = current.getResults (false);
    auto& outputResults = current.getResults (true);

    auto info = chainInfoFor (current);
    const int numChannels = info.getNumChannels();
    const int blockSize = juce::jmin (normalizeBlockSize, info.maxBlockSize);

    juce::AudioBuffer<float> buffer (numChannels, info.maxBlockSize);
    juce::AudioSourceChannelInfo block (&buffer, 0, blockSize);

    // Shorter than one momentary block, a file has no loudness to aim at.
    if ((double)info.lengthInSamples < minimumLoudnessSeconds * info.sampleRate)
    {
        missingReason = MissingOutput::tooShort;
        current.setHasSuccessfullyBeenNormalized (false);
        return;
    }

    // An input whose loudest moment lies below the file's quantisation floor is silence.
    const int bits = juce::jmin (info.bitsPerSample, 24);
    const float noiseFloorDb = -20.0f * std::log10 (std::pow (2.0f, (float)bits));

    if (noiseFloorDb > inputResults.getMaxMomentary())
    {
        missingReason = MissingOutput::silence;
        current.setHasSuccessfullyBeenNormalized (false);
        return;
    }

    const float target = valueOf (*profile, ProcessingValueNames::integratedLoudness);
    const float tolerance = toleranceOf (*profile, ProcessingValueNames::integratedLoudness);
    const float lo = target - tolerance;
    const float hi = juce::jmax (target + tolerance, target - tolerance);
    const float limitDb = valueOf (*profile, ProcessingValueNames::maxTruePeak);
    const bool useLimiter = valueOf (*profile, ProcessingValueNames::useTruePeakLimiter) != 0.0f;

    const auto mainChannels = info.getChannelIndicesWithoutLfe();
    const auto lfeChannels = info.getLfeChannelIndex();

    for (int pass = 0;;)
    {
        current.setPassIndex (pass);
        const float gain = current.getNormalizeGain();

        // The true peak scales with the gain, so the input predicts the output's peaks.
        const float mainPeakDb = 20.0f * std::log10 (gain * largestPeak (inputResults, mainChannels));
        const float lfePeakDb = 20.0f * std::log10 (gain * largestPeak (inputResults, lfeChannels));

        // Without a limiter nothing can bring a hot LFE down: give up at once.
        if (lfePeakDb >= limitDb && !useLimiter)
        {
            missingReason = MissingOutput::neverComplied;
            current.setHasSuccessfullyBeenNormalized (false);
            return;
        }

        // Both limiters run or rest together, so that both branches keep the same delay.
        const bool limited = useLimiter && (mainPeakDb > limitDb || lfePeakDb >= limitDb);
        limiter.setBypass (!limited);
        lfeLimiter.setBypass (!limited);
        amplifier.setGain (gain);

        info.startPosition = 0;
        lastDevice->prepare (info);
        chainPrepared = true;
        sink->prepare (info);
        sinkPrepared = true;

        if (!chainIsUsable())
        {
            releaseChain();
            return;
        }

        auto* fileSource = InputsRead::fileSourceOf (current);
        juce::int64 position = fileSource != nullptr ? fileSource->getPosition() : 0;
        const juce::int64 length = info.lengthInSamples;
        juce::int64 written = 0;
        int emptyBlocks = 0;

        while (lastDevice->hasMoreData() && !threadShouldExit())
        {
            buffer.clear (0, blockSize);
            block.startSample = 0;
            block.numSamples = blockSize;
            lastDevice->produceBlock (block);
            sink->consumeBlock (block);

            const int delivered = juce::jmax (0, block.numSamples);

            if (length > 0)
                current.setNormalizeProgress ((float)((double)position / (double)length));

            position += delivered;
            written += delivered;

            for (int c = 0; c < numChannels; ++c)
                outputResults.setChannelValue (c, meterSink.getMaxPeak (c));

            copyLoudness (outputResults);

            emptyBlocks = delivered > 0 ? 0 : emptyBlocks + 1;

            if (emptyBlocks > maxEmptyBlocksInARow)
            {
                failJob ("the chain stopped delivering audio");
                break;
            }
        }

        releaseChain();

        if (threadShouldExit() || current.hasErrorsOccured())
            return;

        for (int c = 0; c < numChannels; ++c)
            outputResults.setChannelValue (c, meterSink.getMaxPeak (c));

        copyLoudness (outputResults);

        if (sourceFailed() || sinkFailed())
            return;

        if (written != length)
        {
            failJob ("the output holds " + juce::String (written) + " of " + juce::String (length) + " frames");
            return;
        }

        const float roundedPeak = roundToOneDecimal (outputResults.getMaxTruePeakDb());
        const float integrated = outputResults.getIntegratedLoudness();
        const bool complies = roundedPeak <= roundToOneDecimal (limitDb) && lo <= integrated && integrated < hi;

        current.setLimiterHasBeenUsed (limited);

        if (complies)
        {
            current.setHasSuccessfullyBeenNormalized (true);
            current.updateColumnValues();
            return;
        }

        current.setNormalizeGain (gain * loudness.gainForTarget (target));
        ++pass;

        if (pass >= maxNormalizePasses)
            missingReason = MissingOutput::neverComplied;

        if (!setUpNormalizeChain() || pass >= maxNormalizePasses)
        {
            releaseChain();
            return;
        }
    }
}

void Worker::setAfterPlacementHook (AfterPlacementHook hook) noexcept
{
    afterPlacementHook = hook;
}

//==============================================================================
void Worker::finishJob()
{
    releaseChain();
    lastDevice = nullptr;

    auto& current = *job.load();

    if (threadShouldExit())
    {
        current.markIncomplete();
        sink = nullptr;
        return;
    }

    current.setProcessingDurationInSec ((float)((double)(nowMs() - startTime.load()) / 1000.0));
    current.setAnalyzeBill (AnalyzeBill::makeFor (current.getInputFiles()));

    bool written = false;

    // A cut input is an error of its job, whose output and reports go where an errored
    // job's do; its input stays (deleteWatchFolderInputs).
    const bool cut = cutInputPath.isNotEmpty() && !current.hasErrorsOccured() && !scanFailed;
    // A compliant input is copied: its verdict as measured, before its cut makes it none.
    const bool inputComplied = current.isCompliant();

    if (cut)
        current.noteFailure (cutInputText (current.getStreamInfo(), cutInput));

    if ((cut || !current.hasErrorsOccured()) && !scanFailed)
    {
        // A watch-folder job's output, and a scan's copy, is named by the verdict, known only now.
        if (current.isWatchFolderJob())
            current.updateOutputFile();
        else if (!current.isNormalizeMode())
            current.updateOutputFileForState (true);

        written = writeOutputs (inputComplied);
    }

    sink = nullptr;

    // Only an output that was committed keeps its path and values; a job whose output is
    // not in place was not normalised, whatever its last pass measured.
    if (current.isNormalizeMode() && !written)
    {
        if (scanFailed && missingReason != MissingOutput::notEnoughMemory)
            missingReason = MissingOutput::unreadableInput;
        else if (missingReason == MissingOutput::none)
            missingReason = MissingOutput::writeFailure;

        current.setHasSuccessfullyBeenNormalized (false);
        current.setMissingOutput (missingReason);
        removePassFiles (current);
    }

    if (!scanFailed)
        current.setState (current.isNormalizeMode() ? (JobState::analyzed | JobState::normalized) : JobState::analyzed);

    current.updateColumnValues();

    if (current.isWatchFolderJob())
        finishWatchJob (written);
}

void Worker::removePassFiles (ProcessingJob& current)
{
    // A pass file is as large as its output: one kept until the row goes could fill the
    // disk that the next jobs write to.
    closeSinkFiles (current.getOutputSink());
    current.withLocations ([] (AudioFileLocationSet& l)
                           { l.removeTemporaryFiles(); });
}

bool Worker::writeOutputs (bool inputComplied)
{
    auto& current = *job.load();
    bool copyInputs = false;
    bool commitTemporaries = false;

    if (current.isNormalizeMode())
    {
        copyInputs = inputComplied && !writtenAnew;
        commitTemporaries = !copyInputs && current.hasSuccessfullyBeenNormalized();
    }
    else
    {
        copyInputs = !current.isNoCopyOnScan() || current.isWatchFolderJob();
    }

    if (!copyInputs && !commitTemporaries)
        return false;

    if (commitTemporaries)
    {
        // The writers are complete only once closed (the header and any pad byte).
        if (auto r = closeSinkFiles (sink); r.failed())
        {
            failJob (r.getErrorMessage(), passFileFailure());
            return false;
        }
    }

    const auto isOtherInput = [this, &current] (const juce::File& file)
    {
        auto* l = listener.load();
        return l != nullptr && l->isInputOfAnotherJob (current, file);
    };

    OutputPlacement placement (current, isOtherInput);

    if (copyInputs && !current.isNormalizeMode() && !current.isWatchFolderJob() && placement.copiesAreTheInputs())
        return true;

    auto copies = plannedCopies;

    if (copyInputs && copies == nullptr)
        copies = std::make_shared<const InputCopies> (planCopies (current.getInputFiles(), current.getStreamInfo().lengthInSamples, InputsRead::fileSourceOf (current)));

    if (const auto failed = placement.place (copyInputs, copies))
    {
        failJob (*failed);
        return false;
    }

    // The pass files are the outputs now; a copy left them unused.
    if (commitTemporaries)
        current.withLocations ([] (AudioFileLocationSet& l)
                               { l.releaseTemporaryFiles(); });
    else if (current.isNormalizeMode())
        removePassFiles (current);

    if (const auto failed = placement.checkPlaced())
    {
        failJob (*failed, current.getOutputFiles());
        return false;
    }

    return true;
}

void Worker::finishWatchJob (bool written)
{
    auto& current = *job.load();
    const auto outputs = written ? current.getOutputFiles() : juce::StringArray();

    // Tried again: its reports are written by the try that places its outputs.
    if (current.hasErrorsOccured() && current.failedOutsideTheInput())
        return;

    // Done only once its outputs and its reports are in place: the inputs go only then.
    const auto hook = afterPlacementHook.load();
    const bool failedByHook = hook != nullptr && hook (outputs);
    auto* l = listener.load();
    auto reports = l != nullptr ? l->placeWatchReports (current) : WorkerListener::PlacedReports();

    if (reports.failure.isEmpty() && failedByHook)
        reports.failure = "the reports were failed by the pause after the placement";

    const auto held = current.getHeldFolders();
    const auto takeBackReports = [&reports, &held]
    {
        for (const auto& report : reports.written)
            if (const auto back = held != nullptr ? held->takeBack (report) : juce::Result::fail ("no folder held"); back.failed())
                juce::Logger::writeToLog ("Worker: the report " + ControlCharacters::escape (report.getFileName()) + " stays: " + ControlCharacters::escape (back.getErrorMessage()));
    };

    if (reports.failure.isNotEmpty())
    {
        current.replaceFailureOutsideTheInput (reports.failure);
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (current.getJobName()) + ": " + ControlCharacters::escape (reports.failure));
        takeBackWatchOutputs (outputs);
        takeBackReports();
        return;
    }

    WatchInputDisposal disposal (current, inputWriters, cutInputPath.isNotEmpty());
    const auto failed = disposal.dispose (written, outputs, missingReason, damagedInputs);
    keptInputNotes.addArray (disposal.takeNotes());

    if (failed.has_value())
        failJob (*failed, outputs);

    // Its outputs were taken back: the retry writes its reports anew.
    if (written && current.hasErrorsOccured() && current.failedOutsideTheInput())
        takeBackReports();
}

//==============================================================================
void Worker::releaseChain()
{
    if (chainPrepared && lastDevice != nullptr)
        lastDevice->release();

    chainPrepared = false;

    if (sinkPrepared && sink != nullptr)
        sink->release();

    sinkPrepared = false;
}

bool Worker::sourceFailed()
{
    auto* fileSource = InputsRead::fileSourceOf (*job.load());

    if (fileSource == nullptr || fileSource->getResult().wasOk())
        return false;

    missingReason = MissingOutput::unreadableInput;

    if (const auto& fault = fileSource->getReadFault(); fault.failed())
    {
        failJob (fileSource->getResult().getErrorMessage(), fault);
    }
    else if (InputsRead::anInputReplaced (fileSource, job.load()->getInputFiles()))
    {
        // What was renamed onto the input was never read: the job is tried again, and
        // takes it as the file it is.
        failJob (fileSource->getResult().getErrorMessage(), true);
    }
    else if (fileSource->changedWhileRead())
    {
        // Nothing was found wrong in its bytes: the new version is taken as a new take.
        failJob (fileSource->getResult().getErrorMessage(), InputsRead::inputChangedStep (fileSource, job.load()->getInputFiles()));
    }
    else
    {
        // The versions read, while the source still knows them: kept as read.
        for (const auto& path : job.load()->getInputFiles())
            if (juce::File::isAbsolutePath (path))
                if (const auto opened = fileSource->getOpenedVersion (juce::File (path)))
                    damagedInputs.push_back ({juce::File (path), *opened});

        failJob (fileSource->getResult().getErrorMessage());
    }

    return true;
}

bool Worker::sinkFailed()
{
    auto* fileSink = dynamic_cast<AudioFileSink*> (sink);

    if (fileSink == nullptr || fileSink->getResult().wasOk())
        return false;

    failJob (fileSink->getResult().getErrorMessage(), passFileFailure());
    return true;
}

void Worker::takeBackWatchOutputs (const juce::StringArray& outputs)
{
    if (auto* current = job.load())
        OutputPlacement::takeBackWatchOutputs (*current, outputs);
}

FailedStep Worker::passFileFailure() const
{
    const auto passFiles = job.load()->getLocations().getTemporaryFiles();
    return FailedStep::of (FailedStep::Step::write, juce::File (passFiles.isEmpty() ? juce::String() : passFiles[0]), 0);
}

void Worker::notifyPassFinished()
{
    if (auto* l = listener.load())
        l->passFinished (this);
}

void Worker::failJob (const juce::String& reason, bool outsideTheInput)
{
    if (auto* current = job.load())
    {
        current->noteFailure (reason, outsideTheInput);
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (current->getJobName()) + ": " + ControlCharacters::escape (reason));
    }
}

void Worker::failForMemory()
{
    missingReason = MissingOutput::notEnoughMemory;
    failJob (notEnoughMemoryReason(), true);
}

const juce::String& Worker::notEnoughMemoryReason() noexcept
{
    return notEnoughMemoryString;
}

void Worker::failJob (const juce::String& reason, const FailedStep& failedStep)
{
    if (auto* current = job.load())
    {
        current->noteFailure (reason, failedStep);
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (current->getJobName()) + ": " + ControlCharacters::escape (reason));
    }
}

void Worker::failJob (const JobFailure& failure, const juce::StringArray& outputs)
{
    if (failure.step.has_value())
        failJob (failure.reason, *failure.step);
    else
        failJob (failure.reason, failure.outsideTheInput);

    if (failure.takeBackOutputs)
        takeBackWatchOutputs (outputs);
}
