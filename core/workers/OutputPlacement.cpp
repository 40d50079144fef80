#include "core/workers/OutputPlacement.h"

#include "core/jobs/OutputNameClaims.h"
#include "core/jobs/ProcessingJob.h"
#include "core/workers/InputsRead.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FileVersion.h"
#include "engine/fs/Folder.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/HeldFolders.h"
#include "engine/fs/NameStatus.h"
#include "engine/fs/OwnFileChanges.h"
#include "engine/fs/PlacedFiles.h"
#include "engine/io/AudioFileSource.h"
#include "engine/io/TrackedFileInputStream.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/FileGroupingRule.h"

#include <fcntl.h>
#include <sys/stat.h>

juce::Result InputCopies::write (const juce::File& input, const juce::File& copy, FailedStep* failure, const AudioFileSource* source, bool watchInput) const
{
    const auto opened = source != nullptr ? source->getOpenedVersion (input) : std::nullopt;
    const bool wasMeasured = opened.has_value();
    const auto measured = opened.value_or (FileVersion());
    bool fromMeasured = false;
    const auto measuredFile = InputsRead::openMeasuredFile (source, input, fromMeasured);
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

juce::Result InputCopies::writeFrom (TrackedFileInputStream& stream, const juce::File& input, const juce::File& copy, FailedStep* failure) const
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

    const Fd fd (stream.duplicateDescriptor());

    if (!fd)
    {
        if (failure != nullptr)
            *failure = FailedStep::of (FailedStep::Step::read, input, errno);

        return juce::Result::fail (FileTransfer::describeError (errno));
    }

    const auto written = FileTransfer::copyOpened (fd.get(), input, copy, failure);
    return wholeCopy (written, input, copy, stream.getTotalLength());
}

bool InputCopies::isAtItsName (const juce::File& input, const FileVersion& measured)
{
    const auto now = FileVersion::of (input);
    return now.has_value() && OwnFileChanges::holdsWhatItHeldAt (*now, measured);
}

juce::Result InputCopies::wholeCopy (const juce::Result& written, const juce::File& input, const juce::File& copy, juce::int64 expectedBytes)
{
    struct stat status;

    if (written.wasOk() && (!NameStatus::of (copy, status, NameStatus::Links::followed) || status.st_size != expectedBytes))
        return juce::Result::fail (input.getFileName() + " changed while it was copied");

    return written;
}
namespace
{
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
} // namespace

//==============================================================================
OutputPlacement::OutputPlacement (ProcessingJob& jobToPlace, IsOtherInput isOtherInputOfJob)
    : job (jobToPlace)
    , isOtherInput (std::move (isOtherInputOfJob))
    , heldFolders (jobToPlace.getHeldFolders())
{
}

bool OutputPlacement::copiesAreTheInputs() const
{
    return isItsOwnCopy (job.getLocations());
}

std::optional<JobFailure> OutputPlacement::place (bool copyInputs, std::shared_ptr<const InputCopies> copies)
{
    // The files are copied on a copy of the locations, so that nobody who reads the job's
    // locations (the table, an import's duplicate check) waits for a long copy.
    auto locations = job.getLocations();
    locations.holdFoldersIn (heldFolders);
    const auto* source = InputsRead::fileSourceOf (job);

    if (copyInputs)
    {
        if (copies->refusal.isNotEmpty())
            return JobFailure{"the input is not copied as an output: " + copies->refusal, false, std::nullopt, false};

        // A batch's copy stands for the file at the input's name: that must still be the
        // file measured (the copy checks it again). A watch job's is the file measured.
        if (const auto changed = job.isWatchFolderJob() ? juce::String() : InputsRead::changedInput (source, locations.getInputFiles()); changed.isNotEmpty())
            return JobFailure{"the input is not copied as an output: " + changed + " is not the file read any more", false, std::nullopt, false};

        for (const auto& [input, layout] : copies->fixed)
            juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (input.getFileName()) + " is damaged (" + layout.getDamage() + "): its copy is written anew from the audio it holds");
    }

    expectedSizes = copyInputs ? copies->sizes : fileSizesOf (locations.getTemporaryFiles());
    const auto writeCopy = [&copies, source, watchInput = job.isWatchFolderJob()] (const juce::File& input, const juce::File& copy, FailedStep* failure)
    { return copies->write (input, copy, failure, source, watchInput); };

    // A written output is WAV data and is named so, whatever the input was; a copy takes
    // the input's extension (copyInputsToOutputs sets it).
    if (!copyInputs && locations.getOutputFile().isNotEmpty())
        locations.setOutputFile (juce::File (locations.getOutputFile()).withFileExtension ("wav").getFullPathName());

    // Nothing is ever written over another job's input; in the watch output nothing at all
    // is replaced, whichever job writes there.
    const bool intoWatchOutput = job.isWatchFolderJob() || job.isInWatchOutput (juce::File (locations.getOutputFile()));
    bool nameTaken = false;
    const auto written = intoWatchOutput ? writeIntoWatchOutput (locations, copyInputs, writeCopy)
                                         : writeBesideThisBatchsFiles (locations, copyInputs, nameTaken, writeCopy);

    // The extension may have changed only now. A name whose placement failed is not the job's:
    // what has it may be another program's file.
    if (written.wasOk())
    {
        job.withLocations ([&locations] (AudioFileLocationSet& l)
                           { l.setOutputFile (locations.getOutputFile()); });
        return std::nullopt;
    }

    if (nameTaken)
        return JobFailure{"the output " + juce::File (locations.getOutputFile()).getFileName() + " would replace the input of another job", true, std::nullopt, false};

    return JobFailure{placementFailureText (copyInputs, locations.getPlacementFailure(), written.getErrorMessage()), true, locations.getPlacementFailure(), false};
}

std::optional<JobFailure> OutputPlacement::checkPlaced() const
{
    const auto outputs = job.getOutputFiles();

    if (outputs.isEmpty() || fileSizesOf (outputs, heldFolders.get()) != expectedSizes || expectedSizes.contains (-1))
        return JobFailure{"an output file is missing or incomplete", true, std::nullopt, true};

    return std::nullopt;
}

/** Writes the outputs of a watch-folder job, or of a user's job whose output goes into the
    watch output, under the first number free for all of its names (its audio and its
    reports), never over a file already in the watch output: the name is claimed first, so
    two workers never pick the same one, and one taken meanwhile by another program is
    passed by. A watch-folder job searches from 1, a user's job from the number its list
    gave it. locations is the job's copy, its output path the final path with that number
    (".wav" for a written output). */
juce::Result OutputPlacement::writeIntoWatchOutput (AudioFileLocationSet& locations, bool copyInputs, const AudioFileLocationSet::CopyWriter& writeCopy)
{
    // Each a name another program took since it was claimed: a bound, not a count a planter
    // can reach by planting each name as it is claimed.
    constexpr int maxNamesTried = 5000;
    const int listNumber = job.isWatchFolderJob() ? 1 : job.getOutputNumbers().output;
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
        const int number = job.claimWatchFolderNames (finalPath.join(), first);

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
juce::Result OutputPlacement::writeBesideThisBatchsFiles (AudioFileLocationSet& locations, bool copyInputs, bool& nameTaken,
                                                          const AudioFileLocationSet::CopyWriter& writeCopy)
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
            const Folder folder (Fd (ConfiguredFolders::openFolder (output.getParentDirectory(), opened)), output.getParentDirectory());

            if (!folder.isOpen())
                continue;

            const bool taken = PlacedFiles::isTakenByThisBatch (output, folder.fd()) || (folder.statusOf (output.getFileName(), status) && !S_ISREG (status.st_mode));

            if (taken)
            {
                juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (juce::File (path).getFileName()) + " is not replaced: it is not a file of an earlier run; the output takes the next number");
                return true;
            }
        }

        return false;
    };

    int number = job.getOutputNumbers().output;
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

juce::Result OutputPlacement::syncFoldersOf (const juce::StringArray& files, const HeldFolders& held, FailedStep& failure)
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

void OutputPlacement::takeBackWatchOutputs (ProcessingJob& job, const juce::StringArray& outputs)
{
    // A watch-folder input that failed for a cause outside it stays and is tried again: the
    // outputs of this try must not stand beside the retry's, which takes the same number.
    if (!job.isWatchFolderJob() || !job.failedOutsideTheInput())
        return;

    // Through the folder's handle, and only while the name holds the file placed: the folder's
    // name may lead elsewhere by now.
    const auto held = job.getHeldFolders();

    for (const auto& path : outputs)
    {
        if (!juce::File::isAbsolutePath (path) || !job.holdsWatchFolderName (juce::File (path)))
            continue;

        if (const auto back = held != nullptr ? held->takeBack (juce::File (path)) : juce::Result::fail ("no folder held"); back.failed())
            juce::Logger::writeToLog ("Worker: the output " + ControlCharacters::escape (juce::File (path).getFileName()) + " stays: " + ControlCharacters::escape (back.getErrorMessage()));
    }
}
