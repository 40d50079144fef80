#include "engine/files/InputFileOpen.h"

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
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat before;

    if (::lstat (path, &before) != 0)
    {
        opened.error = errno;
        return opened;
    }

    const bool isLink = S_ISLNK (before.st_mode);
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags | (isLink ? 0 : O_NOFOLLOW);
    const int fd = ::open (path, flags);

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

    if (isLink)
    {
        struct stat after;
        const bool sameLink = ::lstat (path, &after) == 0 && S_ISLNK (after.st_mode) && after.st_dev == before.st_dev && after.st_ino == before.st_ino && after.st_uid == before.st_uid;

        const bool followed = isInWatchInput (file) ? mayTakeFromWatchInput (before.st_uid, opened.status.st_uid) : mayFollow (before.st_uid, opened.status.st_uid);

        if (!sameLink || !followed)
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
