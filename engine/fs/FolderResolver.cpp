/*
 * Turns a path into an open folder one name at a time, judging each link met by LinkRule before it
 * is followed. open() walks from "/" with walkPath(), which hands a link to follow(), which in
 * turn walks the link's target with walkPath(); the two share one Walk, so the link count covers
 * the whole recursion. followName() does the same for a last name that may be a file, looping over
 * links at that name and leaving the final name unopened for its caller. Descriptors are owned by
 * Fd inside and released as plain numbers in the results, so callers must close them.
 */
#include "engine/fs/FolderResolver.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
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
    // Passed by reference through nested walks, so a link inside another link's target counts too:
    // the 40th link is followed, the 41st fails with ELOOP.
    int linksFollowed = 0;
};

/** What a walk reached: the folder held, or why not (as Opened tells it). */
struct Reached
{
    Fd folder;
    juce::Result result = juce::Result::ok();
    bool missing = false;
};

Reached failed (const juce::String& text, bool missing = false)
{
    Reached reached;
    reached.result = juce::Result::fail (text);
    reached.missing = missing;
    return reached;
}

// The walk names the root as an empty string, so that shown + "/" + name gives "/srv" and not
// "//srv"; messages need the slash back.
juce::String shownOrRoot (const juce::String& shown)
{
    return shown.isEmpty() ? juce::String ("/") : shown;
}

Reached systemFailed (const juce::String& shown, int error)
{
    // ENOENT alone counts as missing. A permission error, for example, is a failure with missing
    // false.
    return failed (shownOrRoot (shown) + ": " + FileTransfer::describeError (error), error == ENOENT);
}

// Callers read errno right after a failed open, so nothing that may change it should come between.
Fd openAt (int folder, const char* name, int flags)
{
    int fd;

    do
        fd = ::openat (folder, name, flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);

    return Fd (fd);
}

/** A second hold of the folder open as fd. */
Fd duplicateOf (int fd)
{
    return Fd (::fcntl (fd, F_DUPFD_CLOEXEC, 0));
}

/** The text of a link, read through its own handle. */
bool readLink (int linkFd, const struct stat& link, std::string& target)
{
    // Some file systems report a link size of 0, hence the floor of 255. The extra byte makes a
    // whole text shorter than the buffer: size 0 gives 256 bytes, size 300 gives 301.
    std::vector<char> buffer ((size_t)juce::jmax ((off_t)255, link.st_size) + 1);

    for (;;)
    {
        const auto n = ::readlinkat (linkFd, "", buffer.data(), buffer.size());

        if (n < 0)
            return false;

        // readlinkat() cuts a long text without an error, so a completely filled buffer may hold a
        // cut one and is doubled and read again.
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
    // Serves the messages alone; which folder ".." opens is decided by the system from the open
    // handle. "/srv/in" gives "/srv", and "/srv" gives the empty root.
    return shown.upToLastOccurrenceOf ("/", false, false);
}

Reached walkPath (Walk& walk, Fd current, juce::String shown, const juce::String& path);

/** Follows the link open as linkFd, found at shown in the folder open as holderFd. */
Reached follow (Walk& walk, int holderFd, int linkFd, const struct stat& link, const juce::String& shown)
{
    // Counted before the judgement, so that a loop of links ends here and not in endless
    // recursion.
    if (++walk.linksFollowed > maxLinksFollowed)
        return systemFailed (shown, ELOOP);

    const auto judgement = LinkRule::judge (holderFd, link);

    if (judgement == Judgement::refused)
        return failed (LinkRule::refusal (holderFd, link, shown, "folder"));

    std::string target;

    if (!readLink (linkFd, link, target))
        return systemFailed (shown, errno);

    const bool absolute = !target.empty() && target[0] == '/';
    // A relative target starts at the folder holding the link, through a duplicate because
    // walkPath() takes over the descriptor it is given.
    auto start = absolute ? openAt (AT_FDCWD, "/", O_PATH | O_DIRECTORY) : duplicateOf (holderFd);

    if (!start)
        return systemFailed (shown, errno);

    auto reached = walkPath (walk, std::move (start), absolute ? juce::String() : parentOf (shown), juce::String::fromUTF8 (target.data(), (int)target.size()));

    if (!reached.folder || judgement == Judgement::followed)
        return reached;

    struct stat folder;

    // The remaining judgement accepts a link only if the folder reached has the link's owner: a
    // link of 1002 to a folder of 1002 passes, to one of 1001 it is refused. The check waits until
    // here because the folder's owner is known only once it is open.
    if (::fstat (reached.folder.get(), &folder) == 0 && LinkRule::ownerAsCounted (reached.folder.get(), folder) == LinkRule::ownerAsCounted (holderFd, link))
        return reached;

    return failed (LinkRule::refusal (holderFd, link, shown, "folder"));
}

/** Walks path (its names separated by '/') from the folder open as current, shown being how
    the messages name that folder. */
Reached walkPath (Walk& walk, Fd current, juce::String shown, const juce::String& path)
{
    const auto names = juce::StringArray::fromTokens (path, "/", "");

    for (const auto& name : names)
    {
        // Empty names come from a leading, doubled or trailing slash and, like ".", stay in the
        // same folder.
        if (name.isEmpty() || name == ".")
            continue;

        const auto* raw = name.toRawUTF8();
        const auto named = name == ".." ? parentOf (shown) : shown + "/" + name;
        auto next = openAt (current.get(), raw, O_PATH | O_DIRECTORY | O_NOFOLLOW);

        // With O_NOFOLLOW a link fails here as ENOTDIR or ELOOP, and a plain file as ENOTDIR, so
        // the name is opened again without O_DIRECTORY to tell them apart.
        if (!next && (errno == ENOTDIR || errno == ELOOP))
        {
            auto itself = openAt (current.get(), raw, O_PATH | O_NOFOLLOW);
            struct stat status;

            if (itself && ::fstat (itself.get(), &status) != 0)
                return systemFailed (named, errno);

            if (itself && S_ISLNK (status.st_mode))
            {
                auto reached = follow (walk, current.get(), itself.get(), status, named);

                if (!reached.folder)
                    return reached;

                current = std::move (reached.folder);
                // Messages go on with the link's own path, not its target: if /srv/in links to
                // /mnt/x, a failure at "a" names /srv/in/a.
                shown = named;
                continue;
            }

            if (itself && !S_ISDIR (status.st_mode))
                return failed (named + (S_ISREG (status.st_mode) ? " is a file, not a folder" : " is not a folder"));

            // A folder put there meanwhile: entered as any folder.
            next = std::move (itself);
        }

        if (!next)
            return systemFailed (named, errno);

        current = std::move (next);
        shown = named;
    }

    Reached reached;
    reached.folder = std::move (current);
    return reached;
}
/** The caller's hold of what the walk reached. */
FolderResolver::Opened openedFrom (Reached reached)
{
    FolderResolver::Opened opened;
    opened.fd = reached.folder.release();
    opened.result = reached.result;
    opened.missing = reached.missing;
    return opened;
}
} // namespace

bool FolderResolver::Final::isOwnedAsRequired (int fd, const struct stat& status) const
{
    const auto owner = LinkRule::ownerAsCounted (fd, status);
    // An empty list accepts any owner. Links of two different owners, say 1002 and 1003, leave
    // nothing that could satisfy both.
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
    // The loop closes its folder as it moves on, so it works on a duplicate and the caller's
    // folderFd stays open.
    auto current = duplicateOf (folderFd);
    auto currentName = name;
    auto currentShown = shown;

    // folderFd is set on the success path alone, so a failure returned from here carries -1.
    const auto fail = [&final] (const Reached& why)
    {
        final.result = why.result;
        final.missing = why.missing;
        return final;
    };

    if (!current)
        return fail (systemFailed (shown, errno));

    for (;;)
    {
        const auto itself = openAt (current.get(), currentName.toRawUTF8(), O_PATH | O_NOFOLLOW);
        struct stat status;

        // Nothing there, or no link: the caller looks at what the name holds.
        if (!itself || ::fstat (itself.get(), &status) != 0 || !S_ISLNK (status.st_mode))
        {
            // An absent name is no failure: result stays ok, and the caller gets the folder and
            // the name that does not exist in it.
            final.folderFd = current.release();
            final.name = currentName.toStdString();
            return final;
        }

        const bool tooMany = ++walk.linksFollowed > maxLinksFollowed;
        const auto judgement = tooMany ? Judgement::refused : LinkRule::judge (current.get(), status);
        std::string target;

        if (judgement == Judgement::refused)
            return fail (tooMany ? systemFailed (currentShown, ELOOP) : failed (LinkRule::refusal (current.get(), status, currentShown, "file")));

        if (!readLink (itself.get(), status, target))
            return fail (systemFailed (currentShown, errno));

        // The owner can't be compared yet, as the target isn't open; the caller checks it with
        // isOwnedAsRequired().
        if (judgement == Judgement::followedToItsOwnersOwn)
            final.ownersRequired.push_back (LinkRule::ownerAsCounted (current.get(), status));

        // The target's folders by the rule; its last name is looked at in the next turn.
        const auto text = juce::String::fromUTF8 (target.data(), (int)target.size());
        const bool absolute = text.startsWithChar ('/');
        auto last = text.fromLastOccurrenceOf ("/", false, false);
        // Without a slash, upToLastOccurrenceOf() would return the whole text, and "song.wav"
        // would be walked as a folder. "../x/song.wav" splits into "../x" and "song.wav".
        auto folderPart = text.containsChar ('/') ? text.upToLastOccurrenceOf ("/", false, false) : juce::String();

        // Such a target, "sub/" or ".." for example, names a folder: all of it is walked, and the
        // next turn finds "." there, which is no link and ends the loop.
        if (last.isEmpty() || last == "." || last == "..")
        {
            folderPart = text;
            last = ".";
        }

        auto start = absolute ? openAt (AT_FDCWD, "/", O_PATH | O_DIRECTORY) : duplicateOf (current.get());

        if (!start)
            return fail (systemFailed (currentShown, errno));

        auto reached = walkPath (walk, std::move (start), absolute ? juce::String() : parentOf (currentShown), folderPart);
        current.reset();

        if (!reached.folder)
            return fail (reached);

        current = std::move (reached.folder);
        // Trimming avoids doubled slashes: from "/srv/in/a", the target "../x/b" is shown as
        // "/srv/in/../x/b" and "/mnt/x/b" as itself.
        currentShown = (absolute ? juce::String() : parentOf (currentShown)) + (folderPart.isEmpty() ? juce::String() : "/" + folderPart.trimCharactersAtEnd ("/").trimCharactersAtStart ("/")) + "/" + last;
        currentName = last;
    }
}

FolderResolver::Opened FolderResolver::open (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (!path.startsWithChar ('/'))
        return openedFrom (failed (path + ": not an absolute path"));

    auto root = openAt (AT_FDCWD, "/", O_PATH | O_DIRECTORY);

    if (!root)
        return openedFrom (systemFailed ("/", errno));

    Walk walk;
    return openedFrom (walkPath (walk, std::move (root), {}, path));
}

bool FolderResolver::sameFolder (int fd, int otherFd)
{
    struct stat one, other;
    // A descriptor of -1 makes fstat() fail, which gives false.
    return ::fstat (fd, &one) == 0 && ::fstat (otherFd, &other) == 0 && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool FolderResolver::stillLeadsTo (const juce::File& folder, int heldFd)
{
    // Fd closes the folder opened for the comparison. The cause of a failed walk is dropped, so
    // missing, refused and replaced all answer false.
    const Fd opened (open (folder).fd);
    return opened && sameFolder (opened.get(), heldFd);
}
