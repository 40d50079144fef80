#include "engine/fs/FolderResolver.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/MountTable.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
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

/** A folder's owner (as the rule counts it), mode and group. */
struct Holder
{
    uid_t owner = 0;
    mode_t mode = 0;
    gid_t group = 0;
};

bool holderOf (int folderFd, Holder& holder)
{
    struct stat status;

    if (::fstat (folderFd, &status) != 0)
        return false;

    holder.owner = FolderResolver::ownerAsCounted (folderFd, status);
    holder.mode = status.st_mode;
    holder.group = status.st_gid;
    return true;
}

bool isAllowed (const std::vector<uid_t>& allowed, uid_t user)
{
    return std::find (allowed.begin(), allowed.end(), user) != allowed.end();
}

/** Whether no one but the allowed users may write the folder: its owner, its mode's group
    and other bits, its ACL. Who is in its group is not asked: a group that may write counts
    as anyone. */
bool onlyAllowedWrite (int folderFd, const Holder& folder, const std::vector<uid_t>& allowed)
{
    if (!isAllowed (allowed, folder.owner))
        return false;

    if ((folder.mode & S_IWOTH) != 0)
        return false;

    // With an ACL the group bits are its mask: the entries tell who the mask lets write.
    const auto byAcl = aclLetsOthersWrite (folderFd, allowed);
    return byAcl.has_value() ? !*byAcl : (folder.mode & S_IWGRP) == 0;
}

juce::String groupNameOf (gid_t gid)
{
    struct group entry;
    struct group* found = nullptr;
    std::vector<char> buffer (16384);

    if (::getgrgid_r (gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->gr_name != nullptr)
        return juce::String (juce::CharPointer_UTF8 (found->gr_name));

    return "group id " + juce::String ((int)gid);
}

/** Who besides the allowed users may write the folder, for a refusal's words; plural when
    they may be many. */
juce::String othersWhoMayWrite (int folderFd, const Holder& folder, const std::vector<uid_t>& allowed, bool& plural)
{
    plural = !isAllowed (allowed, folder.owner) ? false : true;

    if (!plural)
        return ConfiguredFolders::userNameOf (folder.owner);

    if ((folder.mode & S_IWOTH) != 0)
        return "anyone";

    if (aclLetsOthersWrite (folderFd, allowed).has_value())
        return "the users and groups its ACL names";

    return "members of " + groupNameOf (folder.group);
}

using Judgement = FolderResolver::LinkJudgement;

/** The path's folder above shown (textually: shown is how the walk reached it). */
juce::String parentOf (const juce::String& shown)
{
    return shown.upToLastOccurrenceOf ("/", false, false);
}

/** Why the rule refuses the link found at shown in the folder open as holderFd; noun names
    what the path was to lead to ("folder", "file"). */
juce::String refusal (int holderFd, const struct stat& link, const juce::String& shown, const juce::String& noun)
{
    const auto user = ::geteuid();
    const auto owner = FolderResolver::ownerAsCounted (holderFd, link);
    const std::vector<uid_t> allowed{0, user, owner};
    Holder holder;
    const bool known = holderOf (holderFd, holder);
    const bool sticky = (holder.mode & S_ISVTX) != 0;
    const bool passesTheKernelsRule = !sticky || owner == user || owner == holder.owner;

    // Refused as it lies where others may write: the fix is the real path, not another link.
    if (known && (link.st_nlink <= 1 || owner == 0) && passesTheKernelsRule && !onlyAllowedWrite (holderFd, holder, allowed))
    {
        bool plural = true;
        const auto who = othersWhoMayWrite (holderFd, holder, allowed, plural);
        return shownOrRoot (shown) + " is a link in " + shownOrRoot (parentOf (shown)) + ", which " + who + " may write: not followed, as " + (plural ? "any of them" : "they") + " could have moved it there; give the " + noun + "'s real path";
    }

    return shownOrRoot (shown) + " is a link of " + ConfiguredFolders::userNameOf (owner) + ": not followed; make it a folder, or have " + ConfiguredFolders::accountNameOf (user) + " make the link";
}

Opened walkPath (Walk& walk, int current, juce::String shown, const juce::String& path);

/** Follows the link open as linkFd, found at shown in the folder open as holderFd. */
Opened follow (Walk& walk, int holderFd, int linkFd, const struct stat& link, const juce::String& shown)
{
    if (++walk.linksFollowed > maxLinksFollowed)
        return systemFailed (shown, ELOOP);

    const auto judgement = FolderResolver::judgeLink (holderFd, link);

    if (judgement == Judgement::refused)
        return failed (refusal (holderFd, link, shown, "folder"));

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

    if (::fstat (reached.fd, &folder) == 0 && FolderResolver::ownerAsCounted (reached.fd, folder) == FolderResolver::ownerAsCounted (holderFd, link))
        return reached;

    ::close (reached.fd);
    return failed (refusal (holderFd, link, shown, "folder"));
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

uid_t FolderResolver::ownerAsCounted (int fd, const struct stat& status)
{
    // What such a file system shows as owners is its user's to choose: all of it is hers.
    return MountTable::foreignFuseUserOf (fd).value_or (status.st_uid);
}

FolderResolver::LinkJudgement FolderResolver::judgeLink (int holderFd, const struct stat& link)
{
    Holder holder;

    if (!holderOf (holderFd, holder))
        return Judgement::refused;

    const auto user = ::geteuid();
    const auto owner = ownerAsCounted (holderFd, link);
    const bool trusted = owner == 0 || owner == user;

    // A second name may have been made by anyone who could read the link: root's only.
    if (link.st_nlink > 1 && owner != 0)
        return Judgement::refused;

    // In a sticky folder only the link's owner or the folder's may rename it there: the
    // kernel's rule, whatever fs.protected_symlinks says.
    if ((holder.mode & S_ISVTX) != 0)
    {
        if (owner != user && owner != holder.owner)
            return Judgement::refused;

        if (trusted)
            return Judgement::followed;
    }

    // Whoever may write the folder may have moved any link there, the user's own included.
    if (!onlyAllowedWrite (holderFd, holder, {0, user, owner}))
        return Judgement::refused;

    return trusted ? Judgement::followed : Judgement::followedToItsOwnersOwn;
}

bool FolderResolver::onlyTrustedMayWrite (int folderFd)
{
    Holder holder;
    return holderOf (folderFd, holder) && onlyAllowedWrite (folderFd, holder, {0, ::geteuid()});
}

bool FolderResolver::Final::isOwnedAsRequired (int fd, const struct stat& status) const
{
    const auto owner = ownerAsCounted (fd, status);
    return std::all_of (ownersRequired.begin(), ownersRequired.end(), [owner] (uid_t required)
                        { return required == owner; });
}

juce::String FolderResolver::Final::refusalOfLinkAt (const juce::String& shown) const
{
    const auto owner = ownersRequired.empty() ? ::geteuid() : ownersRequired.front();
    return shownOrRoot (shown) + " is a link of " + ConfiguredFolders::userNameOf (owner) + ": not followed; make it a folder, or have " + ConfiguredFolders::accountNameOf (::geteuid()) + " make the link";
}

FolderResolver::Final FolderResolver::followName (int folderFd, const juce::String& name, const juce::String& shown)
{
    Final final;
    Walk walk;
    int current = ::fcntl (folderFd, F_DUPFD_CLOEXEC, 0);
    auto currentName = name;
    auto currentShown = shown;

    const auto fail = [&final, &current] (const Opened& why)
    {
        if (current >= 0)
            ::close (current);

        final.result = why.result;
        final.missing = why.missing;
        return final;
    };

    if (current < 0)
        return fail (systemFailed (shown, errno));

    for (;;)
    {
        const int itself = openAt (current, currentName.toRawUTF8(), O_PATH | O_NOFOLLOW);
        struct stat status;

        // Nothing there, or no link: the caller looks at what the name holds.
        if (itself < 0 || ::fstat (itself, &status) != 0 || !S_ISLNK (status.st_mode))
        {
            if (itself >= 0)
                ::close (itself);

            final.folderFd = current;
            final.name = currentName.toStdString();
            return final;
        }

        const auto judgement = ++walk.linksFollowed > maxLinksFollowed ? Judgement::refused : judgeLink (current, status);
        const auto why = walk.linksFollowed > maxLinksFollowed ? systemFailed (currentShown, ELOOP) : failed (refusal (current, status, currentShown, "file"));
        std::string target;

        if (judgement == Judgement::refused || !readLink (itself, status, target))
        {
            const auto error = errno;
            ::close (itself);
            return fail (judgement == Judgement::refused ? why : systemFailed (currentShown, error));
        }

        if (judgement == Judgement::followedToItsOwnersOwn)
            final.ownersRequired.push_back (ownerAsCounted (current, status));

        ::close (itself);

        // The target's folders by the rule; its last name is looked at in the next turn.
        const auto text = juce::String::fromUTF8 (target.data(), (int)target.size());
        const bool absolute = text.startsWithChar ('/');
        auto last = text.fromLastOccurrenceOf ("/", false, false);
        auto folderPart = text.containsChar ('/') ? text.upToLastOccurrenceOf ("/", false, false) : juce::String();

        if (last.isEmpty() || last == "." || last == "..")
        {
            folderPart = text;
            last = ".";
        }

        const int start = absolute ? openAt (AT_FDCWD, "/", O_PATH | O_DIRECTORY) : ::fcntl (current, F_DUPFD_CLOEXEC, 0);

        if (start < 0)
            return fail (systemFailed (currentShown, errno));

        auto reached = walkPath (walk, start, absolute ? juce::String() : parentOf (currentShown), folderPart);
        ::close (current);
        current = -1;

        if (reached.fd < 0)
            return fail (reached);

        current = reached.fd;
        currentShown = (absolute ? juce::String() : parentOf (currentShown)) + (folderPart.isEmpty() ? juce::String() : "/" + folderPart.trimCharactersAtEnd ("/").trimCharactersAtStart ("/")) + "/" + last;
        currentName = last;
    }
}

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
