#include "engine/fs/FilePlacement.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/Folder.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/HeldFolders.h"
#include "engine/fs/LinkRule.h"
#include "engine/fs/PlacedFiles.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/StagingFileName.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File fileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// The path with "..", "." and symbolic links resolved as far as it exists; empty when it
// cannot be resolved. In or below a held folder, the held folder's own path (nothing below it
// is followed).
juce::String resolvedPathOf (const juce::File& file)
{
    if (const auto held = FolderHandles::resolvedBelowHeld (file))
        return held->getFullPathName();

    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    return error ? juce::String() : juce::String (canonical.string());
}

// Names passed over in a row before a placement gives up: only names planted on purpose are
// ever taken, since each name carries the process and a counter.
constexpr int maxStagingNamesTaken = 1000;

// A hidden, unique sibling of target, made new, that a file is written to before it is
// renamed. Its name says which process made it, so a later start removes it if this run dies.
NewFile::Created createStagingFile (const juce::File& target, int folderDescriptor)
{
    const auto name = target.getFileName();
    return NewFile::createUnderFreeName (
        target.getParentDirectory(), [&name]
        { return StagingFileName::makeStagingCopyName (name); },
        0644, folderDescriptor < 0 ? AT_FDCWD : folderDescriptor);
}

/** The folder files are placed in, held as a Folder (opened by ConfiguredFolders::openFolder,
    or a duplicate of a descriptor handed in): the files in it are reached through its
    descriptor (/proc/self/fd/N/name), never through its name, which another user of a shared
    folder may turn into a link meanwhile. Without a descriptor (none could be had, no /proc)
    the plain paths are used. */
class PlacementFolder
{
public:
    PlacementFolder() = default;

    /** The folder open as descriptor (-1: none), whose owner keeps its own. */
    explicit PlacementFolder (int descriptor, const juce::File& opened)
        : held (Fd (descriptor < 0 ? -1 : ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0)), opened)
    {
    }

    /** Makes the folder as ConfiguredFolders::createFolder does and opens it. */
    juce::Result open (const juce::File& folderToOpen)
    {
        auto result = juce::Result::ok();
        held = Folder (Fd (ConfiguredFolders::openFolder (folderToOpen, result)), folderToOpen);
        return result;
    }

    /** The file, when it lies in this folder, as a path through the descriptor. */
    juce::File reach (const juce::File& file) const
    {
        if (file.getParentDirectory() != held.path())
            return file;

        const auto reached = reachFolder();
        return reached != held.path() ? reached.getChildFile (file.getFileName()) : file;
    }

    /** The folder itself as a path through the descriptor. */
    juce::File reachFolder() const
    {
        static const bool haveProc = juce::File ("/proc/self/fd").isDirectory();
        return !held.isOpen() || !haveProc ? held.path() : juce::File (Fd::procPathOf (held.fd()));
    }

    /** The descriptor; AT_FDCWD where none could be had (the paths are used). */
    int descriptorOrCwd() const { return held.isOpen() ? held.fd() : AT_FDCWD; }

    /** Has jobsFolders keep the folder open and record the file placed in it (target), when given. */
    void notePlaced (HeldFolders* jobsFolders, const juce::File& target) const
    {
        if (jobsFolders != nullptr && jobsFolders->hold (held.path(), held.fd()) >= 0)
            jobsFolders->recordPlaced (target);
    }

private:
    Folder held;
};

/** A rename that replaces what is at to only when that is a regular file: a link or a folder
    planted at an output's name is never replaced (EEXIST, as a name taken).
    @returns 0 or the error number. */
int moveReplacingRegularFile (const char* from, const char* to)
{
    struct stat status;

    if (::lstat (to, &status) == 0 && !S_ISREG (status.st_mode))
        return EEXIST;

    return std::rename (from, to) == 0 ? 0 : errno;
}

/** Moves a finished file onto target. Without replaceExisting nothing at target is ever
    replaced, and a name taken meanwhile shows as EEXIST (FileTransfer::moveKeepingTarget);
    with it only a regular file is, and a file that this batch placed is not replaced either
    (EEXIST): on a disk that ignores case another name may be its name.
    The files in folder are reached through its handle.
    @returns 0 or the error number. */
int moveIntoPlace (const juce::File& staging, const juce::File& target, bool replaceExisting, const PlacementFolder& folder)
{
    const auto fromPath = folder.reach (staging).getFullPathName();
    const auto toPath = folder.reach (target).getFullPathName();
    const auto* from = fromPath.toRawUTF8();
    const auto* to = toPath.toRawUTF8();

    // Recorded while a batch runs, so that no later file of the batch replaces it.
    return PlacedFiles::placeUnlessTaken (target, folder.descriptorOrCwd(), [from, to, replaceExisting]
                                          { return replaceExisting ? moveReplacingRegularFile (from, to) : FileTransfer::moveKeepingTarget (AT_FDCWD, from, AT_FDCWD, to); });
}

/** Staging files of this process that could not be removed when their placement failed (a
    share that went away): removed at the next placement that can, so that a retry leaves
    nothing of the try before it. */
struct StagingLeftovers
{
    std::mutex lock;
    std::atomic<bool> any{false};
    juce::StringArray paths; // under lock

    static StagingLeftovers& instance()
    {
        static StagingLeftovers leftovers;
        return leftovers;
    }
};

/** Whether the staging file is gone: removed now, or found missing. A status call that
    fails (a share that dropped: ENOTCONN, EIO) says nothing of the file, which stays
    recorded. */
bool removeIfThere (const juce::File& staging)
{
    return ::unlink (staging.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT;
}

void removeStaging (const juce::File& staging, const PlacementFolder& folder)
{
    if (removeIfThere (folder.reach (staging)))
        return;

    auto& leftovers = StagingLeftovers::instance();
    const std::lock_guard<std::mutex> guard (leftovers.lock);
    leftovers.paths.addIfNotAlreadyThere (staging.getFullPathName());
    leftovers.any = true;
}

juce::Result moveFailure (int error)
{
    return juce::Result::fail (FileTransfer::describeError (error));
}

/** Keeps a failure of a step on target's name, marked as a refused name where the disk
    refuses it (FailedStep::nameRefusedBy of named, the name the step made). */
void noteNameStep (FailedStep& failed, FailedStep::Step step, const juce::File& target, const juce::File& named, int error)
{
    failed = FailedStep::of (step, target, error);
    failed.nameRefused = FailedStep::nameRefusedBy (named, error);
}

// Why source cannot be placed at target, before anything is written; nameTaken set when
// target is a folder that may not be replaced. Opens target's folder into folder.
juce::Result checkPlacement (const juce::File& source, const juce::File& target, bool replaceExisting, bool& nameTaken, FailedStep& failed,
                             PlacementFolder& folder)
{
    if (source == juce::File())
        return juce::Result::fail ("no file to place");

    if (target == juce::File())
        return juce::Result::fail ("no output path");

    if (!FolderHandles::existsAsFile (source))
        return juce::Result::fail (source.getFileName() + " does not exist");

    auto made = folder.open (target.getParentDirectory());

    if (made.failed())
    {
        failed = FailedStep::of (FailedStep::Step::makeFolder, target.getParentDirectory(), 0);
        return made;
    }

    if (folder.reach (target).isDirectory())
    {
        nameTaken = !replaceExisting;
        return juce::Result::fail ("a folder has the output's name");
    }

    return made;
}

// Copies source onto target (through writeCopy when given) so that target holds either the
// complete copy or what it held before: the copy is written beside it, put on the disk and
// renamed into place (an atomic replacement within one folder). Without replaceExisting an
// existing target is kept and nameTaken set.
juce::Result copyIntoPlace (const juce::File& source, const juce::File& target, bool replaceExisting, bool& nameTaken,
                            const FilePlacement::CopyWriter& writeCopy, FailedStep& failed, HeldFolders* held)
{
    PlacementFolder folder;

    if (auto checked = checkPlacement (source, target, replaceExisting, nameTaken, failed, folder); checked.failed())
        return checked;

    juce::File staging;
    FailedStep copyFailure;
    juce::Result written = juce::Result::ok();

    // The writer makes the staging file new: a name someone put something at is passed over.
    for (int attempt = 0; attempt < maxStagingNamesTaken; ++attempt)
    {
        staging = target.getSiblingFile (StagingFileName::makeStagingCopyName (target.getFileName()));
        copyFailure = {};
        const auto reached = folder.reach (staging);
        written = writeCopy != nullptr ? writeCopy (source, reached, &copyFailure) : FileTransfer::copy (source, reached, &copyFailure);

        // What is told names the file, not the handle it was reached through.
        if (written.failed() && reached != staging)
            written = juce::Result::fail (written.getErrorMessage().replace (reached.getFullPathName(), staging.getFullPathName()));

        if (written.wasOk() || copyFailure.step != FailedStep::Step::copy || copyFailure.errorNumber != EEXIST)
            break;
    }

    // The hidden name holds the output's: where the disk refuses it, it refuses the output's.
    if (written.failed())
    {
        if (copyFailure.step == FailedStep::Step::copy || !copyFailure.failed())
            noteNameStep (failed, FailedStep::Step::copy, target, staging, copyFailure.errorNumber);
        else
            failed = copyFailure;
    }

    if (written.wasOk())
    {
        written = FileTransfer::syncFile (folder.reach (staging), &failed);
        failed.path = written.failed() ? staging.getFullPathName() : failed.path;
    }

    if (written.wasOk())
    {
        const auto error = moveIntoPlace (staging, target, replaceExisting, folder);
        nameTaken = error == EEXIST;

        if (error != 0)
        {
            written = moveFailure (error);
            noteNameStep (failed, FailedStep::Step::move, target, target, error);
        }
        else
        {
            folder.notePlaced (held, target);
        }
    }

    if (written.failed())
        removeStaging (staging, folder);

    return written;
}

// Whether a file made in the folder gets something of the folder's own that a file renamed
// into it keeps from where it was made: the folder's group (set-gid) or its default ACL.
bool givesNewFilesItsOwn (const juce::File& folder)
{
    struct stat status;
    const auto* path = folder.getFullPathName().toRawUTF8();

    if (::stat (path, &status) == 0 && (status.st_mode & S_ISGID) != 0)
        return true;

    return LinkRule::hasDefaultAcl (folder);
}

// Puts the finished file source onto target: moved there where both are on one file system
// (after it is put on the disk, so that the rename never outlives the data in a power cut),
// copied as copyIntoPlace does where they are not. moved tells which.
juce::Result moveOrCopyIntoPlace (const juce::File& source, const juce::File& target, bool replaceExisting, bool& nameTaken, bool& moved,
                                  FailedStep& failed, HeldFolders* held)
{
    moved = false;
    PlacementFolder folder;

    if (auto checked = checkPlacement (source, target, replaceExisting, nameTaken, failed, folder); checked.failed())
        return checked;

    // Across devices a rename fails with EXDEV: the data is not put on a disk it leaves. In a
    // shared folder the file is made there, as every other file there, so that it gets the
    // folder's group and default ACL.
    if (FileTransfer::isOnSameDevice (source, folder.reachFolder()) && !givesNewFilesItsOwn (folder.reachFolder()))
    {
        if (auto synced = FileTransfer::syncFile (source, &failed); synced.failed())
            return synced;

        const auto error = moveIntoPlace (source, target, replaceExisting, folder);
        moved = error == 0;
        nameTaken = error == EEXIST;

        if (error != EXDEV)
        {
            if (error == 0)
            {
                folder.notePlaced (held, target);
                return juce::Result::ok();
            }

            noteNameStep (failed, FailedStep::Step::move, target, target, error);
            return moveFailure (error);
        }
    }

    return copyIntoPlace (source, target, replaceExisting, nameTaken, {}, failed, held);
}

// Whether any target is one of the inputs, or (nameTaken then set) a file isOtherInput names.
bool isRefused (const juce::StringArray& targets, const juce::StringArray& inputs,
                const FilePlacement::IsOtherInput& isOtherInput, bool& nameTaken)
{
    for (const auto& path : targets)
    {
        const auto target = fileOf (path);

        // A link at the name itself is never written through (it counts as taken, and the
        // output passes to another name): only the folder is resolved.
        const auto resolvedFolder = resolvedPathOf (target.getParentDirectory());
        const auto resolved = resolvedFolder.isNotEmpty() ? juce::File (resolvedFolder).getChildFile (target.getFileName()).getFullPathName() : juce::String();

        for (const auto& input : inputs)
            if (target == fileOf (input) || (resolved.isNotEmpty() && resolved == resolvedPathOf (fileOf (input))))
                return true;

        if (isOtherInput == nullptr || target == juce::File())
            continue;

        if (isOtherInput (target) || (resolved.isNotEmpty() && resolved != target.getFullPathName() && isOtherInput (juce::File (resolved))))
        {
            nameTaken = true;
            return true;
        }
    }

    return false;
}

struct PlacedFile
{
    juce::File source, target;
    bool moved;
};

// Takes the files placed back off their final names: a moved file goes back to its source
// name (deleted where it cannot), a copy is deleted. Through the folders held, a name is
// taken back only while it holds the file placed.
void takeBackPlaced (const std::vector<PlacedFile>& placed, HeldFolders* held)
{
    for (const auto& file : placed)
    {
        if (held != nullptr)
        {
            if (const auto back = held->takeBack (file.target, file.moved ? file.source : juce::File()); back.failed())
                juce::Logger::writeToLog ("AudioFileLocationSet: " + ControlCharacters::escape (back.getErrorMessage()));
        }
        else if (!file.moved || moveIntoPlace (file.target, file.source, false, PlacementFolder()) != 0)
        {
            file.target.deleteFile();
        }
    }
}
} // namespace

juce::Result FilePlacement::placeAll (const juce::StringArray& sources, const juce::StringArray& targets, const juce::StringArray& inputs,
                                      bool replaceExisting, bool* nameTaken, bool moveSources, const CopyWriter& writeCopy,
                                      const IsOtherInput& isOtherInput, FailedStep& failed, HeldFolders* held)
{
    bool taken = false;
    std::vector<PlacedFile> placed;
    FilePlacement::removeStagingLeftovers();

    if (isRefused (targets, inputs, isOtherInput, taken))
    {
        if (nameTaken != nullptr)
            *nameTaken = taken;

        return juce::Result::fail (taken ? "the output name is the input of another job" : "the output is one of the inputs");
    }

    for (int i = 0; i < targets.size(); ++i)
    {
        const auto source = fileOf (sources[i]);
        const auto target = fileOf (targets[i]);
        bool moved = false;
        const auto result = moveSources ? moveOrCopyIntoPlace (source, target, replaceExisting, taken, moved, failed, held)
                                        : copyIntoPlace (source, target, replaceExisting, taken, writeCopy, failed, held);

        if (result.failed())
        {
            if (taken || !replaceExisting)
                takeBackPlaced (placed, held);

            if (nameTaken != nullptr)
                *nameTaken = taken;

            return result;
        }

        placed.push_back ({source, target, moved});
    }

    if (moveSources)
        for (const auto& file : placed)
            if (!file.moved)
                file.source.deleteFile();

    return juce::Result::ok();
}

NewFile::Created FilePlacement::createStagingFileFor (const juce::File& target, int folderDescriptor)
{
    return createStagingFile (target, folderDescriptor);
}

int FilePlacement::moveStagingFileIntoPlace (const juce::File& staging, const juce::File& target, bool replaceExisting, int folderDescriptor)
{
    return moveIntoPlace (staging, target, replaceExisting, PlacementFolder (folderDescriptor, target.getParentDirectory()));
}

void FilePlacement::removeStagingFile (const juce::File& staging, int folderDescriptor)
{
    removeStaging (staging, PlacementFolder (folderDescriptor, staging.getParentDirectory()));
}

void FilePlacement::removeStagingLeftovers()
{
    auto& leftovers = StagingLeftovers::instance();

    if (!leftovers.any.load())
        return;

    const std::lock_guard<std::mutex> guard (leftovers.lock);

    for (int i = leftovers.paths.size(); --i >= 0;)
    {
        if (removeIfThere (juce::File (leftovers.paths[i])))
            leftovers.paths.remove (i);
    }

    leftovers.any = !leftovers.paths.isEmpty();
}

bool FilePlacement::isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    const auto resolvedA = resolvedPathOf (a);
    return resolvedA.isNotEmpty() && resolvedA == resolvedPathOf (b);
}

namespace
{
// Writes every byte, going on after a short write. @returns 0 or the error number.
int writeEveryByte (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return errno;
        }

        data += written;
        numBytes -= (size_t)written;
    }

    return 0;
}

// The bytes into a new file, synced, then closed. @returns 0 or the error number.
int writeSyncAndClose (Fd fd, const void* data, size_t numBytes)
{
    auto error = writeEveryByte (fd.get(), static_cast<const char*> (data), numBytes);

    // A file system that allocates late tells a full disk only here.
    if (error == 0 && ::fsync (fd.get()) != 0)
        error = errno;

    if (const auto closeError = fd.close(); error == 0)
        error = closeError;

    return error;
}
} // namespace

FilePlacement::WholeWrite FilePlacement::writeWhole (const juce::File& target, const void* data, size_t numBytes, bool replaceExisting,
                                                     const juce::String& failureText, int folderDescriptor)
{
    const auto failedBecause = [&failureText] (int error)
    {
        return WholeWrite{Outcome::failed, failureText + " " + FileTransfer::describeError (error)};
    };

    if (target == juce::File())
        return {Outcome::failed, failureText};

    struct stat status;

    // A dangling link has the name too.
    if (!replaceExisting && (folderDescriptor >= 0 ? ::fstatat (folderDescriptor, target.getFileName().toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) : ::lstat (target.getFullPathName().toRawUTF8(), &status)) == 0)
        return {Outcome::nameTaken, {}};

    removeStagingLeftovers();
    auto folder = juce::Result::ok();
    // The file is made and moved through the folder's handle, never its name again.
    const Fd heldFolder (folderDescriptor >= 0 ? ::fcntl (folderDescriptor, F_DUPFD_CLOEXEC, 0) : ConfiguredFolders::openFolder (target.getParentDirectory(), folder));
    const int folderFd = heldFolder.get();

    if (folderDescriptor >= 0 && !heldFolder)
        return failedBecause (errno);

    // A configured folder that went away: whatever is at its path now is not it. A link at
    // a folder's name inside one is never written through.
    if (folder.failed() && (target.getParentDirectory().isDirectory() || target.getParentDirectory().isSymbolicLink()))
        return {Outcome::failed, folder.getErrorMessage()};

    const auto made = createStagingFileFor (target, folderFd);
    const auto& staging = made.file;
    Fd fd (made.descriptor);

    if (!fd)
    {
        // A folder that could not be made, or may not be (a configured folder that went
        // away), says why better than the missing folder does.
        const auto error = made.errorNumber;
        return {Outcome::failed, error == ENOENT && folder.failed() ? folder.getErrorMessage() : FileTransfer::describeError (error)};
    }

    if (const auto error = writeSyncAndClose (std::move (fd), data, numBytes); error != 0)
    {
        removeStagingFile (staging, folderFd);
        return failedBecause (error);
    }

    const auto error = moveStagingFileIntoPlace (staging, target, replaceExisting, folderFd);

    if (error == 0)
        return {Outcome::written, {}};

    removeStagingFile (staging, folderFd);

    // With replaceExisting: a file this batch placed answers to the name (a disk that
    // ignores case).
    if (error == EEXIST)
        return {Outcome::nameTaken, {}};

    return failedBecause (error);
}
