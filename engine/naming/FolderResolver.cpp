#include "engine/naming/FolderResolver.h"

#include "engine/naming/ConfiguredFolders.h"
#include "engine/naming/FileTransfer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
constexpr int maxLinksFollowed = 40; // as the kernel's ELOOP bound

struct Walk
{
    const uid_t user = ::geteuid();
    int linksFollowed = 0;
};

using Opened = FolderResolver::Opened;

Opened failed (const juce::String& text, bool missing = false)
{
    Opened opened;
    opened.result = juce::Result::fail (text);
    opened.missing = missing;
    return opened;
}

juce::String shownOrRoot (const juce::String& shown)
{
    return shown.isEmpty() ? juce::String ("/") : shown;
}

Opened systemFailed (const juce::String& shown, int error)
{
    return failed (shownOrRoot (shown) + ": " + FileTransfer::describeError (error), error == ENOENT);
}

int openAt (int folder, const char* name, int flags)
{
    int fd;

    do
        fd = ::openat (folder, name, flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);

    return fd;
}

/** The text of a link, read through its own handle. */
bool readLink (int linkFd, const struct stat& link, std::string& target)
{
    std::vector<char> buffer ((size_t)juce::jmax ((off_t)255, link.st_size) + 1);

    for (;;)
    {
        const auto n = ::readlinkat (linkFd, "", buffer.data(), buffer.size());

        if (n < 0)
            return false;

        if ((size_t)n < buffer.size())
        {
            target.assign (buffer.data(), (size_t)n);
            return true;
        }

        buffer.resize (buffer.size() * 2);
    }
}

/** Whether one of the POSIX ACL's entries lets someone outside allowed write the folder
    (system.posix_acl_access: a version word, then tag, permissions and id per entry).
    @returns none when the folder has no ACL; true when it cannot be read. */
std::optional<bool> aclLetsOthersWrite (int folderFd, const std::vector<uid_t>& allowed)
{
    constexpr uint16_t user = 0x02, groupOwner = 0x04, group = 0x08, mask = 0x10, other = 0x20, write = 0x02;
    const auto reached = "/proc/self/fd/" + std::to_string (folderFd);
    uint8_t bytes[4 + 8 * 512];
    const auto size = ::getxattr (reached.c_str(), "system.posix_acl_access", bytes, sizeof (bytes));

    if (size < 0)
        return errno == ENODATA || errno == ENOTSUP ? std::nullopt : std::optional<bool> (true);

    if (size < 4 || (size - 4) % 8 != 0)
        return true;

    bool maskWrites = true;

    for (ssize_t at = 4; at < size; at += 8)
    {
        uint16_t tag, permissions;
        std::memcpy (&tag, bytes + at, 2);
        std::memcpy (&permissions, bytes + at + 2, 2);

        if (tag == mask)
            maskWrites = (permissions & write) != 0;
    }

    for (ssize_t at = 4; at < size; at += 8)
    {
        uint16_t tag, permissions;
        uint32_t id;
        std::memcpy (&tag, bytes + at, 2);
        std::memcpy (&permissions, bytes + at + 2, 2);
        std::memcpy (&id, bytes + at + 4, 4);

        if ((permissions & write) == 0)
            continue;

        if (tag == other)
            return true;

        if ((tag == groupOwner || tag == group) && maskWrites)
            return true;

        if (tag == user && maskWrites && std::find (allowed.begin(), allowed.end(), (uid_t)id) == allowed.end())
            return true;
    }

    return false;
}

/** Whether no one but the allowed users may write the folder: its owner, its mode's group
    and other bits, its ACL. Who is in its group is not asked: a group that may write counts
    as anyone. */
bool onlyAllowedWrite (int folderFd, const struct stat& folder, const std::vector<uid_t>& allowed)
{
    if (std::find (allowed.begin(), allowed.end(), folder.st_uid) == allowed.end())
        return false;

    if ((folder.st_mode & S_IWOTH) != 0)
        return false;

    // With an ACL the group bits are its mask: the entries tell who the mask lets write.
    const auto byAcl = aclLetsOthersWrite (folderFd, allowed);
    return byAcl.has_value() ? !*byAcl : (folder.st_mode & S_IWGRP) == 0;
}

enum class Judgement
{
    refused,
    followed,
    followedIfItsOwnerOwnsTheTarget
};

Judgement judgeLink (const Walk& walk, int holderFd, const struct stat& link)
{
    struct stat holder;

    if (::fstat (holderFd, &holder) != 0)
        return Judgement::refused;

    if (link.st_nlink > 1 && link.st_uid != 0)
        return Judgement::refused;

    if ((holder.st_mode & S_ISVTX) != 0 && link.st_uid != walk.user && link.st_uid != holder.st_uid)
        return Judgement::refused;

    if (link.st_uid == 0 || link.st_uid == walk.user)
        return Judgement::followed;

    return onlyAllowedWrite (holderFd, holder, {0, walk.user, link.st_uid}) ? Judgement::followedIfItsOwnerOwnsTheTarget : Judgement::refused;
}

juce::String refusal (const Walk& walk, const juce::String& shown, uid_t owner)
{
    return shownOrRoot (shown) + " is a link of " + ConfiguredFolders::userNameOf (owner) + ": not followed; make it a folder, or have " + ConfiguredFolders::accountNameOf (walk.user) + " make the link";
}

/** The path's folder above shown (textually: shown is how the walk reached it). */
juce::String parentOf (const juce::String& shown)
{
    return shown.upToLastOccurrenceOf ("/", false, false);
}

Opened walkPath (Walk& walk, int current, juce::String shown, const juce::String& path);

/** Follows the link open as linkFd, found at shown in the folder open as holderFd. */
Opened follow (Walk& walk, int holderFd, int linkFd, const struct stat& link, const juce::String& shown)
{
    if (++walk.linksFollowed > maxLinksFollowed)
        return systemFailed (shown, ELOOP);

    const auto judgement = judgeLink (walk, holderFd, link);

    if (judgement == Judgement::refused)
        return failed (refusal (walk, shown, link.st_uid));

    std::string target;

    if (!readLink (linkFd, link, target))
        return systemFailed (shown, errno);

    const bool absolute = !target.empty() && target[0] == '/';
    const int start = absolute ? openAt (AT_FDCWD, "/", O_PATH | O_DIRECTORY) : ::fcntl (holderFd, F_DUPFD_CLOEXEC, 0);

    if (start < 0)
        return systemFailed (shown, errno);

    auto reached = walkPath (walk, start, absolute ? juce::String() : parentOf (shown), juce::String::fromUTF8 (target.data(), (int)target.size()));

    if (reached.fd < 0 || judgement == Judgement::followed)
        return reached;

    struct stat folder;

    if (::fstat (reached.fd, &folder) == 0 && folder.st_uid == link.st_uid)
        return reached;

    ::close (reached.fd);
    return failed (refusal (walk, shown, link.st_uid));
}

/** Walks path (its names separated by '/') from the folder open as current (this call's to
    close), shown being how the messages name that folder. */
Opened walkPath (Walk& walk, int current, juce::String shown, const juce::String& path)
{
    const auto names = juce::StringArray::fromTokens (path, "/", "");

    for (const auto& name : names)
    {
        if (name.isEmpty() || name == ".")
            continue;

        const auto* raw = name.toRawUTF8();
        const auto named = name == ".." ? parentOf (shown) : shown + "/" + name;
        int next = openAt (current, raw, O_PATH | O_DIRECTORY | O_NOFOLLOW);

        if (next < 0 && (errno == ENOTDIR || errno == ELOOP))
        {
            const int itself = openAt (current, raw, O_PATH | O_NOFOLLOW);
            struct stat status;

            if (itself >= 0 && ::fstat (itself, &status) != 0)
            {
                ::close (itself);
                ::close (current);
                return systemFailed (named, errno);
            }

            if (itself >= 0 && S_ISLNK (status.st_mode))
            {
                auto reached = follow (walk, current, itself, status, named);
                ::close (itself);
                ::close (current);

                if (reached.fd < 0)
                    return reached;

                current = reached.fd;
                shown = named;
                continue;
            }

            if (itself >= 0 && !S_ISDIR (status.st_mode))
            {
                ::close (itself);
                ::close (current);
                return failed (named + (S_ISREG (status.st_mode) ? " is a file, not a folder" : " is not a folder"));
            }

            // A folder put there meanwhile: entered as any folder.
            next = itself;
        }

        if (next < 0)
        {
            const auto error = errno;
            ::close (current);
            return systemFailed (named, error);
        }

        ::close (current);
        current = next;
        shown = named;
    }

    Opened opened;
    opened.fd = current;
    return opened;
}
} // namespace

FolderResolver::Opened FolderResolver::open (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (!path.startsWithChar ('/'))
        return failed (path + ": not an absolute path");

    const int root = openAt (AT_FDCWD, "/", O_PATH | O_DIRECTORY);

    if (root < 0)
        return systemFailed ("/", errno);

    Walk walk;
    return walkPath (walk, root, {}, path);
}

bool FolderResolver::sameFolder (int fd, int otherFd)
{
    struct stat one, other;
    return ::fstat (fd, &one) == 0 && ::fstat (otherFd, &other) == 0 && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool FolderResolver::stillLeadsTo (const juce::File& folder, int heldFd)
{
    const auto opened = open (folder);

    if (opened.fd < 0)
        return false;

    const bool same = sameFolder (opened.fd, heldFd);
    ::close (opened.fd);
    return same;
}
