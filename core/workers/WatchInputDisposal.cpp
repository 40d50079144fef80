#include "core/workers/WatchInputDisposal.h"

#include "core/DialogMessage.h"
#include "core/reports/JobReport.h"
#include "core/watch/InputWriters.h"
#include "core/watch/KeptInputs.h"
#include "core/workers/InputsRead.h"
#include "core/workers/OutputPlacement.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/Folder.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/HeldFolders.h"
#include "engine/fs/NameStatus.h"
#include "engine/fs/OwnFileChanges.h"
#include "engine/fs/RenewedMount.h"
#include "engine/io/AudioFileSource.h"
#include "engine/naming/ControlCharacters.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Why an input that stays could not be deleted, and what lets it be: an immutable or
    append-only file, an input folder this process may not write to, or another owner's
    file in a sticky folder (EPERM or EACCES from unlink). Empty when none of them holds. */
juce::String whyNotDeletable (const juce::File& input)
{
    const auto folder = input.getParentDirectory();
    const auto held = FolderHandles::holding (input);
    const auto reached = held != nullptr ? juce::File (Fd::procPathOf (held->fd)) : folder;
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

/** Deletes a watch input through the input folder known for the run (WatchedFolders), or,
    where another folder or none stands at its path now, through the folder the job read it
    from (held in jobsFolders since its open), only while its name holds the version read
    (renamed aside, compared, then deleted, or renamed back: Folder::removeIfStill).
    Where the watch knows no folder of it (it stopped), the folder is opened by the rule for
    configured folders (Folder::resolve). An input that is a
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
    const bool knownReached = known != nullptr && known->held.isOpen();
    const auto folderRead = !knownReached && jobsFolders != nullptr ? jobsFolders->folderOf (input.getParentDirectory()) : nullptr;
    Folder openedHere; // only where the watch knows no folder of it
    auto opened = juce::Result::ok();
    bool missing = false;

    if (!knownReached && folderRead == nullptr && known == nullptr)
        openedHere = Folder::resolve (input.getParentDirectory(), opened, &missing);

    const auto& folder = knownReached ? known->held : folderRead != nullptr ? *folderRead
                                                                            : openedHere;

    if (!folder.isOpen())
        return known != nullptr || missing ? ENOENT : EPERM;

    const auto error = OwnFileChanges::removeName (
        read, fileDescriptor, [&input]
        { return FileVersion::of (input); },
        [&input, &read] (const FileVersion& now)
        { return InputsRead::seenThroughARenewedMount (input, read, now); },
        [&folder, &input] (const FileVersion& before)
        {
            // The rename aside gave the file a change time of its own, and that alone: a link
            // added since shows in its link count.
            const auto isRead = [&before] (const FileVersion& now)
            {
                auto renamed = now;
                renamed.changedNs = before.changedNs;
                return renamed == before && now.linkCount == before.linkCount && now.changedNs >= before.changedNs;
            };

            return folder.removeIfStill (input.getFileName(), isRead, Folder::Links::judgedByTheirFile);
        });

    return error;
}
} // namespace

WatchInputDisposal::WatchInputDisposal (ProcessingJob& jobDone, std::shared_ptr<InputWriters> writersOfInputs, bool cut)
    : job (jobDone)
    , inputWriters (std::move (writersOfInputs))
    , inputCut (cut)
{
}

std::optional<JobFailure> WatchInputDisposal::dispose (bool written, const juce::StringArray& outputs, MissingOutput missingReason,
                                                       const DamagedInputs& damagedInputs)
{
    // A take whose read failed in its data stays as it is, recorded so that neither a later
    // listing nor a later start reads it again until it changes.
    for (const auto& [input, read] : damagedInputs)
        if (const auto now = FileVersion::of (input); now.has_value() && RenewedMount::sameFile (input, read, *now))
            keepInput (input, read, {});

    if (!written)
    {
        keepInputsJudged (missingReason);
        return std::nullopt;
    }

    return deleteInputs (outputs);
}

std::optional<JobFailure> WatchInputDisposal::deleteInputs (const juce::StringArray& outputs)
{
    const auto inputs = job.getInputFiles();

    // An output that is an input must never be deleted with the inputs.
    for (const auto& output : outputs)
        for (const auto& input : inputs)
            if (juce::File::isAbsolutePath (input) && juce::File (output) == juce::File (input))
                return std::nullopt;

    // The outputs' names must be on the disk before the inputs leave it: after a power cut
    // the deletion could be there and the rename not.
    // A folder that cannot be synced is the disk's fault, not the input's: tried again.
    FailedStep syncFailure;

    const auto held = job.getHeldFolders();

    if (const auto synced = held != nullptr ? OutputPlacement::syncFoldersOf (outputs, *held, syncFailure) : juce::Result::fail ("no folder held"); synced.failed())
        return JobFailure{"the output folder could not be synced: " + synced.getErrorMessage(), true, syncFailure, true};

    // An input replaced since the job opened it (a copy renamed onto its path) was never
    // read: it stays, for the watch folder to offer as a new file.
    const auto* source = InputsRead::fileSourceOf (job);
    juce::StringArray replaced;

    // One changed in place since (written to, touched, given another owner or mode) may hold
    // other bytes than those published: the outputs go back, and its new version is taken
    // as a new take, once, instead of beside them.
    if (!inputCut && InputsRead::anInputChangedInPlace (source, inputs))
        return JobFailure{"the input changed after it was read: " + InputsRead::describeChangeInPlace (source, inputs), true, InputsRead::inputChangedStep (source, inputs), true};

    // One that a writer holds open is still being written (a copy that stalled): deleted,
    // the rest of it would be lost. Where its writers cannot be told (another user's file,
    // a share), only a file offered after the longer wait and unchanged since read goes.
    juce::StringArray beingWritten;

    const auto stillTheFileRead = [this, source, &replaced, &beingWritten] (const juce::File& input)
    {
        if (!InputsRead::isTheFileRead (source, input))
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
        if (inputCut)
        {
            if (InputsRead::isTheFileRead (source, input))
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

        const Fd fd (source->duplicateOpenedFile (input));
        const auto error = deleteInputRead (input, *source->getOpenedVersion (input), fd.get(), job.getHeldFolders().get());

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
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (job.getJobName()) + ": " + ControlCharacters::escape (name) + " is not the file read any more: it stays in the watch folder");

    for (const auto& name : beingWritten)
        juce::Logger::writeToLog ("Worker: " + ControlCharacters::escape (job.getJobName()) + ": " + ControlCharacters::escape (name) + " may still be written by another program: it stays in the watch folder");

    if (deleted)
        return std::nullopt;

    // An input this program may not delete is done all the same: it is kept as processed
    // and told once, with what would let it go.
    bool unexplained = false;

    for (const auto& input : toDelete)
    {
        if (!FileVersion::of (input).has_value())
            continue;

        if (const auto why = whyNotDeletable (input); why.isNotEmpty() && InputsRead::isTheFileRead (source, input))
            keepInput (input, *source->getOpenedVersion (input), ControlCharacters::escape (input.getFileName()) + " was processed but stays in the input folder, since it could not be deleted: " + DialogMessage::endSentence (ControlCharacters::escape (why)) + " It is not processed again while it stays unchanged.");
        else
            unexplained = true;
    }

    if (unexplained)
        return JobFailure{"an input file of the watch folder could not be deleted", false, std::nullopt, false};

    return std::nullopt;
}

void WatchInputDisposal::keepInputsJudged (MissingOutput missingReason)
{
    // Judged again, such a take would be judged the same: it is told once and kept with the
    // profile and mode of its verdict. Any other end without an output is tried again.
    const bool verdict = missingReason == MissingOutput::silence || missingReason == MissingOutput::tooShort || missingReason == MissingOutput::neverComplied;

    if (!verdict || job.hasErrorsOccured())
        return;

    const auto judgement = KeptInputs::judgementOf (job.getProfile().get(), job.isNormalizeMode());
    const auto* source = InputsRead::fileSourceOf (job);

    for (const auto& path : job.getInputFiles())
    {
        const juce::File input (path);

        if (juce::File::isAbsolutePath (path) && InputsRead::isTheFileRead (source, input))
            keepInput (input, *source->getOpenedVersion (input), ControlCharacters::escape (input.getFileName()) + ": " + JobReport::missingOutputText (missingReason) + ". It stays in the input folder and is not processed again until it changes, or the profile or the mode does.", judgement);
    }
}

bool WatchInputDisposal::mayDeleteInputRead (const juce::File& input, const FileVersion& opened) const
{
    if (inputWriters != nullptr && inputWriters->getFolder() == input.getParentDirectory())
        return inputWriters->mayDelete (input, opened);

    return InputWriters::mayDeleteInput (input, opened);
}

void WatchInputDisposal::keepInput (const juce::File& input, const FileVersion& read, const juce::String& note, const juce::String& judgement)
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
        notes.add (told);
}
