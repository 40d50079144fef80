/*
 * Keeps a job's record of the folders it holds open and the files it placed in them. A folder has
 * to be held before recordPlaced can note a file's device and inode; sizeOf, holdsPlaced and
 * takeBack later compare these with what the name holds. One lock guards both vectors, and since
 * it is not recursive, the methods ending in Locked expect their caller to have taken it. After
 * release, wasPlaced still answers from the record, while sizeOf gives -1 because the folder is no
 * longer found.
 */
#include "engine/fs/HeldFolders.h"

#include "engine/fs/FileTransfer.h"

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
/** The version of what name holds in folder, a link looked at itself. */
std::optional<FileVersion> versionIn (const Folder& folder, const juce::String& name)
{
    struct stat status;

    if (!folder.statusOf (name, status))
        return std::nullopt;

    return FileVersion::of (status);
}
} // namespace

HeldFolders::~HeldFolders() = default;

void HeldFolders::release()
{
    const std::lock_guard<std::mutex> guard (lock);

    folders.clear();
}

std::optional<bool> HeldFolders::wasPlaced (const juce::File& file) const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto* p = findLocked (file))
        return !p->takenBack;

    return std::nullopt;
}

// The pointer leads into the vector, so it is good only while the lock is held: a later
// recordPlaced may move or erase the entry.
const HeldFolders::Placed* HeldFolders::findLocked (const juce::File& file) const
{
    for (const auto& p : placed)
        if (p.file == file)
            return &p;

    return nullptr;
}

int HeldFolders::hold (const juce::File& folder, int descriptor)
{
    const std::lock_guard<std::mutex> guard (lock);

    // The first descriptor held for a path stays in use; one passed later for the same path is
    // ignored, whatever folder it refers to.
    if (const auto* held = findFolderLocked (folder))
        return (*held)->fd();

    if (descriptor < 0)
        return -1;

    // The duplicate is closed on exec, so programs started by this process do not inherit it. A
    // failed fcntl gives -1, which the isOpen check below catches.
    auto duplicate = std::make_shared<const Folder> (Fd (::fcntl (descriptor, F_DUPFD_CLOEXEC, 0)), folder);

    if (!duplicate->isOpen())
        return -1;

    folders.push_back (std::move (duplicate));
    return folders.back()->fd();
}

// The number returned is only borrowed: release may close it at any time, so a caller that needs
// the folder for longer takes it from folderOf.
int HeldFolders::descriptorOf (const juce::File& folder) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto* held = findFolderLocked (folder);
    return held != nullptr ? (*held)->fd() : -1;
}

std::shared_ptr<const Folder> HeldFolders::folderOf (const juce::File& folder) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto* held = findFolderLocked (folder);
    return held != nullptr ? *held : nullptr;
}

const std::shared_ptr<const Folder>* HeldFolders::findFolderLocked (const juce::File& folder) const
{
    for (const auto& held : folders)
        if (held->path() == folder)
            return &held;

    return nullptr;
}

bool HeldFolders::recordPlaced (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto* held = findFolderLocked (file.getParentDirectory());
    const auto now = held != nullptr ? versionIn (**held, file.getFileName()) : std::nullopt;

    if (!now.has_value())
        return false;

    // An earlier entry for the name is replaced, so there is at most one per file, and a name
    // taken back and then placed again counts as placed.
    placed.erase (std::remove_if (placed.begin(), placed.end(), [&file] (const Placed& p)
                                  { return p.file == file; }),
                  placed.end());
    placed.push_back ({file, now->device, now->inode, false});
    return true;
}

bool HeldFolders::holdsPlaced (const juce::File& file) const
{
    // An empty placed file has size 0 and still counts as held; only -1 means no.
    return sizeOf (file) >= 0;
}

juce::int64 HeldFolders::sizeOf (const juce::File& file) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto* held = findFolderLocked (file.getParentDirectory());
    struct stat status;

    if (held == nullptr || !(*held)->statusOf (file.getFileName(), status) || !S_ISREG (status.st_mode))
        return -1;

    const auto now = FileVersion::of (status);

    const auto* p = findLocked (file);
    // Identity decides, not size: if inode 40 was placed and a file with inode 41 now has the
    // name, the answer is -1 even when both are 1000 bytes long.
    return p != nullptr && !p->takenBack && p->device == now.device && p->inode == now.inode ? now.sizeBytes : -1;
}

juce::Result HeldFolders::takeBack (const juce::File& file, const juce::File& returnTo)
{
    // Copied out under the lock so that the removal can run without it; the shared pointer keeps
    // the folder open even if release is called meanwhile.
    std::shared_ptr<const Folder> folder;
    juce::uint64 device = 0, inode = 0;
    bool known = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto* held = findFolderLocked (file.getParentDirectory()))
            folder = *held;

        const auto* p = findLocked (file);

        // A repeated take-back ends here without touching the disk, so whatever has the name since
        // then is left alone. It comes before the folder check, so it succeeds after release too.
        if (p != nullptr && p->takenBack)
            return juce::Result::ok();

        if (p != nullptr)
            std::tie (device, inode, known) = std::make_tuple (p->device, p->inode, true);
    }

    if (folder == nullptr || !known)
        return juce::Result::fail (file.getFileName() + " was not placed through its folder's handle: it stays");

    // Aside, compared, then deleted, or out of the folder to where it came from.
    const auto error = folder->removeIfStill (
        file.getFileName(), [device, inode] (const FileVersion& now)
        { return now.device == device && now.inode == inode; },
        Folder::Links::judgedThemselves, returnTo);

    // ENOENT counts as success, since a file that is already gone needs no taking back.
    if (error == 0 || error == ENOENT)
    {
        const std::lock_guard<std::mutex> guard (lock);

        // The entry is looked up afresh because the lock was let go in between and the vector may
        // have changed.
        for (auto& p : placed)
            if (p.file == file)
                p.takenBack = true;

        return juce::Result::ok();
    }

    if (error == ESTALE)
        return juce::Result::fail (file.getFileName() + " holds another file than the one placed: it stays");

    return juce::Result::fail (file.getFileName() + " could not be taken back: " + FileTransfer::describeError (error));
}

int HeldFolders::syncFolderOf (const juce::File& file) const
{
    // The shared copy lets the sync, which may block for long, run outside the lock.
    const auto folder = folderOf (file.getParentDirectory());
    return folder != nullptr ? folder->sync() : EBADF;
}
