#include "engine/fs/HeldFolders.h"

#include "engine/fs/FileTransfer.h"
#include "engine/naming/ControlCharacters.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <tuple>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Names a status call may pass over in a row while another program takes them.
constexpr int maxAsideNamesTried = 100;

/** A hidden name in the same folder that a take-back renames a name aside to. It is not a
    staging name, which a later start would sweep away: what lies under it may be another
    user's file on its way back. */
juce::String asideNameFor (const juce::String& name)
{
    static std::atomic<juce::uint32> counter{0};
    const auto suffix = ".taken-back-" + juce::String ((int)::getpid()) + "-" + juce::String (++counter);
    // A name's bytes are bounded (NAME_MAX): the start of the name is enough to tell it.
    auto start = name;

    while (start.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8() + 1 > 250)
        start = start.dropLastCharacters (1);

    return "." + start + suffix;
}

/** Renames name aside in the folder, never over anything. @returns 0 (aside set) or the
    error number. */
int renameAside (int folder, const juce::String& name, juce::String& aside)
{
    int error = EEXIST;

    for (int tried = 0; error == EEXIST && tried < maxAsideNamesTried; ++tried)
    {
        aside = asideNameFor (name);
        error = FileTransfer::moveKeepingTarget (folder, name.toRawUTF8(), folder, aside.toRawUTF8());
    }

    return error;
}

/** Renames aside back to name in the folder, never over anything. @returns ESTALE (the name
    holds another file than the one meant, which stays), also when it cannot go back: then it
    stays under aside, which is told. */
int moveBack (int folder, const juce::String& aside, const juce::String& name)
{
    if (const auto error = FileTransfer::moveKeepingTarget (folder, aside.toRawUTF8(), folder, name.toRawUTF8()); error != 0)
        juce::Logger::writeToLog ("HeldFolders: a file renamed aside could not go back to " + ControlCharacters::escape (name) + " (" + FileTransfer::describeError (error) + "); it stays as " + ControlCharacters::escape (aside));

    return ESTALE;
}

/** Deletes aside in the folder; a name that cannot be deleted goes back to name, never left
    under a hidden name. @returns 0 or the error number of the delete. */
int removeAside (int folder, const juce::String& aside, const juce::String& name)
{
    if (::unlinkat (folder, aside.toRawUTF8(), 0) == 0)
        return 0;

    const auto error = errno;
    moveBack (folder, aside, name);
    return error;
}

/** Moves aside out of the folder to returnTo (a path), never over anything at returnTo: a
    taken returnTo leaves the file aside, which is told; one that cannot be moved otherwise
    is deleted (or goes back to name). @returns 0 or the error number. */
int moveOut (int folder, const juce::String& aside, const juce::String& name, const juce::File& returnTo)
{
    const auto error = FileTransfer::moveKeepingTarget (folder, aside.toRawUTF8(), AT_FDCWD, returnTo.getFullPathName().toRawUTF8());

    if (error == EEXIST)
        juce::Logger::writeToLog ("HeldFolders: a file taken back could not go to " + ControlCharacters::escape (returnTo.getFullPathName()) + ", which another file has; it stays as " + ControlCharacters::escape (aside));

    return error == 0 || error == EEXIST ? error : removeAside (folder, aside, name);
}

std::optional<FileVersion> versionIn (int folder, const char* name, int flags = AT_SYMLINK_NOFOLLOW)
{
    struct stat status;

    if (::fstatat (folder, name, &status, flags) != 0)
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

    if (const auto fd = descriptorOfLocked (folder); fd >= 0)
        return fd;

    if (descriptor < 0)
        return -1;

    const auto fd = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);

    if (fd >= 0)
        folders.push_back ({folder, Fd (fd)});

    return fd;
}

int HeldFolders::descriptorOf (const juce::File& folder) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return descriptorOfLocked (folder);
}

int HeldFolders::descriptorOfLocked (const juce::File& folder) const
{
    for (const auto& held : folders)
        if (held.folder == folder)
            return held.fd.get();

    return -1;
}

bool HeldFolders::recordPlaced (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto fd = descriptorOfLocked (file.getParentDirectory());
    const auto now = fd >= 0 ? versionIn (fd, file.getFileName().toRawUTF8()) : std::nullopt;

    if (!now.has_value())
        return false;

    placed.erase (std::remove_if (placed.begin(), placed.end(), [&file] (const Placed& p)
                                  { return p.file == file; }),
                  placed.end());
    placed.push_back ({file, now->device, now->inode, false});
    return true;
}

bool HeldFolders::holdsPlaced (const juce::File& file) const
{
    return sizeOf (file) >= 0;
}

juce::int64 HeldFolders::sizeOf (const juce::File& file) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto fd = descriptorOfLocked (file.getParentDirectory());

    if (fd < 0)
        return -1;

    struct stat status;

    if (::fstatat (fd, file.getFileName().toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG (status.st_mode))
        return -1;

    const auto now = FileVersion::of (status);

    const auto* p = findLocked (file);
    return p != nullptr && !p->takenBack && p->device == now.device && p->inode == now.inode ? now.sizeBytes : -1;
}

juce::Result HeldFolders::takeBack (const juce::File& file, const juce::File& returnTo)
{
    int fd = -1;
    juce::uint64 device = 0, inode = 0;
    bool known = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        fd = descriptorOfLocked (file.getParentDirectory());

        const auto* p = findLocked (file);

        if (p != nullptr && p->takenBack)
            return juce::Result::ok();

        if (p != nullptr)
            std::tie (device, inode, known) = std::make_tuple (p->device, p->inode, true);
    }

    if (fd < 0 || !known)
        return juce::Result::fail (file.getFileName() + " was not placed through its folder's handle: it stays");

    const auto isPlaced = [device, inode] (const FileVersion& now)
    { return now.device == device && now.inode == inode; };

    int error = 0;

    if (returnTo == juce::File())
    {
        error = removeIfStill (fd, file.getFileName(), isPlaced);
    }
    else
    {
        // Aside, compared, then out of the folder to where it came from.
        const auto name = file.getFileName();
        juce::String aside;
        error = renameAside (fd, name, aside);

        if (error == 0)
        {
            const auto now = versionIn (fd, aside.toRawUTF8());

            if (now.has_value() && isPlaced (*now))
                error = moveOut (fd, aside, name, returnTo);
            else
                error = moveBack (fd, aside, name);
        }
    }

    if (error == 0 || error == ENOENT)
    {
        const std::lock_guard<std::mutex> guard (lock);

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
    const auto fd = descriptorOf (file.getParentDirectory());

    if (fd < 0)
        return EBADF;

    // A held descriptor may only name the folder (O_PATH): it is opened for reading through it.
    const Fd readable (::openat (fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto error = readable ? 0 : errno;

    if (readable && ::fsync (readable.get()) != 0 && errno != EINVAL)
        error = errno;

    return error;
}

int HeldFolders::removeIfStill (int folderDescriptor, const juce::String& name, const std::function<bool (const FileVersion& now)>& isSame,
                                Links links)
{
    juce::String aside;

    if (const auto error = renameAside (folderDescriptor, name, aside); error != 0)
        return error;

    struct stat entry;
    const auto isLink = ::fstatat (folderDescriptor, aside.toRawUTF8(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (entry.st_mode);
    // A link read as the file it leads to is judged by that file; only the link goes.
    const auto now = versionIn (folderDescriptor, aside.toRawUTF8(), isLink && links == Links::judgedByTheirFile ? 0 : AT_SYMLINK_NOFOLLOW);

    if (now.has_value() && isSame (*now))
        return removeAside (folderDescriptor, aside, name);

    // Another file came to the name since: it goes back, unless the name was taken again.
    return moveBack (folderDescriptor, aside, name);
}
