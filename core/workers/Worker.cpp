#include "core/workers/Worker.h"

#include "core/DialogMessage.h"
#include "core/ProcessExit.h"
#include "core/reports/FormatDuration.h"
#include "core/reports/JobReport.h"
#include "core/watch/InputWriters.h"
#include "core/watch/KeptInputs.h"
#include "engine/fs/RenewedMount.h"

#include "engine/formats/AudioFormats.h"
#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/riff/ContainerLayout.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FileVersion.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/FolderResolver.h"
#include "engine/fs/HeldFolders.h"
#include "engine/fs/InputFileOpen.h"
#include "engine/fs/NameStatus.h"
#include "engine/fs/OwnFileChanges.h"
#include "engine/fs/PlacedFiles.h"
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
/** The file the job's source measured as input, read through another descriptor of it;
    where the source read it through no tracked stream, the input opened by name (which
    the caller compares with what was measured). fromMeasured tells which. The stream
    tells why it did not open. */
std::unique_ptr<TrackedFileInputStream> openMeasuredFile (const AudioFileSource* source, const juce::File& input, bool& fromMeasured)
{
    const int fd = source != nullptr ? source->duplicateOpenedFile (input) : -1;
    fromMeasured = fd >= 0;
    return fromMeasured ? std::make_unique<TrackedFileInputStream> (input, fd) : std::make_unique<TrackedFileInputStream> (input);
}
} // namespace

/** How a job's inputs become its copied outputs. A copy is the input byte for byte, unless
    the input's header and data disagree (a WAV or AIFF file cut short, a stream written to
    a pipe with sizes of 0xFFFFFFFF, a count past its chunk): such a copy would stand as a
    damaged file under a final name, so the input's checked file is written instead, a
    well-formed file of the audio the job measured.

    A copy is made of the file the job measured: read through another descriptor of the
    file its source opened, never by the input's name, which another file may have been
    renamed onto since. That file's version is compared with the measured one before and
    after the copy (==: any change of size, times, device or inode, whatever its link count
    did), so a file written to in place is not published either, not even one whose times
    were set back and that was given another name to account for its change time. */
struct InputCopies
{
    juce::String refusal;                                      ///< why no copy may be made; empty when it may
    juce::Array<juce::int64> sizes;                            ///< the size of each copy, in bytes
    std::vector<std::pair<juce::File, ContainerLayout>> fixed; ///< inputs written as their checked file

    /** Writes the copy of one input: its checked file where it has one, else its bytes, from
        the file source measured (see above; opened by name only where source read it through
        no tracked stream). In a batch the input's name must still hold that file when the
        copy is done: a file renamed onto it fails the copy, "<name> is not the file read any
        more". In the watch folder too, a file renamed onto the name changed the change
        time of the file measured: the copy fails, and what has the name stays for the
        watch folder to take as a new file.
        @returns ok, or why the copy is not whole (the system's words for a file error, whose
                 step and error number go to failure where known). */
    juce::Result write (const juce::File& input, const juce::File& copy, FailedStep* failure, const AudioFileSource* source, bool watchInput) const
    {
        const auto opened = source != nullptr ? source->getOpenedVersion (input) : std::nullopt;
        const bool wasMeasured = opened.has_value();
        const auto measured = opened.value_or (FileVersion());
        bool fromMeasured = false;
        const auto measuredFile = openMeasuredFile (source, input, fromMeasured);
        auto& stream = *measuredFile;

        if (!stream.openedOk())
        {
            if (failure != nullptr)
                *failure = FailedStep::of (FailedStep::Step::read, input, stream.getOpenError());

            return juce::Result::fail (stream.isLinkOfOtherUser() ? stream.getRefusal() : FileTransfer::describeError (stream.getOpenError()));
        }

        // Opened by name, it may be another file already; opened by the job, written to since.
        const auto asMeasured = [&stream, &measured, wasMeasured]
        {
            return !wasMeasured || OwnFileChanges::holdsWhatItHeldAt ([&stream]
                                                                      { return stream.getCurrentVersion(); },
                                                                      measured);
        };

        // The measured file changed in place: a new version of the input, to be read anew.
        const auto notMeasured = [&input, &stream, &measured, fromMeasured, failure]
        {
            if (!fromMeasured)
                return juce::Result::fail (input.getFileName() + " is not the file read any more");

            if (failure != nullptr)
                *failure = FailedStep::of (FailedStep::Step::inputChanged, input, 0);

            const auto now = stream.getCurrentVersion();
            const auto what = now.has_value() ? now->describeChangeSince (measured) : juce::String();
            return juce::Result::fail (input.getFileName() + " changed since it was read" + (what.isNotEmpty() ? " (" + what + ")" : juce::String()));
        };

        if (!asMeasured())
            return notMeasured();

        auto written = writeFrom (stream, input, copy, failure);

        if (written.wasOk() && !asMeasured())
            return notMeasured();

        // A batch's copy answers for the file at the input's name.
        if (written.wasOk() && !watchInput && wasMeasured && !isAtItsName (input, measured))
            return juce::Result::fail (input.getFileName() + " is not the file read any more");

        return written;
    }

private:
    juce::Result writeFrom (TrackedFileInputStream& stream, const juce::File& input, const juce::File& copy, FailedStep* failure) const
    {
        for (const auto& [file, layout] : fixed)
        {
            if (file != input)
                continue;

            int openError = 0;
            const auto written = layout.writeCheckedCopy (stream, input, copy, &openError);

            // A name taken tells the placement to pass on to the next one.
            if (openError != 0 && failure != nullptr)
                *failure = FailedStep::of (FailedStep::Step::copy, copy, openError);

            return wholeCopy (written, input, copy, layout.getCheckedLength());
        }

        const auto fd = stream.duplicateDescriptor();

        if (fd < 0)
        {
            if (failure != nullptr)
                *failure = FailedStep::of (FailedStep::Step::read, input, errno);

            return juce::Result::fail (FileTransfer::describeError (errno));
        }

        const auto written = FileTransfer::copyOpened (fd, input, copy, failure);
        ::close (fd);
        return wholeCopy (written, input, copy, stream.getTotalLength());
    }

    static bool isAtItsName (const juce::File& input, const FileVersion& measured)
    {
        const auto now = FileVersion::of (input);
        return now.has_value() && OwnFileChanges::holdsWhatItHeldAt (*now, measured);
    }

    static juce::Result wholeCopy (const juce::Result& written, const juce::File& input, const juce::File& copy, juce::int64 expectedBytes)
    {
        if (written.wasOk() && copy.getSize() != expectedBytes)
            return juce::Result::fail (input.getFileName() + " changed while it was copied");

        return written;
    }
};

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

AudioFileSource* fileSourceOf (const ProcessingJob& job)
{
    return dynamic_cast<AudioFileSource*> (job.getSource());
}

/** Whether the input's version now is the one read seen through a share that reconnected
    (RenewedMount: a new device and inode, its size and times unchanged, where its folder's
    device changed too, which no other user can do). */
bool seenThroughARenewedMount (const juce::File& input, const FileVersion& read, const FileVersion& now)
{
    return now.sizeBytes == read.sizeBytes && now.modifiedNs == read.modifiedNs && now.changedNs == read.changedNs && RenewedMount::sameFile (input, read, now);
}

/** Whether the file at the input's path is still the one the job's source read: the same
    version but for the program's own steps (OwnFileChanges), or seenThroughARenewedMount. Not when the source did not open it, or the path holds nothing now. */
bool isTheFileRead (const AudioFileSource* source, const juce::File& input)
{
    const auto opened = source != nullptr ? source->getOpenedVersion (input) : std::nullopt;

    if (!opened.has_value())
        return false;

    if (OwnFileChanges::holdsWhatItHeldAt ([&input]
                                           { return FileVersion::of (input); },
                                           *opened))
        return true;

    const auto now = FileVersion::of (input);
    return now.has_value() && seenThroughARenewedMount (input, *opened, *now);
}

/** The first input that is known to have changed since the job's source opened it (another
    file renamed onto its path, or written to); empty when none is. An input the source did
    not open through a tracked stream counts as unchanged. */
juce::String changedInput (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);

        if (source != nullptr && source->getOpenedVersion (input).has_value() && !isTheFileRead (source, input))
            return input.getFileName();
    }

    return {};
}

/** The failure of a job whose input changed while it was read: the first input that is
    not the version its source opened (the first input where none is any more). */
FailedStep inputChangedStep (const AudioFileSource* source, const juce::StringArray& inputs)
{
    const auto changed = changedInput (source, inputs);
    juce::File input (inputs.isEmpty() ? juce::String() : inputs[0]);

    for (const auto& path : inputs)
        if (changed.isNotEmpty() && juce::File (path).getFileName() == changed)
            input = juce::File (path);

    return FailedStep::of (FailedStep::Step::inputChanged, input, 0);
}

/** Whether an input is the file its source opened (device and inode) but another version of
    it now: written to, cut, touched, or given another owner or mode since. */
bool anInputChangedInPlace (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);
        const auto opened = source != nullptr && juce::File::isAbsolutePath (path) ? source->getOpenedVersion (input) : std::nullopt;
        const auto now = opened.has_value() ? FileVersion::of (input) : std::nullopt;

        if (now.has_value() && now->device == opened->device && now->inode == opened->inode && !isTheFileRead (source, input))
            return true;
    }

    return false;
}

/** "take.wav: its modification time changed", for the first input changed in place. */
juce::String describeChangeInPlace (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);
        const auto opened = source != nullptr && juce::File::isAbsolutePath (path) ? source->getOpenedVersion (input) : std::nullopt;
        const auto now = opened.has_value() ? FileVersion::of (input) : std::nullopt;

        if (now.has_value() && *now != *opened)
            return input.getFileName() + ": " + now->describeChangeSince (*opened);
    }

    return {};
}

/** Whether another file than the one the job's source opened lies at an input's path now
    (another device or inode: a file renamed onto it). */
bool anInputReplaced (const AudioFileSource* source, const juce::StringArray& inputs)
{
    for (const auto& path : inputs)
    {
        const juce::File input (path);
        const auto opened = source != nullptr ? source->getOpenedVersion (input) : std::nullopt;
        const auto now = opened.has_value() ? FileVersion::of (input) : std::nullopt;

        if (now.has_value() && (now->device != opened->device || now->inode != opened->inode))
            return true;
    }

    return false;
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

/** The sizes of the files at the paths (-1 for none). With held, each is the file the job
    placed there, looked at through its folder's handle (-1 for another file or none). */
juce::Array<juce::int64> fileSizesOf (const juce::StringArray& paths, const HeldFolders* held = nullptr)
{
    juce::Array<juce::int64> sizes;

    for (const auto& path : paths)
    {
        if (!juce::File::isAbsolutePath (path))
            sizes.add (-1);
        else if (held != nullptr)
            sizes.add (held->sizeOf (juce::File (path)));
        else
        {
            struct stat status;
            const bool isFile = NameStatus::of (juce::File (path), status, NameStatus::Links::followedByPathOnly) && !S_ISDIR (status.st_mode);
            sizes.add (isFile ? static_cast<juce::int64> (status.st_size) : -1);
        }
    }

    return sizes;
}

/** Whether every copy of the inputs would be the input itself: a failing input scanned in
    the non_compliant folder its copy goes to is that copy already. */
bool isItsOwnCopy (const AudioFileLocationSet& locations)
{
    const auto inputs = locations.getInputFiles();
    const auto copies = locations.getCopyOutputFiles();

    if (copies.size() != inputs.size())
        return false;

    for (int i = 0; i < inputs.size(); ++i)
        if (!juce::File::isAbsolutePath (inputs[i]) || juce::File (inputs[i]) != juce::File (copies[i]))
            return false;

    return true;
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

/** Why an input that stays could not be deleted, and what lets it be: an immutable or
    append-only file, an input folder this process may not write to, or another owner's
    file in a sticky folder (EPERM or EACCES from unlink). Empty when none of them holds. */
juce::String whyNotDeletable (const juce::File& input)
{
    const auto folder = input.getParentDirectory();
    const auto held = FolderHandles::holding (input);
    const auto reached = held != nullptr ? juce::File ("/proc/self/fd/" + juce::String (held->fd)) : folder;
    struct statx file;
    struct stat folderStatus;

    // Through the input folder held for the run, where it is.
    if (!NameStatus::of (input, file, NameStatus::Links::lookedAt) || ::stat (reached.getFullPathName().toRawUTF8(), &folderStatus) != 0)
        return {};

    if ((file.stx_attributes_mask & file.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0)
        return juce::String ("the file is ") + ((file.stx_attributes & STATX_ATTR_IMMUTABLE) != 0 ? "immutable" : "append-only") + ". Have that flag taken off (chattr -i -a, as root) to let it be deleted";

    if (::faccessat (AT_FDCWD, reached.getFullPathName().toRawUTF8(), W_OK | X_OK, AT_EACCESS) != 0)
        return "the input folder " + folder.getFullPathName() + " is not writable for " + ConfiguredFolders::userNameOf (::geteuid()) + ". Give that user write permission on the folder";

    if ((folderStatus.st_mode & S_ISVTX) != 0 && file.stx_uid != ::geteuid() && folderStatus.st_uid != ::geteuid())
        return "it belongs to " + ConfiguredFolders::userNameOf (file.stx_uid) + " in a folder whose sticky bit lets only a file's owner delete it" + ". Copy files in as " + ConfiguredFolders::userNameOf (::geteuid()) + ", or take the sticky bit off the folder (chmod -t)";

    return {};
}

std::atomic<Worker::AfterPlacementHook> afterPlacementHook{nullptr};

/** Deletes a watch input through the input folder known for the run (WatchedFolders), or,
    where another folder or none stands at its path now, through the folder the job read it
    from (held in jobsFolders since its open), only while its name holds the version read
    (renamed aside, compared, then deleted, or renamed back: HeldFolders::removeIfStill).
    Where the watch knows no folder of it (it stopped), the folder is opened by the rule for
    configured folders (FolderResolver). An input that is a
    link (of its file's owner) was read as its file: the link goes. Its file's version after
    the removal, looked at through fileDescriptor (a descriptor of the file read), is noted as
    the program's own step (OwnFileChanges) for the jobs of its other names.
    @returns 0, ENOENT (nothing has the name), ESTALE (another file has it, or the file
             changed: it stays) or the error number of the failed step. */
int deleteInputRead (const juce::File& input, const FileVersion& read, int fileDescriptor, const HeldFolders* jobsFolders)
{
    // The folder known for the run as it stands now (a share mounted again, taken up by the
    // watch, among them); where none stands at its path, the folder the job read it from,
    // held since its open (the folder renamed away meanwhile).
    const auto known = FolderHandles::holding (input);
    const bool knownReached = known != nullptr && known->fd >= 0;
    const int folderRead = !knownReached && jobsFolders != nullptr ? jobsFolders->descriptorOf (input.getParentDirectory()) : -1;
    const auto opened = knownReached || folderRead >= 0 || known != nullptr ? FolderResolver::Opened() : FolderResolver::open (input.getParentDirectory());
    const auto folder = knownReached ? known->fd : folderRead >= 0 ? folderRead
                                               : known != nullptr  ? -1
                                                                   : opened.fd;

    if (folder < 0)
        return known != nullptr || opened.missing ? ENOENT : EPERM;

    const auto error = OwnFileChanges::removeName (
        read, fileDescriptor, [&input]
        { return FileVersion::of (input); },
        [&input, &read] (const FileVersion& now)
        { return seenThroughARenewedMount (input, read, now); },
        [folder, &input] (const FileVersion& before)
        {
            // The rename aside gave the file a change time of its own, and that alone: a link
            // added since shows in its link count.
            const auto isRead = [&before] (const FileVersion& now)
            {
                auto renamed = now;
                renamed.changedNs = before.changedNs;
                return renamed == before && now.linkCount == before.linkCount && now.changedNs >= before.changedNs;
            };

            return HeldFolders::removeIfStill (folder, input.getFileName(), isRead, HeldFolders::Links::judgedByTheirFile);
        });

    // Only the folder opened here: the others are the run's or the job's.
    if (folder == opened.fd)
        ::close (folder);

    return error;
}

/** Writes the outputs of a watch-folder job, or of a user's job whose output goes into the
    watch output, under the first number free for all of its names (its audio and its
    reports), never over a file already in the watch output: the name is claimed first, so
    two workers never pick the same one, and one taken meanwhile by another program is
    passed by. A watch-folder job searches from 1, a user's job from the number its list
    gave it. locations is the job's copy, its output path the final path with that number
    (".wav" for a written output). */
juce::Result writeIntoWatchOutput (ProcessingJob& current, AudioFileLocationSet& locations, bool copyInputs,
                                   const AudioFileLocationSet::CopyWriter& writeCopy, const AudioFileLocationSet::IsOtherInput& isOtherInput)
{
    // Each a name another program took since it was claimed: a bound, not a count a planter
    // can reach by planting each name as it is claimed.
    constexpr int maxNamesTried = 5000;
    const int listNumber = current.isWatchFolderJob() ? 1 : current.getOutputNumbers().output;
    const auto plain = OutputNaming::withoutNumber (locations.getOutputFile(), listNumber);
    const auto noFreeName = juce::Result::fail ("no free output name in " + juce::File (plain).getParentDirectory().getFullPathName() + " after " + juce::String (maxNamesTried) + " names were taken as they were claimed");

    if (plain.isEmpty())
        return juce::Result::fail ("no output path");

    // A copy keeps the input's extension: its name is free only with that extension.
    auto finalPath = PathParts::of (plain);

    if (copyInputs)
        finalPath.extension = locations.getInputExtension();

    for (int tried = 0, first = listNumber; tried < maxNamesTried; ++tried)
    {
        const int number = current.claimWatchFolderNames (finalPath.join(), first);

        if (number <= 0)
            return noFreeName;

        locations.setOutputFile (OutputNaming::withNumber (plain, number));
        bool nameTaken = false;
        const auto written = copyInputs ? locations.copyInputsToOutputs (false, &nameTaken, writeCopy, isOtherInput)
                                        : locations.commitOutputFiles (false, &nameTaken, isOtherInput);

        if (written.wasOk() || !nameTaken)
            return written;

        first = number + 1;
    }

    return noFreeName;
}

/** Writes the outputs of a user's job where earlier files may be replaced, but none that this
    batch placed: where one answers to an output's name (a disk that ignores case takes
    "take_Compliant.wav" and "Take_Compliant.wav" for one name), the outputs take the next
    number free for all of them. nameTaken is set when a name was refused for another cause
    (another job's input). locations is the job's copy. */
juce::Result writeBesideThisBatchsFiles (const ProcessingJob& current, AudioFileLocationSet& locations, bool copyInputs, bool& nameTaken,
                                         const AudioFileLocationSet::CopyWriter& writeCopy, const AudioFileLocationSet::IsOtherInput& isOtherInput)
{
    // Each a name another of this batch's jobs took meanwhile, or one that holds something an
    // output never replaces (a link, a folder, a FIFO): a bound, not a count.
    constexpr int maxNamesTried = 5000;
    const auto takenByThisBatch = [&locations]
    {
        for (const auto& path : locations.getOutputFiles())
        {
            struct stat status;

            if (!juce::File::isAbsolutePath (path))
                continue;

            // Looked at through the output folder's handle, never by its path; a folder that
            // cannot be opened is told by the placement.
            const juce::File output (path);
            auto opened = juce::Result::ok();
            const int folder = ConfiguredFolders::openFolder (output.getParentDirectory(), opened);

            if (folder < 0)
                continue;

            const bool taken = PlacedFiles::isTakenByThisBatch (output, folder) || (::fstatat (folder, output.getFileName().toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG (status.st_mode));
            ::close (folder);

            if (taken)
            {
                juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (juce::File (path).getFileName()) + " is not replaced: it is not a file of an earlier run; the output takes the next number");
                return true;
            }
        }

        return false;
    };

    int number = current.getOutputNumbers().output;
    OutputNameClaims held; // the number taken, until the outputs are in place

    for (int tried = 0;; ++tried)
    {
        const auto written = copyInputs ? locations.copyInputsToOutputs (true, &nameTaken, writeCopy, isOtherInput)
                                        : locations.commitOutputFiles (true, &nameTaken, isOtherInput);

        if (written.wasOk() || !nameTaken || !takenByThisBatch() || tried == maxNamesTried)
            return written;

        // The copy's name took the input's extension in the try.
        const auto plain = OutputNaming::withoutNumber (locations.getOutputFile(), number);
        auto shapeFor = locations;
        held = OutputNameClaims::claim ([&] (int n)
                                        {
                                            shapeFor.setOutputFile (OutputNaming::withNumber (plain, n));
                                            return shapeFor.getOutputFiles(); },
                                        number + 1);

        if (held.getNumber() <= 0)
            return written;

        number = held.getNumber();
        nameTaken = false;
        locations.setOutputFile (OutputNaming::withNumber (plain, number));
    }
}

/** Puts the entries of the folders holding the files on the disk, through the handles held
    of them. @returns ok, or the first failure, naming the folder (its step in failure). */
juce::Result syncFoldersOf (const juce::StringArray& files, const HeldFolders& held, FailedStep& failure)
{
    juce::StringArray folders;

    for (const auto& path : files)
    {
        const auto folder = juce::File (path).getParentDirectory();

        if (folders.contains (folder.getFullPathName()))
            continue;

        folders.add (folder.getFullPathName());

        if (const auto error = held.syncFolderOf (juce::File (path)); error != 0)
        {
            failure = FailedStep::of (FailedStep::Step::sync, folder, error);
            failure.folderStep = true;
            return juce::Result::fail (folder.getFullPathName() + ": " + FileTransfer::describeError (error));
        }
    }

    return juce::Result::ok();
}

/** Why a job's outputs could not be put in place, by the step that failed: what was placed
    (the input's copy or the finished pass file), what was done to it and the cause. A name
    the output's disk refuses is told with the output's name. */
juce::String placementFailureText (bool copyInputs, const FailedStep& failed, const juce::String& cause)
{
    using Step = FailedStep::Step;

    if (failed.nameRefused)
        return "the output " + juce::File (failed.path).getFileName() + " could not be written: " + FailedStep::refusedNameText (failed.getFolder());

    const juce::String placed = copyInputs ? "the input" : "the finished file";

    switch (failed.step)
    {
        case Step::read:
            return placed + " could not be read for its copy: " + cause;
        case Step::copy:
        case Step::inputChanged:
            return placed + " could not be copied to its output name: " + cause;
        case Step::sync:
            return (copyInputs ? juce::String ("the copy of the input") : placed) + " could not be synced to the disk: " + cause;
        case Step::move:
            return (copyInputs ? juce::String ("the copy of the input") : placed) + " could not be moved to its output name: " + cause;
        case Step::makeFolder:
            return "the output folder " + failed.getFolder().getFullPathName() + " could not be made: " + cause;
        case Step::write:
        case Step::none:
            break;
    }

    // No file was touched (the output is one of the inputs, a folder has its name).
    return placed + (copyInputs ? " could not be copied to its output name: " : " could not be moved to its output name: ") + cause;
}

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
        const auto measuredFile = openMeasuredFile (source, input, fromMeasured);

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
            const int fd = measuredFile->duplicateDescriptor();

            if (fd < 0)
            {
                copies.refusal = input.getFileName() + " cannot be read again: " + FileTransfer::describeError (errno);
                return copies;
            }

            const auto announced = announcedExactFrames (juce::File ("/proc/self/fd/" + juce::String (fd)));
            ::close (fd);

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

bool Worker::mayDeleteInputRead (const juce::File& input, const FileVersion& opened) const
{
    if (inputWriters != nullptr && inputWriters->getFolder() == input.getParentDirectory())
        return inputWriters->mayDelete (input, opened);

    return InputWriters::mayDeleteInput (input, opened);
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
    auto* fileSource = fileSourceOf (current);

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

    auto* fileSource = fileSourceOf (current);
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
        auto copies = std::make_shared<const InputCopies> (planCopies (current.getInputFiles(), current.getStreamInfo().lengthInSamples, fileSourceOf (current)));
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

        auto* fileSource = fileSourceOf (current);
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

    // The files are copied on a copy of the locations, so that nobody who reads the job's
    // locations (the table, an import's duplicate check) waits for a long copy.
    auto locations = current.getLocations();
    const auto held = current.getHeldFolders();
    locations.holdFoldersIn (held);

    if (copyInputs && !current.isNormalizeMode() && !current.isWatchFolderJob() && isItsOwnCopy (locations))
        return true;

    auto copies = plannedCopies;

    if (copyInputs)
    {
        if (copies == nullptr)
            copies = std::make_shared<const InputCopies> (planCopies (locations.getInputFiles(), current.getStreamInfo().lengthInSamples, fileSourceOf (current)));

        if (copies->refusal.isNotEmpty())
        {
            failJob ("the input is not copied as an output: " + copies->refusal);
            return false;
        }

        // A batch's copy stands for the file at the input's name: that must still be the
        // file measured (the copy checks it again). A watch job's is the file measured.
        if (const auto changed = current.isWatchFolderJob() ? juce::String() : changedInput (fileSourceOf (current), locations.getInputFiles()); changed.isNotEmpty())
        {
            failJob ("the input is not copied as an output: " + changed + " is not the file read any more");
            return false;
        }

        for (const auto& [input, layout] : copies->fixed)
            juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (input.getFileName()) + " is damaged (" + layout.getDamage() + "): its copy is written anew from the audio it holds");
    }

    const auto expectedSizes = copyInputs ? copies->sizes : fileSizesOf (locations.getTemporaryFiles());
    const auto writeCopy = [&copies, source = fileSourceOf (current), watchInput = current.isWatchFolderJob()] (const juce::File& input, const juce::File& copy, FailedStep* failure)
    { return copies->write (input, copy, failure, source, watchInput); };

    // A written output is WAV data and is named so, whatever the input was; a copy takes
    // the input's extension (copyInputsToOutputs sets it).
    if (commitTemporaries && locations.getOutputFile().isNotEmpty())
        locations.setOutputFile (juce::File (locations.getOutputFile()).withFileExtension ("wav").getFullPathName());

    // Nothing is ever written over another job's input; in the watch output nothing at all
    // is replaced, whichever job writes there.
    const auto isOtherInput = [this, &current] (const juce::File& file)
    {
        auto* l = listener.load();
        return l != nullptr && l->isInputOfAnotherJob (current, file);
    };

    const bool intoWatchOutput = current.isWatchFolderJob() || current.isInWatchOutput (juce::File (locations.getOutputFile()));
    bool nameTaken = false;
    const auto written = intoWatchOutput ? writeIntoWatchOutput (current, locations, copyInputs, writeCopy, isOtherInput)
                                         : writeBesideThisBatchsFiles (current, locations, copyInputs, nameTaken, writeCopy, isOtherInput);

    // The extension may have changed only now. A name whose placement failed is not the job's:
    // what has it may be another program's file.
    if (written.wasOk())
        current.withLocations ([&locations] (AudioFileLocationSet& l)
                               { l.setOutputFile (locations.getOutputFile()); });

    if (written.failed())
    {
        if (nameTaken)
            failJob ("the output " + juce::File (locations.getOutputFile()).getFileName() + " would replace the input of another job", true);
        else
            failJob (placementFailureText (copyInputs, locations.getPlacementFailure(), written.getErrorMessage()), locations.getPlacementFailure());

        return false;
    }

    // The pass files are the outputs now; a copy left them unused.
    if (commitTemporaries)
        current.withLocations ([] (AudioFileLocationSet& l)
                               { l.releaseTemporaryFiles(); });
    else if (current.isNormalizeMode())
        removePassFiles (current);

    const auto outputs = current.getOutputFiles();

    if (outputs.isEmpty() || fileSizesOf (outputs, held.get()) != expectedSizes || expectedSizes.contains (-1))
    {
        failJob ("an output file is missing or incomplete", true);
        takeBackWatchOutputs (outputs);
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

    // A take whose read failed in its data stays as it is, recorded so that neither a later
    // listing nor a later start reads it again until it changes.
    for (const auto& [input, read] : damagedInputs)
        if (const auto now = FileVersion::of (input); now.has_value() && RenewedMount::sameFile (input, read, *now))
            keepInput (input, read, {});

    if (!written)
    {
        keepInputsJudged (current);
        return;
    }

    deleteWatchFolderInputs (outputs);

    // Its outputs were taken back: the retry writes its reports anew.
    if (current.hasErrorsOccured() && current.failedOutsideTheInput())
        takeBackReports();
}

void Worker::deleteWatchFolderInputs (const juce::StringArray& outputs)
{
    auto& current = *job.load();
    const auto inputs = current.getInputFiles();

    // An output that is an input must never be deleted with the inputs.
    for (const auto& output : outputs)
        for (const auto& input : inputs)
            if (juce::File::isAbsolutePath (input) && juce::File (output) == juce::File (input))
                return;

    // The outputs' names must be on the disk before the inputs leave it: after a power cut
    // the deletion could be there and the rename not.
    // A folder that cannot be synced is the disk's fault, not the input's: tried again.
    FailedStep syncFailure;

    const auto held = current.getHeldFolders();

    if (const auto synced = held != nullptr ? syncFoldersOf (outputs, *held, syncFailure) : juce::Result::fail ("no folder held"); synced.failed())
    {
        failJob ("the output folder could not be synced: " + synced.getErrorMessage(), syncFailure);
        takeBackWatchOutputs (outputs);
        return;
    }

    // An input replaced since the job opened it (a copy renamed onto its path) was never
    // read: it stays, for the watch folder to offer as a new file.
    const auto* source = fileSourceOf (current);
    juce::StringArray replaced;

    // One changed in place since (written to, touched, given another owner or mode) may hold
    // other bytes than those published: the outputs go back, and its new version is taken
    // as a new take, once, instead of beside them.
    if (cutInputPath.isEmpty() && anInputChangedInPlace (source, inputs))
    {
        failJob ("the input changed after it was read: " + describeChangeInPlace (source, inputs), inputChangedStep (source, inputs));
        takeBackWatchOutputs (outputs);
        return;
    }

    // One that a writer holds open is still being written (a copy that stalled): deleted,
    // the rest of it would be lost. Where its writers cannot be told (another user's file,
    // a share), only a file offered after the longer wait and unchanged since read goes.
    juce::StringArray beingWritten;

    const auto stillTheFileRead = [this, source, &replaced, &beingWritten] (const juce::File& input)
    {
        if (!isTheFileRead (source, input))
        {
            replaced.add (input.getFileName());
            return false;
        }

        if (!mayDeleteInputRead (input, *source->getOpenedVersion (input)))
        {
            beingWritten.add (input.getFileName());
            return false;
        }

        return true;
    };

    // A cut take stays for its writer to go on with (every file of a group, which is one
    // take): each is kept as processed while it stays the file read.
    juce::Array<juce::File> toDelete;

    const auto mayDelete = [this, source, &stillTheFileRead, &toDelete] (const juce::File& input)
    {
        if (cutInputPath.isNotEmpty())
        {
            if (isTheFileRead (source, input))
                keepInput (input, *source->getOpenedVersion (input), {});

            return false;
        }

        if (!stillTheFileRead (input))
            return false;

        toDelete.add (input);
        return true;
    };

    bool deleted = true;

    for (const auto& path : inputs)
    {
        if (!juce::File::isAbsolutePath (path))
        {
            deleted = false;
            continue;
        }

        const juce::File input (path);

        if (!mayDelete (input))
            continue;

        const auto fd = source->duplicateOpenedFile (input);
        const auto error = deleteInputRead (input, *source->getOpenedVersion (input), fd, current.getHeldFolders().get());

        if (fd >= 0)
            ::close (fd);

        if (error == ESTALE)
        {
            replaced.add (input.getFileName());
            toDelete.removeFirstMatchingValue (input);
        }
        else if (error != 0 && error != ENOENT)
        {
            deleted = false;
        }
    }

    for (const auto& name : replaced)
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (current.getJobName()) + ": " + ControlCharacters::escape (name) + " is not the file read any more: it stays in the watch folder");

    for (const auto& name : beingWritten)
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (current.getJobName()) + ": " + ControlCharacters::escape (name) + " may still be written by another program: it stays in the watch folder");

    if (deleted)
        return;

    // An input this program may not delete is done all the same: it is kept as processed
    // and told once, with what would let it go.
    bool unexplained = false;

    for (const auto& input : toDelete)
    {
        if (!FileVersion::of (input).has_value())
            continue;

        if (const auto why = whyNotDeletable (input); why.isNotEmpty() && isTheFileRead (source, input))
            keepInput (input, *source->getOpenedVersion (input), ControlCharacters::escape (input.getFileName()) + " was processed but stays in the input folder, since it could not be deleted: " + DialogMessage::endSentence (ControlCharacters::escape (why)) + " It is not processed again while it stays unchanged.");
        else
            unexplained = true;
    }

    if (unexplained)
        failJob ("an input file of the watch folder could not be deleted");
}

void Worker::keepInputsJudged (const ProcessingJob& current)
{
    // Judged again, such a take would be judged the same: it is told once and kept with the
    // profile and mode of its verdict. Any other end without an output is tried again.
    const bool verdict = missingReason == MissingOutput::silence || missingReason == MissingOutput::tooShort || missingReason == MissingOutput::neverComplied;

    if (!verdict || current.hasErrorsOccured())
        return;

    const auto judgement = KeptInputs::judgementOf (current.getProfile().get(), current.isNormalizeMode());
    const auto* source = fileSourceOf (current);

    for (const auto& path : current.getInputFiles())
    {
        const juce::File input (path);

        if (juce::File::isAbsolutePath (path) && isTheFileRead (source, input))
            keepInput (input, *source->getOpenedVersion (input), ControlCharacters::escape (input.getFileName()) + ": " + JobReport::missingOutputText (missingReason) + ". It stays in the input folder and is not processed again until it changes, or the profile or the mode does.", judgement);
    }
}

void Worker::keepInput (const juce::File& input, const FileVersion& read, const juce::String& note, const juce::String& judgement)
{
    auto told = note;

    // The version read: one looked up now may be a change made since, which must be taken.
    if (const auto kept = KeptInputs::remember (input, read, judgement); kept.failed())
    {
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (input.getFileName()) + ": " + ControlCharacters::escape (kept.getErrorMessage()));

        if (told.isNotEmpty())
            told << " (It could not be recorded as processed, so a later start processes it again: " << DialogMessage::endSentence (ControlCharacters::escape (kept.getErrorMessage())) << ")";
    }

    // The watch folder logs it and tells the user.
    if (told.isNotEmpty())
        keptInputNotes.add (told);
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
    auto* fileSource = fileSourceOf (*job.load());

    if (fileSource == nullptr || fileSource->getResult().wasOk())
        return false;

    missingReason = MissingOutput::unreadableInput;

    if (const auto& fault = fileSource->getReadFault(); fault.failed())
    {
        failJob (fileSource->getResult().getErrorMessage(), fault);
    }
    else if (anInputReplaced (fileSource, job.load()->getInputFiles()))
    {
        // What was renamed onto the input was never read: the job is tried again, and
        // takes it as the file it is.
        failJob (fileSource->getResult().getErrorMessage(), true);
    }
    else if (fileSource->changedWhileRead())
    {
        // Nothing was found wrong in its bytes: the new version is taken as a new take.
        failJob (fileSource->getResult().getErrorMessage(), inputChangedStep (fileSource, job.load()->getInputFiles()));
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
    // A watch-folder input that failed for a cause outside it stays and is tried again: the
    // outputs of this try must not stand beside the retry's, which takes the same number.
    auto* current = job.load();

    if (current == nullptr || !current->isWatchFolderJob() || !current->failedOutsideTheInput())
        return;

    // Through the folder's handle, and only while the name holds the file placed: the folder's
    // name may lead elsewhere by now.
    const auto held = current->getHeldFolders();

    for (const auto& path : outputs)
    {
        if (!juce::File::isAbsolutePath (path) || !current->holdsWatchFolderName (juce::File (path)))
            continue;

        if (const auto back = held != nullptr ? held->takeBack (juce::File (path)) : juce::Result::fail ("no folder held"); back.failed())
            juce::Logger::writeToLog ("Worker: the output " + ControlCharacters::escape (juce::File (path).getFileName()) + " stays: " + ControlCharacters::escape (back.getErrorMessage()));
    }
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
