#include "engine/naming/HeldFolders.h"

#include "engine/naming/ControlCharacters.h"
#include "engine/naming/FileTransfer.h"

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

std::optional<FileVersion> versionIn (int folder, const char* name)
{
    struct stat status;

    if (::fstatat (folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;

    return FileVersion::of (status);
}
} // namespace

HeldFolders::~HeldFolders()
{
    for (const auto& held : folders)
        ::close (held.fd);
}

void HeldFolders::release()
{
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& held : folders)
        ::close (held.fd);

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
        folders.push_back ({folder, fd});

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
            return held.fd;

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
                error = ::renameat (fd, aside.toRawUTF8(), AT_FDCWD, returnTo.getFullPathName().toRawUTF8()) == 0 || ::unlinkat (fd, aside.toRawUTF8(), 0) == 0 ? 0 : errno;
            else
                error = FileTransfer::moveKeepingTarget (fd, aside.toRawUTF8(), fd, name.toRawUTF8()) == 0 ? ESTALE : errno;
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
    const auto readable = ::openat (fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto error = readable < 0 ? errno : 0;

    if (readable >= 0)
    {
        if (::fsync (readable) != 0 && errno != EINVAL)
            error = errno;

        ::close (readable);
    }

    return error;
}

int HeldFolders::removeIfStill (int folderDescriptor, const juce::String& name, const std::function<bool (const FileVersion& now)>& isSame)
{
    const auto* raw = name.toRawUTF8();
    juce::String aside;

    if (const auto error = renameAside (folderDescriptor, name, aside); error != 0)
        return error;

    if (const auto now = versionIn (folderDescriptor, aside.toRawUTF8()); now.has_value() && isSame (*now))
        return ::unlinkat (folderDescriptor, aside.toRawUTF8(), 0) == 0 ? 0 : errno;

    // Another file came to the name since: it goes back, unless the name was taken again.
    if (FileTransfer::moveKeepingTarget (folderDescriptor, aside.toRawUTF8(), folderDescriptor, raw) != 0)
        juce::Logger::writeToLog ("HeldFolders: a file renamed aside could not go back to its name; it stays as " + ControlCharacters::escape (aside));

    return ESTALE;
}
