/*
 * Keeps what is known about one input file, or one group of mono files, on its way from scan to
 * output: paths, state bits, measured results, failures and the stored XML form. Changes go into
 * atomics, the result holders or guarded fields; updateColumnValues() then derives one set of
 * column values from them. isCompliant() and the output naming read that set, so a change that
 * bears on a verdict counts once the set is refreshed. Paths and naming settings are read under
 * locationsLock, the other shared fields under lock. Both are plain mutexes, so a method must
 * leave its guarded block before it calls another one that locks.
 */
#include "core/jobs/ProcessingJob.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FilePlacement.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/NameStatus.h"
#include "engine/io/FileInfo.h"
#include "engine/io/FileProbe.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// The column ids that get a prepared Identifier in columnId(); a new id outside these two ends
// still works but is built anew at each use.
constexpr int firstColumnId = JobColumn::jobState;
constexpr int lastColumnId = JobColumn::processingDurationSec;
// The seven state bits a stored job may carry. fromXml() masks with it, so a stored 130 (128 + 2)
// is loaded as 2.
constexpr int allStateBits = 127;

// Element names shared by writeXml() and fromXml(). Renaming one makes that part of jobs stored
// earlier go unfound, and without the locations element the job is refused.
const juce::String locationsTag{"AudioFileLocationSet"};
const juce::String streamInfoTag{"AudioStreamInfo"};
const juce::String profileTag{"ProcessingProfile"};
const juce::String inputResultsTag{"InputResults"};
const juce::String outputResultsTag{"OutputResults"};
const juce::String analyzeBillTag{"AnalyzeBill"};

juce::int64 nowMs() { return juce::Time::currentTimeMillis(); }

// Reads a number that may have been stored damaged: NaN or infinity gives the fallback, and a
// finite value is limited to the float range before the cast, because converting a double outside
// that range is undefined. A stored 1e300 becomes the largest float.
float readFloat (const juce::XmlElement& element, const juce::String& name, float fallback)
{
    const auto value = element.getDoubleAttribute (name, (double)fallback);
    return std::isfinite (value) ? (float)juce::jlimit ((double)std::numeric_limits<float>::lowest(),
                                                        (double)std::numeric_limits<float>::max(), value)
                                 : fallback;
}

/** The measured figures of one side, read once per refresh. */
struct SideFigures
{
    float maxTruePeakDb;
    float integrated;
    float maxMomentary;
    float maxShortTerm;
    float loudnessRange;

    static SideFigures of (const ResultHolder& holder)
    {
        // Filled by position, so the getters must stay in the order of the fields above.
        return {holder.getMaxTruePeakDb(), holder.getIntegratedLoudness(), holder.getMaxMomentary(),
                holder.getMaxShortTerm(), holder.getLoudnessRange()};
    }
};

/** A measurement complies with a profile value; a value whose switch for the side is off
    counts as complying. A profile without the value cannot vouch for anything. */
bool complies (const ProcessingProfile& profile, const char* name, float measured, bool outputSide)
{
    const auto* value = profile.getValue (name);

    if (value == nullptr)
        return false;

    // Each side goes by its own switch: with the scanning switch off, any figure passes for the
    // input, while the same value can still fail the output.
    const auto active = outputSide ? value->isActivOnNormalizing() : value->isActivOnScanning();
    return !active || value->isCompliant (measured);
}

/** Bit c set when channel c's maximum true peak complies with "Max. True Peak". */
juce::int64 channelTruePeakMask (const ProcessingProfile& profile, const ResultHolder& holder, int numChannels,
                                 bool outputSide)
{
    juce::int64 mask = 0;

    // Stops at 63 channels so that the shift stays off the sign bit of the signed 64-bit mask;
    // channels beyond that get no bit. With three channels of which 0 and 2 comply the mask is 1 +
    // 4 = 5.
    for (int c = 0; c < juce::jmin (numChannels, 63); ++c)
        if (complies (profile, ProcessingValueNames::maxTruePeak, holder.getChannelValue (c, true), outputSide))
            mask |= (juce::int64)1 << c;

    return mask;
}

// The LFE channel is taken out of the full channels and written after the dot: six channels with
// the LFE bit in the mask give "5.1", six without it "6.0", and two without it "2.0".
juce::String channelLayoutText (const StreamInfo& info)
{
    const auto lfeCount = (info.wavMultiChannelMask & (1 << StreamInfo::lfeChannelType)) != 0 ? 1 : 0;
    return juce::String (info.getNumChannels() - lfeCount) + "." + juce::String (lfeCount);
}
} // namespace

//==============================================================================
ProcessingJob::ProcessingJob (const FileGroupingRuleList& groupingRules, AudioFileLocationSet locationSet)
    : locations (std::move (locationSet))
{
    const auto displayName = locations.getInputFileName (false);
    // A second copy of the path, guarded by lock, so that computeColumnValues() can read it along
    // with its other fields without taking locationsLock. refreshInputPath() has to bring it up to
    // date when the locations change.
    inputPathAsStored = locations.getInputFileName (true);
    // Without a matching rule the job gets a default one, so canJoin() and joinGroupNameOf() can
    // use groupingRule without a test.
    groupingRule = findFileGroupingRule (groupingRules, displayName).value_or (FileGroupingRule());
    // The part after the last slash; a path without a slash is taken whole.
    jobName = inputPathAsStored.fromLastOccurrenceOf ("/", false, false);
    stampChangeTime();
    updateColumnValues();
}

// Members go in reverse order: the sink closes its files before the locations delete the
// temporary files they own.
ProcessingJob::~ProcessingJob() = default;

// Gives the key of a column in columnValues. Making an Identifier from a string means a lookup in
// JUCE's string pool, so those of the known range are made once, on first use, and then found by
// index: id firstColumnId + 3 is table entry 3.
juce::Identifier ProcessingJob::columnId (int id)
{
    static const auto ids = []
    {
        std::array<juce::Identifier, lastColumnId - firstColumnId + 1> table;

        for (size_t i = 0; i < table.size(); ++i)
            table[i] = juce::Identifier (juce::String (firstColumnId + (int)i));

        return table;
    }();

    if (id >= firstColumnId && id <= lastColumnId)
        return ids[(size_t)(id - firstColumnId)];

    return juce::Identifier (juce::String (id));
}

//==============================================================================
void ProcessingJob::refreshStateColumn()
{
    // Writes the one column instead of computing the whole set. The state is read inside the lock,
    // so of two threads that changed it, the one that writes last cannot put back the older value.
    const std::lock_guard<std::mutex> guard (lock);
    columnValues.set (columnId (JobColumn::jobState), jobState.load());
}

void ProcessingJob::setState (int state)
{
    // exchange() returns the state it replaced in the same step, so noteStateChange() judges the
    // change that really took place even when another thread changes the state too.
    noteStateChange (jobState.exchange (state), state);
    stampChangeTime();
    refreshStateColumn();
}

void ProcessingJob::addStateBits (int bits)
{
    // Sets the bits in one atomic step, so bits set by another thread meanwhile are not lost. The
    // new state is worked out from the returned one: old 1 with bits 4 gives 5.
    const int old = jobState.fetch_or (bits);
    noteStateChange (old, old | bits);
    stampChangeTime();
    refreshStateColumn();
}

void ProcessingJob::clearStateBits (int bits)
{
    // The counterpart of addStateBits(): the bits given are removed and the others stay, so old 5
    // with bits 4 gives 1.
    const int old = jobState.fetch_and (~bits);
    noteStateChange (old, old & ~bits);
    stampChangeTime();
    refreshStateColumn();
}

void ProcessingJob::noteStateChange (int oldState, int newState) noexcept
{
    // Comes before the early return below, so that the journal also gets the changes of a job a
    // worker holds; only the two reopening counters leave those out.
    noteInJournal();

    // A job a worker holds is never passed over by the list's search, so its changes
    // need not restart it.
    if (listCounters == nullptr || handedOutToWorker.load())
        return;

    // Only the step from settled to not settled counts, as it puts work back behind a search that
    // has already passed the job. The two modes are tested apart, since one change can reopen the
    // job for one mode and not for the other.
    if (JobState::isSettled (oldState, true) && !JobState::isSettled (newState, true))
        ++listCounters->reopenedForScan;

    if (JobState::isSettled (oldState, false) && !JobState::isSettled (newState, false))
        ++listCounters->reopenedForNormalise;
}

void ProcessingJob::noteInJournal() noexcept
{
    // A job without list counters, such as one still being built by fromXml(), has no journal to
    // note in.
    if (listCounters != nullptr)
        listCounters->stateChanges.note (getJobId());
}

void ProcessingJob::setNormalizeMode (bool normalize) noexcept
{
    // The journal is told only when the mode really flips; setting the same mode again leaves no
    // note.
    if (normalizeMode.exchange (normalize) != normalize)
        noteInJournal();
}

void ProcessingJob::setOriginalOrder (int order) noexcept
{
    originalOrder = order;

    // Counts each call, even one that writes the order the job had already.
    if (listCounters != nullptr)
        ++listCounters->orderWrites;
}

void ProcessingJob::setInputModified (bool modified)
{
    if (modified)
    {
        addStateBits (JobState::inputModified);
        return;
    }

    // Clearing does its work only if the bit was set. clearStateBits() would stamp a new change
    // time at each call, and a repeated check of an unmodified file would make the job look
    // changed each time.
    if (const int old = jobState.fetch_and (~JobState::inputModified); (old & JobState::inputModified) != 0)
    {
        noteStateChange (old, old & ~JobState::inputModified);
        stampChangeTime();
        refreshStateColumn();
    }
}

bool ProcessingJob::isProcessed() const
{
    // The mode decides which bit counts, so a job that was analysed but not normalised is
    // processed in scan mode and turns unprocessed when the mode is switched to normalise.
    return normalizeMode ? hasStateBit (JobState::normalized) : hasStateBit (JobState::analyzed);
}

void ProcessingJob::setInputPresent (bool present)
{
    // A repeated call with the same value leaves the change time alone; setRunning() follows the
    // same rule.
    if (inputPresent.exchange (present) != present)
        stampChangeTime();
}

void ProcessingJob::setRunning (bool shouldBeRunning)
{
    if (running.exchange (shouldBeRunning) != shouldBeRunning)
        stampChangeTime();
}

void ProcessingJob::stampChangeTime()
{
    changeTime = nowMs();
}

//==============================================================================
void ProcessingJob::setStreamInfo (const StreamInfo& info)
{
    {
        // The block ends before updateColumnValues(), which takes the same lock again and would
        // block forever if it were still held here.
        const std::lock_guard<std::mutex> guard (lock);
        storeStreamInfo (info);
    }

    noteInJournal();
    updateColumnValues();
}

// Takes no lock itself: setStreamInfo() calls it with the lock held, and fromXml() before anyone
// else knows the job.
void ProcessingJob::storeStreamInfo (const StreamInfo& info)
{
    streamInfo = info;
    const bool hasRate = info.sampleRate > 0.0;
    // With 96000 samples at 48000 Hz and two channels the duration is 2 seconds and the channel
    // seconds are 4. Without a sample rate the duration is 0, while channelSeconds becomes -1 to
    // tell "unknown" from an empty file.
    durationSeconds = hasRate ? (double)info.lengthInSamples / info.sampleRate : 0.0;
    channelSeconds = hasRate ? ((double)info.lengthInSamples / info.sampleRate) * (double)info.getNumChannels() : -1.0;
}

StreamInfo ProcessingJob::getStreamInfo() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return streamInfo;
}

void ProcessingJob::setSource (std::unique_ptr<BlockProducer> newSource)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // After the swap newSource holds the previous source. It is destroyed by the reset()
        // below, outside the lock, so that its destructor does not hold up threads reading the
        // job.
        std::swap (source, newSource);
    }

    newSource.reset();
    updateColumnValues();
}

void ProcessingJob::setOutputSink (std::unique_ptr<BlockConsumer> newSink)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::swap (outputSink, newSink);
    }

    // Destroys the previous sink outside the lock and before this method returns, so its cleanup
    // is over when the caller goes on. A null argument thus just ends the current sink.
    newSink.reset();
    updateColumnValues();
}

// The job keeps ownership: the pointer is good until the next setSource() or the end of the job,
// and the lock covers just the reading of it. The same holds for getOutputSink() and
// setOutputSink().
BlockProducer* ProcessingJob::getSource() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return source.get();
}

BlockConsumer* ProcessingJob::getOutputSink() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return outputSink.get();
}

void ProcessingJob::setProfile (std::unique_ptr<ProcessingProfile> newProfile)
{
    // Turns sole ownership into shared ownership, so that getProfile() can hand out snapshots that
    // outlive a change of profile.
    setProfile (std::shared_ptr<const ProcessingProfile> (std::move (newProfile)));
}

void ProcessingJob::setProfile (std::shared_ptr<const ProcessingProfile> newProfile)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The previous profile leaves with the parameter, after the guard is gone. The columns are not
    // computed here, so the verdicts follow the new profile from the next updateColumnValues() on.
    std::swap (profile, newProfile);
}

std::shared_ptr<const ProcessingProfile> ProcessingJob::getProfile() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return profile;
}

void ProcessingJob::setAnalyzeBill (std::optional<AnalyzeBill> bill)
{
    const std::lock_guard<std::mutex> guard (lock);
    analyzeBill = std::move (bill);
}

std::optional<AnalyzeBill> ProcessingJob::getAnalyzeBill (bool outputSide) const
{
    // The bill describes the input files, so the output side has none to give.
    if (outputSide)
        return std::nullopt;

    const std::lock_guard<std::mutex> guard (lock);
    return analyzeBill;
}

//==============================================================================
AudioFileLocationSet ProcessingJob::getLocations() const
{
    // Returns a copy, so a caller can go through several paths of one moment without holding the
    // lock.
    const std::lock_guard<std::mutex> guard (locationsLock);
    return locations;
}

void ProcessingJob::refreshInputPath()
{
    // The path is fetched first, as getInputFileName() takes and releases locationsLock by itself;
    // the two locks are thus held one after the other and not nested.
    const auto path = getInputFileName (true);
    const std::lock_guard<std::mutex> guard (lock);
    inputPathAsStored = path;
}

juce::String ProcessingJob::getInputFileName (bool asStored) const
{
    const std::lock_guard<std::mutex> guard (locationsLock);
    return locations.getInputFileName (asStored);
}

juce::StringArray ProcessingJob::getInputFiles() const
{
    const std::lock_guard<std::mutex> guard (locationsLock);
    return locations.getInputFiles();
}

juce::StringArray ProcessingJob::getOutputFiles() const
{
    const std::lock_guard<std::mutex> guard (locationsLock);

    // No output path: no output files either, not one empty path.
    if (locations.getOutputFile().isEmpty())
        return {};

    return locations.getOutputFiles();
}

juce::String ProcessingJob::getOutputFile() const
{
    const std::lock_guard<std::mutex> guard (locationsLock);
    return locations.getOutputFile();
}

void ProcessingJob::updateOutputFile()
{
    updateOutputFile (OutputNaming::Settings::fromIOProvider());
}

// Gathers what OutputNaming needs to choose folder and extension. With measured true the job
// counts as analysed although its analyzed bit is not set yet, for a caller that has the figures
// before the state changes.
OutputNaming::Job ProcessingJob::describeForNaming (bool measured) const
{
    OutputNaming::Job job;
    job.displayInputPath = getInputFileName (false);
    job.isWatchFolderJob = watchFolderJob;
    job.normalizeMode = normalizeMode;
    job.errorsOccured = errorsOccured;
    // Read from the column values, so they must have been refreshed after the last measurement or
    // the path is formed from the old verdict.
    job.isCompliant = isCompliant();
    job.isAnalyzed = measured || hasStateBit (JobState::analyzed);
    // Scan mode copies the input; normalise mode copies an input that complied already.
    job.isVerbatimCopy = !job.normalizeMode || (job.isAnalyzed && job.isCompliant);
    return job;
}

void ProcessingJob::updateOutputFile (const OutputNaming::Settings& settings)
{
    updateOutputFile (settings, false);
}

void ProcessingJob::updateOutputFile (const OutputNaming::Settings& settings, bool measured)
{
    // Taken before anything is changed below, so that the folder choice, the watch-folder test and
    // the path all rest on the same description.
    const auto job = describeForNaming (measured);

    if (OutputNaming::usesWatchFolderNaming (job, settings))
    {
        // The non_compliant folder is made up front so the watch folder's users find it;
        // a failure shows later, when a file is written into it.
        if (const auto nonCompliant = OutputNaming::getNonCompliantFolder (settings); nonCompliant != juce::File())
            ConfiguredFolders::createFolder (nonCompliant);
    }

    // A watch-folder job's number is chosen among the files in its folder when it ends.
    if (job.isWatchFolderJob)
    {
        // Back to the plain name: a number claimed for an earlier run says nothing about the names
        // free at the end of this one. claimWatchFolderNames() sets both again.
        watchFolderNumberChosen = false;
        outputNumber = 1;
    }

    // A job that ended without an output names none until it runs again.
    const auto outputPath = getMissingOutput() == MissingOutput::none
                                ? OutputNaming::withNumber (OutputNaming::makeOutputFile (job, settings).getFullPathName(), outputNumber.load())
                                : juce::String();
    // The settings are kept together with the path they made, so that updateOutputFileForState()
    // can form the path again from the same settings when only the state, the verdict or the
    // number has changed.
    withLocations ([this, &outputPath, &settings] (AudioFileLocationSet& set)
                   {
        set.setOutputFile (outputPath);
        namingSettings = settings; });
}

// Forms the path again with the last settings used. Before the first updateOutputFile() there are
// none, as for a job just loaded from XML, and nothing happens.
void ProcessingJob::updateOutputFileForState (bool measured)
{
    std::optional<OutputNaming::Settings> settings;

    {
        const std::lock_guard<std::mutex> guard (locationsLock);
        // Copied out, so that the lock is free again when updateOutputFile() reads the locations
        // through getInputFileName().
        settings = namingSettings;
    }

    if (settings.has_value())
        updateOutputFile (*settings, measured);
}

OutputNaming::Settings ProcessingJob::lastNamingSettings() const
{
    {
        const std::lock_guard<std::mutex> guard (locationsLock);

        if (namingSettings.has_value())
            return *namingSettings;
    }

    // Reached with the lock released, and only while no path has been formed yet; the settings
    // read here are not stored.
    return OutputNaming::Settings::fromIOProvider();
}

// Called by OutputNumbering when the job's place among the list's names changes. The two report
// numbers are simply stored, while the audio number may also change the output path.
void ProcessingJob::setOutputNumbers (const OutputNaming::Numbers& numbers)
{
    inputReportNumber = numbers.inputReport;
    outputReportNumber = numbers.outputReport;

    // The exchange comes first, so the number is stored in any case. The path is formed again only
    // if the number differs and the job is unprocessed, so a job that has run keeps the path it
    // has. Watch-folder jobs are left out, as they take their number from claimWatchFolderNames().
    if (outputNumber.exchange (numbers.output) != numbers.output && isUnprocessed() && !isWatchFolderJob())
        updateOutputFileForState();
}

OutputNaming::Numbers ProcessingJob::getOutputNumbers() const noexcept
{
    return {outputNumber.load(), inputReportNumber.load(), outputReportNumber.load()};
}

// Claims one number for the audio and the reports together. The lambda lists the paths the job
// would write under a given number; leaving a path out of it means that nothing keeps that name
// for the job. An empty audioPath claims report names only. Returns the number of the claim, of
// which only values above 0 are taken over.
int ProcessingJob::claimWatchFolderNames (const juce::String& audioPath, int firstNumber)
{
    const auto job = describeForNaming();
    const auto settings = lastNamingSettings();
    const auto locationsNow = getLocations();
    // A job with an error is reported with the failures (ReportManager::getFileReportBasePath).
    const bool inputCompliant = !job.errorsOccured && job.isCompliant;
    // The output side also counts as compliant when normalising succeeded, even though the input
    // did not comply. An error overrules both and sends the reports to the failures.
    const bool outputCompliant = !job.errorsOccured && (job.isCompliant || hasSuccessfullyBeenNormalized());

    auto claim = OutputNameClaims::claim ([&] (int number)
                                          {
        juce::StringArray paths;

        if (audioPath.isNotEmpty())
        {
            // Works on a copy whose output path carries the number being tried, so that
            // getOutputFiles() names each file of a split group under that number while the job's
            // own path stays as it is.
            auto numbered = locationsNow;
            numbered.setOutputFile (OutputNaming::withNumber (audioPath, number));
            paths.addArray (numbered.getOutputFiles());

            // A user's job in normalise mode may write its output's report beside the audio.
            if (!job.isWatchFolderJob && job.normalizeMode)
                paths.add (juce::File (numbered.getOutputFile()).withFileExtension ("txt").getFullPathName());
        }

        // Both reports are listed because they may land in different folders, depending on each
        // side's verdict. Where the two sides give the same path it is entered once.
        if (job.isWatchFolderJob)
            for (const auto inputSide : {true, false})
                if (const auto report = OutputNaming::makeWatchFolderReportFile (job, settings, inputSide ? inputCompliant : outputCompliant, number, inputSide);
                    report != juce::File())
                    paths.addIfNotAlreadyThere (report.getFullPathName());

        return paths; },
                                          firstNumber);

    const auto number = claim.getNumber();

    // Without a valid number the job keeps the one it had, and watchFolderNumberChosen is not set.
    if (number > 0)
    {
        outputNumber = number;
        watchFolderNumberChosen = true;
    }

    const std::lock_guard<std::mutex> guard (locationsLock);
    // Stored even when no number was taken, so it replaces what was held before.
    // holdsWatchFolderName() looks the paths up here, and releaseWatchFolderNames() gives them up.
    watchFolderNames = std::move (claim);
    return number;
}

bool ProcessingJob::isInWatchOutput (const juce::File& file) const
{
    const auto settings = lastNamingSettings();

    // Without a watch output folder no file can lie in it; an empty file is ruled out before its
    // parent is asked for.
    if (settings.watchfolderOutputDir == juce::File() || file == juce::File())
        return false;

    // Only the direct parent is compared: a file right in the watch output or in its non-compliant
    // folder counts, one in any other subfolder does not.
    const auto folder = file.getParentDirectory();
    return FilePlacement::isSameFile (folder, settings.watchfolderOutputDir) || FilePlacement::isSameFile (folder, OutputNaming::getNonCompliantFolder (settings));
}

bool ProcessingJob::holdsWatchFolderName (const juce::File& file) const
{
    const std::lock_guard<std::mutex> guard (locationsLock);
    // Compares full path names as text, so the file must be written the way
    // claimWatchFolderNames() listed it.
    return watchFolderNames.getPaths().contains (file.getFullPathName());
}

void ProcessingJob::releaseWatchFolderNames()
{
    // Declared outside the block so that the claim it receives is destroyed after locationsLock is
    // released.
    OutputNameClaims released;

    {
        const std::lock_guard<std::mutex> guard (locationsLock);
        std::swap (released, watchFolderNames);
    }
}

std::shared_ptr<HeldFolders> ProcessingJob::getHeldFolders() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return heldFolders;
}

void ProcessingJob::setHeldFolders (std::shared_ptr<HeldFolders> held)
{
    const std::lock_guard<std::mutex> guard (lock);
    heldFolders = std::move (held);
}

void ProcessingJob::keepInputFolder (std::shared_ptr<const void> registration)
{
    const std::lock_guard<std::mutex> guard (lock);

    // A registration is kept once, compared by the object it points to, and a null one is ignored.
    // The job shares its ownership, so the registration lasts at least as long as the job.
    if (registration != nullptr && std::find (inputFolders.begin(), inputFolders.end(), registration) == inputFolders.end())
        inputFolders.push_back (std::move (registration));
}

juce::File ProcessingJob::getWatchFolderReportFile (bool compliantSide, const juce::File& folderWithoutOutput, bool inputSide) const
{
    auto settings = lastNamingSettings();

    // If the output folder is not set, or a plain file has its name, the report goes to the folder
    // the caller gives. Only the local copy of the settings is changed, so later paths are not
    // affected.
    if (settings.watchfolderOutputDir == juce::File() || FolderHandles::existsAsFile (settings.watchfolderOutputDir))
        settings.watchfolderOutputDir = folderWithoutOutput;

    return OutputNaming::makeWatchFolderReportFile (describeForNaming(), settings, compliantSide, outputNumber.load(), inputSide);
}

//==============================================================================
void ProcessingJob::resetResults (bool keepInput)
{
    // With keepInput the scan's figures, progress and duration survive, so that normalising can be
    // started again without measuring the input again.
    if (!keepInput)
    {
        scanProgress = 0.0f;
        processingDurationInSec = 0.0f;
        inputResults.clear();
    }

    normalizeProgress = 0.0f;
    outputResults.clear();
    successfullyNormalized = false;
    missingOutput = (int)MissingOutput::none;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Until updateColumnValues() below swaps in the new set, a reader finds no values rather
        // than those of the old run. The results must be cleared before that call, since the new
        // set is computed from them.
        columnValues.clear();
    }

    updateColumnValues();
    stampChangeTime();
}

void ProcessingJob::setMissingOutput (MissingOutput reason)
{
    missingOutput = (int)reason;

    // A job that ended without an output must not show figures or a path of one. Passing none
    // lifts only the reason: the path stays empty until updateOutputFile() forms it again.
    if (reason != MissingOutput::none)
    {
        outputResults.clear();
        withLocations ([] (AudioFileLocationSet& set)
                       { set.setOutputFile ({}); });
    }

    updateColumnValues();
    stampChangeTime();
}

void ProcessingJob::noteFailure (const juce::String& reason, bool outsideTheInput)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        // The first failure wins, as later ones are often its consequences: after "cannot read" a
        // following "cannot write" changes neither the reason nor where it lies. The error flag is
        // set either way.
        if (failureReason.isEmpty())
        {
            failureReason = reason;
            failureOutsideTheInput = outsideTheInput;
        }
    }

    setErrorsOccured();
    // A failure that lies in the input makes both sides non-compliant in computeColumnValues(), so
    // the verdicts must be computed again. The lock is released by then.
    updateColumnValues();
}

juce::String ProcessingJob::getFailureReason() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return failureReason;
}

void ProcessingJob::noteFailure (const juce::String& reason, const FailedStep& step)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (failureReason.isEmpty())
        {
            failureReason = reason;
            // A failure outside the input does not touch the compliance columns, which is why this
            // overload, unlike the one above, does not compute them again.
            failureOutsideTheInput = true;
            failedStep = step;
        }
    }

    setErrorsOccured();
}

void ProcessingJob::replaceFailureOutsideTheInput (const juce::String& reason)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Overwrites an earlier reason, where noteFailure() would keep it. The step is cleared
        // with it, so that getFailedStep() does not return the step of a reason no longer shown.
        failureReason = reason;
        failureOutsideTheInput = true;
        failedStep = {};
    }

    setErrorsOccured();
}

FailedStep ProcessingJob::getFailedStep() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return failedStep;
}

bool ProcessingJob::failedOutsideTheInput() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return failureOutsideTheInput;
}

void ProcessingJob::setReportError (const juce::String& error)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        reportError = error;
    }

    stampChangeTime();
}

juce::String ProcessingJob::getReportError() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return reportError;
}

void ProcessingJob::reset()
{
    // Reports the change to the list itself, since setState() is not used here; the state column
    // follows with the full refresh in resetResults() below.
    noteStateChange (jobState.exchange (0), 0);
    errorsOccured = false;
    passedOverForEarlierFailure = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // The failure has to be gone before resetResults() computes the columns, or the input
        // would still count as faulty there. Locations, stream info and profile are left as they
        // are, so the job can run again.
        failureReason.clear();
        failureOutsideTheInput = false;
        failedStep = {};
        reportError.clear();
    }

    setAnalyzeBill (std::nullopt);
    // Comes last, as it computes the columns from everything cleared above and stamps the change
    // time.
    resetResults (false);
}

// Builds the whole set from one snapshot of the guarded fields and from the results, without
// storing it. Columns that do not apply are left out: those for verdicts when there is no profile,
// and those of the output when the job ended without one. A reader gets a void value for them.
juce::NamedValueSet ProcessingJob::computeColumnValues() const
{
    StreamInfo info;
    std::shared_ptr<const ProcessingProfile> profileSnapshot;
    juce::String inputPath;
    bool inputFault = false;

    {
        // The stream without its metadata: this runs at every progress step, and a copy of
        // a file's thousands of cue points each time would cost more than the audio.
        const std::lock_guard<std::mutex> guard (lock);
        info.sampleRate = streamInfo.sampleRate;
        info.lengthInSamples = streamInfo.lengthInSamples;
        info.bitsPerSample = streamInfo.bitsPerSample;
        info.wavMultiChannelMask = streamInfo.wavMultiChannelMask;
        info.multiMonoStream = streamInfo.multiMonoStream;
        info.formatName = streamInfo.formatName;
        // Sharing the pointer keeps the profile alive for the rest of the method, even if
        // setProfile() replaces it meanwhile.
        profileSnapshot = profile;
        inputPath = inputPathAsStored;
        // True only for a failure noted as lying in the input; a full disk noted as outside it
        // leaves the verdicts to the figures.
        inputFault = failureReason.isNotEmpty() && !failureOutsideTheInput;
    }

    const auto numChannels = info.getNumChannels();
    const auto in = SideFigures::of (inputResults);
    const auto out = SideFigures::of (outputResults);

    juce::NamedValueSet values;
    const auto set = [&values] (int id, juce::var value)
    { values.set (columnId (id), std::move (value)); };

    set (JobColumn::jobState, jobState.load());
    set (JobColumn::inputPath, inputPath);
    // Guards against a division by zero while no stream info is known, and gives 0 then, as
    // storeStreamInfo() does.
    set (JobColumn::durationSec, info.sampleRate > 0.0 ? (double)info.lengthInSamples / info.sampleRate : 0.0);
    set (JobColumn::multiMono, info.multiMonoStream);
    set (JobColumn::sampleRate, info.sampleRate);
    set (JobColumn::numChannels, numChannels);
    set (JobColumn::channelLayout, channelLayoutText (info));
    set (JobColumn::channelMask, info.wavMultiChannelMask);
    set (JobColumn::formatName, info.formatName);
    set (JobColumn::inputMaxTruePeakDb, (double)in.maxTruePeakDb);
    set (JobColumn::inputNumOverShoots, inputResults.getNumOverShoots());
    set (JobColumn::inputIntegrated, (double)in.integrated);
    set (JobColumn::inputMaxShortTerm, (double)in.maxShortTerm);
    set (JobColumn::inputMaxMomentary, (double)in.maxMomentary);
    set (JobColumn::inputLoudnessRange, (double)in.loudnessRange);
    // A job that ended without an output has no output values, not cleared ones.
    const bool hasOutputSide = missingOutput.load() == (int)MissingOutput::none;

    if (hasOutputSide)
    {
        set (JobColumn::outputMaxTruePeakDb, (double)out.maxTruePeakDb);
        set (JobColumn::outputNumOverShoots, outputResults.getNumOverShoots());
        set (JobColumn::outputIntegrated, (double)out.integrated);
        set (JobColumn::outputMaxShortTerm, (double)out.maxShortTerm);
        set (JobColumn::outputMaxMomentary, (double)out.maxMomentary);
        set (JobColumn::outputLoudnessRange, (double)out.loudnessRange);
        set (JobColumn::limiterUsed, limiterHasBeenUsed.load());
    }

    set (JobColumn::processingDurationSec, (double)processingDurationInSec.load());
    set (JobColumn::supportedLayout, isSupportedChannelLayout (info));

    if (profileSnapshot != nullptr)
    {
        const auto& p = *profileSnapshot;
        const auto* target = p.getValue (ProcessingValueNames::integratedLoudness);
        const auto* momentary = p.getValue (ProcessingValueNames::maxMomentary);

        // For each value the input is tested with the scanning switch and the output with the
        // normalising switch. The verdicts below join the five results of a side, so one failed
        // value is enough to make it non-compliant.
        const auto inPeakOk = complies (p, ProcessingValueNames::maxTruePeak, in.maxTruePeakDb, false);
        const auto outPeakOk = complies (p, ProcessingValueNames::maxTruePeak, out.maxTruePeakDb, true);
        const auto inIntegratedOk = complies (p, ProcessingValueNames::integratedLoudness, in.integrated, false);
        const auto outIntegratedOk = complies (p, ProcessingValueNames::integratedLoudness, out.integrated, true);
        const auto inShortTermOk = complies (p, ProcessingValueNames::maxShortTerm, in.maxShortTerm, false);
        const auto outShortTermOk = complies (p, ProcessingValueNames::maxShortTerm, out.maxShortTerm, true);
        const auto inMomentaryOk = complies (p, ProcessingValueNames::maxMomentary, in.maxMomentary, false);
        const auto outMomentaryOk = complies (p, ProcessingValueNames::maxMomentary, out.maxMomentary, true);
        const auto inRangeOk = complies (p, ProcessingValueNames::maxLoudnessRange, in.loudnessRange, false);
        const auto outRangeOk = complies (p, ProcessingValueNames::maxLoudnessRange, out.loudnessRange, true);

        // A profile without an integrated loudness value shows 0 as its target, though complies()
        // then also fails that value on both sides.
        set (JobColumn::targetLoudness, target != nullptr ? (double)target->getValue().getValue() : 0.0);
        set (JobColumn::profileName, p.getName());
        set (JobColumn::inputMaxTruePeakOk, inPeakOk);
        set (JobColumn::inputChannelTruePeakOk, channelTruePeakMask (p, inputResults, numChannels, false));
        set (JobColumn::inputIntegratedOk, inIntegratedOk);
        set (JobColumn::inputMaxShortTermOk, inShortTermOk);
        // Shown as the plain test even when the value takes no part in the verdict.
        set (JobColumn::inputMaxMomentaryOk, momentary != nullptr && momentary->isCompliant (in.maxMomentary));
        set (JobColumn::inputLoudnessRangeOk, inRangeOk);
        // A cut or damaged input was measured as the audio it holds, which is never the file
        // its header gives: neither side of it complies, whatever its figures.
        set (JobColumn::inputCompliant, !inputFault && inPeakOk && inIntegratedOk && inShortTermOk && inMomentaryOk && inRangeOk);

        if (hasOutputSide)
        {
            set (JobColumn::outputMaxTruePeakOk, outPeakOk);
            set (JobColumn::outputChannelTruePeakOk, channelTruePeakMask (p, outputResults, numChannels, true));
            set (JobColumn::outputIntegratedOk, outIntegratedOk);
            set (JobColumn::outputMaxShortTermOk, outShortTermOk);
            set (JobColumn::outputMaxMomentaryOk, outMomentaryOk);
            set (JobColumn::outputLoudnessRangeOk, outRangeOk);
            set (JobColumn::outputCompliant, !inputFault && outPeakOk && outIntegratedOk && outShortTermOk && outMomentaryOk && outRangeOk);
        }
    }

    set (JobColumn::successfullyNormalized, successfullyNormalized.load());
    return values;
}

void ProcessingJob::updateColumnValues()
{
    // Computed before the lock is taken, because computeColumnValues() takes it itself. After the
    // swap the old set is freed once the guard is gone, so readers wait only for the swap.
    auto values = computeColumnValues();
    const std::lock_guard<std::mutex> guard (lock);
    std::swap (columnValues, values);
}

juce::NamedValueSet ProcessingJob::getColumnValues() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return columnValues;
}

juce::var ProcessingJob::getColumnValue (int id) const
{
    const std::lock_guard<std::mutex> guard (lock);
    // A column that is not in the set gives a void value and no error.
    return columnValues[columnId (id)];
}

bool ProcessingJob::isCompliant() const
{
    // False as long as no profile has been set, since the column is missing then and a void value
    // converts to false.
    return (bool)getColumnValue (JobColumn::inputCompliant);
}

bool ProcessingJob::isOutputCompliant() const
{
    // Also false for a job that ended without an output, as computeColumnValues() leaves the
    // column out for it.
    return (bool)getColumnValue (JobColumn::outputCompliant);
}

void ProcessingJob::setScanProgress (float progress)
{
    scanProgress = progress;
    // The progress itself is no column; the refresh is there for the measured figures, which may
    // have moved on since the last step. setNormalizeProgress() does the same for the output side.
    updateColumnValues();
    stampChangeTime();
}

void ProcessingJob::setNormalizeProgress (float progress)
{
    normalizeProgress = progress;
    updateColumnValues();
    stampChangeTime();
}

void ProcessingJob::setProcessingDurationInSec (float seconds)
{
    processingDurationInSec = seconds;
    updateColumnValues();
    stampChangeTime();
}

//==============================================================================
bool ProcessingJob::canJoin (const juce::File& file, const StreamInfo& fileInfo) const
{
    const auto info = getStreamInfo();

    // A job can take another file if it is a group already or holds a single mono file; a plain
    // stereo file is refused before any name is looked at.
    if (!info.multiMonoStream && info.getNumChannels() != 1)
        return false;

    // Equal rates make equal durations the same as equal lengths, compared exactly.
    if (info.lengthInSamples != fileInfo.lengthInSamples || info.sampleRate != fileInfo.sampleRate || info.bitsPerSample != fileInfo.bitsPerSample || info.formatName != fileInfo.formatName)
        return false;

    // All tests below use this one copy, so a file that joins meanwhile cannot make them answer
    // for different sets.
    const auto set = getLocations();
    const auto path = file.getFullPathName();

    if (set.containsInputFile (file) || !groupingRule.matches (path))
        return false;

    // A channel that one of the job's files already holds would be read twice and lost once.
    const auto channel = groupingRule.indexOfMatchingDiscriminator (path);

    for (const auto& input : set.getInputFiles())
        if (groupingRule.indexOfMatchingDiscriminator (input) == channel)
            return false;

    return groupingRule.getGroupFileName (path) == joinGroupNameOf (set);
}

juce::String ProcessingJob::getJoinGroupName() const
{
    return joinGroupNameOf (getLocations());
}

juce::String ProcessingJob::joinGroupNameOf (const AudioFileLocationSet& set) const
{
    // A group already shows its group name as its input name, while a single file has it derived
    // by the rule. Both then compare equal with what canJoin() derives from the new file.
    return set.isGroup() ? set.getInputFileName (false) : groupingRule.getGroupFileName (set.getInputFileName (true));
}

// Compares the input files on disk with those recorded at the analysis. The result's changed flag
// means that the set of files is no longer the same: one is missing, is a folder or was not
// recorded. Its modified flag means that a recorded file has another modification time.
ProcessingJob::InputCheck ProcessingJob::checkInputFiles() const
{
    InputCheck check;
    const auto inputs = getInputFiles();
    const auto bill = getAnalyzeBill();

    if (bill.has_value())
        check.changed = bill->files.size() != inputs.size();

    for (const auto& path : inputs)
    {
        struct stat status;

        // The order of the tests matters: a File may only be made from an absolute path, and
        // status holds something to read only after NameStatus::of() has succeeded.
        if (!juce::File::isAbsolutePath (path) || !NameStatus::of (juce::File (path), status, NameStatus::Links::followedByPathOnly) || S_ISDIR (status.st_mode))
        {
            check.changed = true;
            continue;
        }

        // Without recorded files there are no times to compare, so finding the file is all that is
        // asked of it.
        if (!bill.has_value() || bill->files.isEmpty())
            continue;

        const juce::File file (path);
        const auto* recorded = std::find_if (bill->files.begin(), bill->files.end(),
                                             [&file] (const FileInfo& info)
                                             { return info.file == file; });

        // The recorded time is in milliseconds and st_mtime in seconds, so 1700000000 is compared
        // as 1700000000000. The cast comes before the multiplication to keep it in 64 bits. Any
        // difference counts, also an older time.
        if (recorded == bill->files.end())
            check.changed = true;
        else if (recorded->modTime != static_cast<juce::int64> (status.st_mtime) * 1000)
            check.modified = true;
    }

    return check;
}

//==============================================================================
void ProcessingJob::toXml (juce::XmlElement& element) const
{
    juce::XmlElement* profileElement = nullptr;

    // writeXml() makes the profile element exactly when it returns a profile, so the pointer is
    // set whenever this branch is taken.
    if (const auto profileSnapshot = writeXml (element, profileElement))
        profileSnapshot->writeToXml (*profileElement);
}

// Writes the job but leaves its profile element empty and returns the profile that belongs in it,
// so the caller can fill the element itself. Null means that no such element was made.
std::shared_ptr<const ProcessingProfile> ProcessingJob::toXmlWithEmptyProfile (juce::XmlElement& element) const
{
    juce::XmlElement* profileElement = nullptr;
    return writeXml (element, profileElement);
}

std::shared_ptr<const ProcessingProfile> ProcessingJob::writeXml (juce::XmlElement& element, juce::XmlElement*& profileElement) const
{
    element.setAttribute ("jobState", jobState.load());
    element.setAttribute ("jobName", jobName);
    element.setAttribute ("errorsOccured", errorsOccured.load() ? 1 : 0);
    element.setAttribute ("processingDurationInSec", (double)processingDurationInSec.load());
    element.setAttribute ("normalizeGain", (double)normalizeGain.load());
    element.setAttribute ("hasSuccessfullyBeenNormalized", successfullyNormalized.load() ? 1 : 0);
    element.setAttribute ("limiterHasBeenUsed", limiterHasBeenUsed.load() ? 1 : 0);

    // Written only when there is a reason; fromXml() reads a missing attribute as 0, which leaves
    // the job without one.
    if (getMissingOutput() != MissingOutput::none)
        element.setAttribute ("missingOutput", missingOutput.load());

    getLocations().toXml (*element.createNewChildElement (locationsTag));
    getStreamInfo().toXml (*element.createNewChildElement (streamInfoTag));

    // One snapshot serves for both the decision to make the element and the return value, so the
    // two agree even if the profile is replaced meanwhile.
    auto profileSnapshot = getProfile();

    if (profileSnapshot != nullptr)
        profileElement = element.createNewChildElement (profileTag);

    inputResults.toXml (*element.createNewChildElement (inputResultsTag));
    outputResults.toXml (*element.createNewChildElement (outputResultsTag));

    if (const auto bill = getAnalyzeBill())
        FileInfo::toXml (*bill, *element.createNewChildElement (analyzeBillTag));

    return profileSnapshot;
}

std::unique_ptr<ProcessingJob> ProcessingJob::fromXml (const juce::XmlElement& element,
                                                       const FileGroupingRuleList& groupingRules)
{
    const auto* locationsElement = element.getChildByName (locationsTag);

    // A stored path that is not UTF-8 would be opened and written as another path.
    if (locationsElement == nullptr || !AudioFileLocationSet::storesUtf8Paths (*locationsElement))
        return nullptr;

    // The constructor works out name, grouping rule and first columns from the locations; the
    // stored values then replace what they cover.
    auto job = std::make_unique<ProcessingJob> (groupingRules, AudioFileLocationSet::fromXml (*locationsElement));

    // Assigned directly instead of through setState(): the new job belongs to no list yet, and the
    // columns are computed once at the end.
    job->jobState = element.getIntAttribute ("jobState", 0) & allStateBits;
    // Keeps the name the constructor took from the path when none was stored.
    job->jobName = element.getStringAttribute ("jobName", job->jobName);
    job->errorsOccured = element.getBoolAttribute ("errorsOccured", false);
    job->processingDurationInSec = readFloat (element, "processingDurationInSec", 0.0f);
    job->normalizeGain = readFloat (element, "normalizeGain", 1.0f);
    job->successfullyNormalized = element.getBoolAttribute ("hasSuccessfullyBeenNormalized", false);
    job->limiterHasBeenUsed = element.getBoolAttribute ("limiterHasBeenUsed", false);

    // An unknown reason still means that the job holds no output.
    if (const auto reason = element.getIntAttribute ("missingOutput", 0); reason != 0)
        job->missingOutput = reason > 0 && reason <= (int)MissingOutput::notEnoughMemory ? reason : (int)MissingOutput::writeFailure;

    if (const auto* info = element.getChildByName (streamInfoTag))
        job->storeStreamInfo (StreamInfo::fromXml (*info));

    // A damaged result element leaves that side cleared rather than refusing the job.
    if (const auto* results = element.getChildByName (inputResultsTag))
        if (job->inputResults.fromXml (*results).failed())
            job->inputResults.clear();

    if (const auto* results = element.getChildByName (outputResultsTag))
        if (job->outputResults.fromXml (*results).failed())
            job->outputResults.clear();

    if (const auto* profileElement = element.getChildByName (profileTag))
        job->profile = ProcessingProfile::fromXml (*profileElement, {});

    if (const auto* bill = element.getChildByName (analyzeBillTag))
        job->analyzeBill = FileInfo::fromXml (*bill);

    // Has to follow all the assignments above, which bypass the setters; otherwise isCompliant()
    // would answer from the empty job the constructor saw.
    job->updateColumnValues();
    job->stampChangeTime();
    return job;
}
