#pragma once

// Fixtures for the worker tests: audio files written at test time, jobs wired to a file
// source and a WAV sink as the Core prepares them, and a listener that lets a test wait
// for a worker without sleeping.

#include "core/support/JobFixtures.h"
#include "core/workers/Worker.h"
#include "engine/formats/ContainerLength.h"
#include "engine/io/AudioFileSink.h"
#include "engine/io/AudioFileSource.h"
#include "engine/io/FileProbe.h"
#include "engine/io/MultiAudioFileSink.h"
#include "engine/io/MultiAudioFileSource.h"
#include "engine/support/UniqueTemporaryFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace WorkerFixtures
{
/** A fresh folder under the system's temporary folder, deleted with everything in it. */
class TempFolder
{
public:
    TempFolder()
        : folder (fixtures::createUniqueTemporaryFolder ("sonorell-worker-"))
    {
    }

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

/** Sample of channel ch at frame n. */
using SignalFunction = std::function<float (int channel, juce::int64 frame)>;

/** A sine of the given peak level (dBFS) and frequency. */
inline SignalFunction sine (double sampleRate, double frequencyHz, float peakDb, juce::int64 phaseOffset = 0)
{
    const float amplitude = juce::Decibels::decibelsToGain (peakDb, -1000.0f);
    return [=] (int, juce::int64 frame)
    {
        return amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * frequencyHz * (double)(frame + phaseOffset) / sampleRate);
    };
}

/** One signal per channel. */
inline SignalFunction perChannel (std::vector<SignalFunction> channels)
{
    return [channels] (int ch, juce::int64 frame)
    { return channels[(size_t)ch](ch, frame); };
}

inline SignalFunction silence()
{
    return [] (int, juce::int64)
    { return 0.0f; };
}

/** Writes a WAV file with JUCE's writer: the channel layout of the WAVE mask, the bit
    depth (32 = float), numFrames of the signal. @returns false when JUCE refuses. */
inline bool writeWav (const juce::File& file, int channelMask, double sampleRate, int bitsPerSample,
                      juce::int64 numFrames, const SignalFunction& signal)
{
    file.deleteFile();
    juce::AudioChannelSet layout;

    for (int bit = 0; bit < 18; ++bit)
        if ((channelMask & (1 << bit)) != 0)
            layout.addChannel ((juce::AudioChannelSet::ChannelType) (juce::AudioChannelSet::left + bit));

    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, layout, bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    const int numChannels = layout.size();
    constexpr int chunk = 8192;
    juce::AudioBuffer<float> buffer (numChannels, chunk);

    for (juce::int64 start = 0; start < numFrames; start += chunk)
    {
        const int count = (int)juce::jmin ((juce::int64)chunk, numFrames - start);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < count; ++i)
                buffer.setSample (ch, i, signal (ch, start + i));

        if (!writer->writeFromAudioSampleBuffer (buffer, 0, count))
            return false;
    }

    return true;
}

/** Reads a whole file back: its reader's description and samples. */
struct ReadBack
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;
    int bitsPerSample = 0;
    int channelMask = 0;
    juce::AudioBuffer<float> samples;
};

inline ReadBack readBack (const juce::File& file)
{
    ReadBack result;
    auto probe = probeAudioFile (file);

    if (probe.failed())
        return result;

    auto& reader = *probe.reader;
    result.sampleRate = reader.sampleRate;
    result.numChannels = (int)reader.numChannels;
    result.lengthInSamples = reader.lengthInSamples;
    result.bitsPerSample = (int)reader.bitsPerSample;
    result.channelMask = probe.info.wavMultiChannelMask;
    result.samples.setSize (result.numChannels, (int)reader.lengthInSamples);
    reader.read (&result.samples, 0, (int)reader.lengthInSamples, 0, true, true);
    return result;
}

/** A file source that reads like the normal one but can fail or act once a given number
    of frames has been delivered over all passes (the scan reads the file once, then each
    normalise pass once more). */
class ScriptedFileSource : public AudioFileSource
{
public:
    std::function<void()> action;       ///< run once on the worker thread at the trigger
    juce::int64 triggerTotalFrame = -1; ///< -1: never
    bool failReadAtTrigger = false;
    juce::int64 positionOffset = 0; ///< added to getPosition (a file resumed far into it)

    void produceBlock (juce::AudioSourceChannelInfo& block) override
    {
        if (triggerTotalFrame >= 0 && totalDelivered >= triggerTotalFrame && !triggered)
        {
            triggered = true;

            if (action)
                action();

            if (failReadAtTrigger)
            {
                noteReadFailure();
                block.numSamples = 0;
                return;
            }
        }

        AudioFileSource::produceBlock (block);
        totalDelivered += juce::jmax (0, block.numSamples);
        ++numBlocks;
    }

    juce::int64 getPosition() const override { return AudioFileSource::getPosition() + positionOffset; }

    juce::int64 totalDelivered = 0;
    int numBlocks = 0;

private:
    bool triggered = false;
};

/** What a test asks of a job. */
struct JobSetup
{
    juce::File input;                 ///< or, for a group, the stored "~" path
    juce::StringArray discriminators; ///< a split-mono group when not empty
    juce::File output;                ///< output path (single file or the group's stored form)
    std::unique_ptr<ProcessingProfile> profile = StandardProfiles::createEbuR128v2011();
    bool normalize = true;
    bool noCopyOnScan = true;
    bool watchFolder = false;
    ScriptedFileSource* scripted = nullptr; ///< filled in: the job's source
};

/** A job wired as the Core's preparation makes it: probed source (one reader, or one per
    mono file of a group), the probed stream, the profile, temporary files and a WAV sink
    in normalise mode. @returns null when a file cannot be probed. */
inline std::unique_ptr<ProcessingJob> makeWorkerJob (JobSetup& setup)
{
    AudioFileLocationSet locations (setup.input.getFullPathName(), setup.output.getFullPathName());

    for (const auto& suffix : setup.discriminators)
        locations.addDiscriminator (suffix);

    const auto inputs = locations.getInputFiles();
    StreamInfo info;
    std::unique_ptr<AudioFileSource> source;
    setup.scripted = nullptr;

    if (setup.discriminators.isEmpty())
    {
        auto probe = probeAudioFile (juce::File (inputs[0]));

        if (probe.failed())
            return {};

        info = probe.info;
        auto scripted = std::make_unique<ScriptedFileSource>();
        scripted->setReader (std::move (probe.reader));
        setup.scripted = scripted.get();
        source = std::move (scripted);
    }
    else
    {
        // Channel i of the group is the i-th front channel (L, R, C ...).
        auto multi = std::make_unique<MultiAudioFileSource>();
        int mask = 0;

        for (int i = 0; i < inputs.size(); ++i)
        {
            auto probe = probeAudioFile (juce::File (inputs[i]));

            if (probe.failed())
                return {};

            if (i == 0)
                info = probe.info;

            multi->addReader (i, std::move (probe.reader));
            mask |= 1 << i;
        }

        info.wavMultiChannelMask = mask;
        info.multiMonoStream = true;
        source = std::move (multi);
    }

    auto job = std::make_unique<ProcessingJob> (JobFixtures::standardRules(), std::move (locations));
    job->setStreamInfo (info);
    job->setProfile (std::move (setup.profile));
    job->setNormalizeMode (setup.normalize);
    job->setNoCopyOnScan (setup.noCopyOnScan);
    job->setWatchFolderJob (setup.watchFolder);
    job->setSource (std::move (source));

    if (setup.normalize)
    {
        const auto temporaries = job->withLocations ([] (AudioFileLocationSet& l)
                                                     { return l.createTemporaryFiles(); });

        if (temporaries.size() == 1)
        {
            job->setOutputSink (makeWavFileSink (temporaries[0], info));
        }
        else
        {
            auto monoInfo = info;
            monoInfo.wavMultiChannelMask = 1;
            auto sink = std::make_unique<MultiAudioFileSink>();

            for (const auto& path : temporaries)
                sink->addTarget (makeWavFileTarget (path, monoInfo));

            job->setOutputSink (std::move (sink));
        }
    }

    job->updateColumnValues();
    return job;
}

/** Records what a worker reports and lets the test wait for the end of the job. */
class RecordingListener : public WorkerListener
{
public:
    void passFinished (Worker* worker) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        ++numPasses;
        statesAtPass.add (worker->getJob() != nullptr ? worker->getJob()->getState() : -1);
    }

    void workerFinished (Worker* worker) override
    {
        worker->releaseJob();
        worker->reset();
        const std::lock_guard<std::mutex> guard (mutex);
        finished = true;
        ++numFinished;
        condition.notify_all();
    }

    /** Waits until workerFinished was called (at most timeout). */
    bool waitForFinish (std::chrono::seconds timeout = std::chrono::seconds (300))
    {
        std::unique_lock<std::mutex> lock (mutex);
        return condition.wait_for (lock, timeout, [this]
                                   { return finished; });
    }

    int getNumPasses() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return numPasses;
    }

    juce::Array<int> getStatesAtPass() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return statesAtPass;
    }

    int getNumFinished() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return numFinished;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
    int numPasses = 0;
    int numFinished = 0;
    juce::Array<int> statesAtPass;
};

/** Runs the job on a fresh worker and waits for it. @returns false on a time-out. */
inline bool runToCompletion (ProcessingJob& job, RecordingListener& listener)
{
    Worker worker;
    worker.setListener (&listener);

    if (!worker.startJob (&job))
        return false;

    return listener.waitForFinish();
}
/** The failure a job of an input read as the audio it holds may have: none, or, for an
    input that holds fewer frames than its header gives (a file cut short), or whose
    container promises more without giving a length (an Ogg without its end-of-stream
    page), that it was processed as cut, which leaves it complying on neither side. Empty when the job is as
    such a job must be; else what is wrong. */
inline juce::String whatIsWrongWithAJobReadAsItIs (const ProcessingJob& job, const juce::File& input)
{
    const auto reason = job.getFailureReason();

    if (!job.hasErrorsOccured())
        return {};

    const auto judged = ContainerLength::judge (input);
    const auto promised = judged.promisedFrames;
    const bool cut = promised < 0 ? judged.verdict == ContainerLength::Verdict::promisesMore
                                  : promised > job.getStreamInfo().lengthInSamples;

    if (!reason.startsWith ("processed as cut: the file ends at ") || !cut)
        return "failed: " + reason;

    if (job.isCompliant() || job.isOutputCompliant())
        return "a cut input complies";

    return {};
}
} // namespace WorkerFixtures
