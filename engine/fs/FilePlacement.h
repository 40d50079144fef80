#pragma once

#include "engine/fs/FailedStep.h"
#include "engine/fs/NewFile.h"

#include <juce_core/juce_core.h>

#include <functional>

class HeldFolders;

/** Puts finished files onto their final names so that each name holds either a complete
    file or what it held before: a file is put on the disk (fsync) and then renamed into
    place; where it cannot be renamed there (another file system, a set-gid folder or one
    with a default ACL, whose group and ACL only a file made there gets) and for a copy, it
    is written under a hidden staging name beside its target (StagingFileName) and renamed
    when complete. A name that may not be replaced is never replaced. The target's folder is
    opened once (ConfiguredFolders::openFolder) and every name in it reached through that
    descriptor. Every failure names its cause in the system's words (FileTransfer).

    Staging files whose placement failed and that could not be removed then (a share that
    went away) are removed at the next placement that can (removeStagingLeftovers).

    Thread: any; the record of leftovers is locked. Each call blocks on the file system. */
namespace FilePlacement
{
/** Whether a file is an input of another job, which nothing is ever written over. Asked
    for each target and, where it differs, for the path it resolves to (".." and links
    followed). */
using IsOtherInput = std::function<bool (const juce::File& file)>;

/** Writes the copy of an input into a new file (the staging file that is then renamed onto
    its target), filling in failure, where it knows them, the step that failed and its error
    number. @returns ok, or why the whole copy was not written. */
using CopyWriter = std::function<juce::Result (const juce::File& input, const juce::File& copy, FailedStep* failure)>;

/** Places sources[i] onto targets[i] for every i, never onto one of the inputs nor onto a
    file isOtherInput names (nothing is written then, and nameTaken is set for the latter);
    stops at the first failure. With moveSources each source is moved into place (or
    copied where it cannot be, and deleted once all are in place); otherwise copied (by
    writeCopy when given, else byte for byte: FileTransfer::copy).
    Without replaceExisting nothing at a target is ever replaced; with it only a regular
    file is, and a file this batch placed is not (PlacedFiles: on a disk that ignores case,
    another name may be its name): a name taken sets nameTaken and takes back the files
    this call placed (a moved one to its source name), so that the caller can try the set
    under other names. Without replaceExisting any later failure takes them back too.
    The folders placed into are held in held (with the files placed) when it is not null.
    @returns ok, or the failure, its step in failed. */
juce::Result placeAll (const juce::StringArray& sources, const juce::StringArray& targets, const juce::StringArray& inputs,
                       bool replaceExisting, bool* nameTaken, bool moveSources, const CopyWriter& writeCopy,
                       const IsOtherInput& isOtherInput, FailedStep& failed, HeldFolders* held);

/** Makes a new hidden sibling of target (StagingFileName's name for a copy being written
    beside it, NewFile: a name anything has already is passed over): for a file written
    whole before it is moved onto target. @returns the file and its descriptor, the caller's
    to close, or the error number of the failed creation. folderDescriptor, when not -1, is
    target's folder opened (ConfiguredFolders::openFolder): the file is made through it. */
NewFile::Created createStagingFileFor (const juce::File& target, int folderDescriptor = -1);

/** Moves a finished staging file onto target as placeAll does: without replaceExisting
    nothing at target is ever replaced (a name taken meanwhile gives EEXIST), and with it
    only a regular file is. folderDescriptor, when not -1, is the folder of both opened:
    the move goes through it. @returns 0 or the error number. */
int moveStagingFileIntoPlace (const juce::File& staging, const juce::File& target, bool replaceExisting, int folderDescriptor = -1);

/** Removes a staging file whose placement failed; one that cannot be removed now (its
    folder's disk or share went away: any failure but ENOENT, which alone says it is gone)
    stays recorded and is removed by removeStagingLeftovers. folderDescriptor, when not -1,
    is its folder opened. */
void removeStagingFile (const juce::File& staging, int folderDescriptor = -1);

/** Removes the staging files of this process that removeStagingFile could not remove,
    where it can now. Every placement calls it first, so that a retry leaves nothing of the
    try that failed before it, and the Core once more when it ends. Nothing (no file-system
    call) when there are none. */
void removeStagingLeftovers();

/** Whether two paths name the same file, also when one is reached through "..", "." or a
    symbolic link (resolved as far as the path exists; in or below a held folder, as far as
    that folder). */
bool isSameFile (const juce::File& a, const juce::File& b);

/** What writeWhole did. */
enum class Outcome
{
    written,
    nameTaken, ///< without replaceExisting, something had the name: nothing written
    failed
};

struct WholeWrite
{
    Outcome outcome = Outcome::failed;
    juce::String error; ///< for failed: what failed and the system's cause
};

/** Writes the bytes to target whole or not at all, as the outputs are placed: into a new
    hidden staging file beside it (createStagingFileFor, so that a start after a run that died
    removes it), synced to the disk, then moved onto target (moveStagingFileIntoPlace); a
    failure leaves nothing behind. target's folder is made when needed. With replaceExisting
    a file at target is replaced in one step, unless this batch placed it (PlacedFiles);
    without, nothing there is ever replaced (a dangling link has the name too).
    folderDescriptor, when not -1, is target's folder held open (HeldFolders): the file is
    looked at, made and moved through it, and the folder is never opened by its name.
    @returns written; nameTaken; or failed with the error: the folder's or the file's
             creation error ("Not a directory", "Permission denied", ...), or failureText and
             the cause ("... No space left on device") when writing, syncing or moving the
             file failed. */
WholeWrite writeWhole (const juce::File& target, const void* data, size_t numBytes, bool replaceExisting, const juce::String& failureText,
                       int folderDescriptor = -1);
} // namespace FilePlacement
