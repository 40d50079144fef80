#include "engine/fs/FolderResolver.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/LinkRule.h"

#include <cerrno>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

using Judgement = LinkRule::Judgement;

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

    const auto judgement = LinkRule::judge (holderFd, link);

    if (judgement == Judgement::refused)
        return failed (LinkRule::refusal (holderFd, link, shown, "folder"));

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

    if (::fstat (reached.fd, &folder) == 0 && LinkRule::ownerAsCounted (reached.fd, folder) == LinkRule::ownerAsCounted (holderFd, link))
        return reached;

    ::close (reached.fd);
    return failed (LinkRule::refusal (holderFd, link, shown, "folder"));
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

bool FolderResolver::Final::isOwnedAsRequired (int fd, const struct stat& status) const
{
    const auto owner = LinkRule::ownerAsCounted (fd, status);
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

        const auto judgement = ++walk.linksFollowed > maxLinksFollowed ? Judgement::refused : LinkRule::judge (current, status);
        const auto why = walk.linksFollowed > maxLinksFollowed ? systemFailed (currentShown, ELOOP) : failed (LinkRule::refusal (current, status, currentShown, "file"));
        std::string target;

        if (judgement == Judgement::refused || !readLink (itself, status, target))
        {
            const auto error = errno;
            ::close (itself);
            return fail (judgement == Judgement::refused ? why : systemFailed (currentShown, error));
        }

        if (judgement == Judgement::followedToItsOwnersOwn)
            final.ownersRequired.push_back (LinkRule::ownerAsCounted (current, status));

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
