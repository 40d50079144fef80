#include "engine/files/InputFileOpen.h"

#include "engine/naming/FolderHandles.h"
#include "engine/naming/IOProvider.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

InputFileOpen::Opened::Opened (Opened&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1))
    , error (other.error)
    , linkOfOtherUser (other.linkOfOtherUser)
    , status (other.status)
{
}

InputFileOpen::Opened& InputFileOpen::Opened::operator= (Opened&& other) noexcept
{
    if (this != &other)
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = std::exchange (other.descriptor, -1);
        error = other.error;
        linkOfOtherUser = other.linkOfOtherUser;
        status = other.status;
    }

    return *this;
}

InputFileOpen::Opened::~Opened()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

int InputFileOpen::Opened::release() noexcept
{
    return std::exchange (descriptor, -1);
}

bool InputFileOpen::mayFollow (uid_t linkOwner, uid_t fileOwner) noexcept
{
    return linkOwner == fileOwner || linkOwner == ::geteuid();
}

bool InputFileOpen::isInWatchInput (const juce::File& file)
{
    const auto watchInput = IOProvider::getWatchfolderInputDir();
    return watchInput != juce::File() && file.isAChildOf (watchInput);
}

InputFileOpen::Opened InputFileOpen::open (const juce::File& file, int extraFlags)
{
    Opened opened;

    // A file of a folder held for the run is named relative to the folder held: its path may
    // lead elsewhere by now.
    const auto held = FolderHandles::holding (file);
    const auto folder = held != nullptr ? held->fd : AT_FDCWD;
    const auto name = held != nullptr ? file.getFileName() : file.getFullPathName();
    const auto* path = name.toRawUTF8();
    struct stat before;

    if (::fstatat (folder, path, &before, AT_SYMLINK_NOFOLLOW) != 0)
    {
        opened.error = errno;
        return opened;
    }

    const bool isLink = S_ISLNK (before.st_mode);
    struct stat target;

    // A link's file is judged before it is opened: a refused one (another user's private
    // file, a terminal) is never opened, not even for a moment.
    if (isLink)
    {
        if (::fstatat (folder, path, &target, 0) != 0)
        {
            opened.error = errno;
            return opened;
        }

        const bool followed = isInWatchInput (file) ? mayTakeFromWatchInput (before.st_uid, target.st_uid) : mayFollow (before.st_uid, target.st_uid);

        if (!followed)
        {
            opened.error = EPERM;
            opened.linkOfOtherUser = true;
            return opened;
        }
    }

    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags | (isLink ? 0 : O_NOFOLLOW);
    const int fd = ::openat (folder, path, flags);

    if (fd < 0)
    {
        opened.error = errno;
        return opened;
    }

    if (::fstat (fd, &opened.status) != 0)
    {
        opened.error = errno;
        ::close (fd);
        return opened;
    }

    // The link and its file are the ones judged: neither was swapped meanwhile.
    if (isLink)
    {
        struct stat after;
        const bool sameLink = ::fstatat (folder, path, &after, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (after.st_mode) && after.st_dev == before.st_dev && after.st_ino == before.st_ino && after.st_uid == before.st_uid;
        const bool sameFile = opened.status.st_dev == target.st_dev && opened.status.st_ino == target.st_ino;

        if (!sameLink || !sameFile)
        {
            opened.error = EPERM;
            opened.linkOfOtherUser = true;
            ::close (fd);
            return opened;
        }
    }

    opened.descriptor = fd;
    return opened;
}
