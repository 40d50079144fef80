/*
 * Opens input files for reading by way of a folder descriptor and one name, and says why when it
 * does not. First open finds the folder's descriptor, then openIn follows the name, judges what is
 * there, opens it and compares the two before the result takes ownership. The judging part is
 * repeated in whyLinkIsRefused for callers that want only the reason. In Opened, descriptor
 * mirrors owned, so moving, release and own have to change both together.
 */
#include "engine/fs/InputFileOpen.h"

#include "engine/fs/Folder.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/FolderResolver.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A plain int keeps its value when moved from, so descriptor is exchanged for -1; otherwise the
// emptied object would still report isOpen.
InputFileOpen::Opened::Opened (Opened&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1))
    , error (other.error)
    , linkOfOtherUser (other.linkOfOtherUser)
    , refusal (other.refusal)
    , status (other.status)
    , owned (std::move (other.owned))
{
}

InputFileOpen::Opened& InputFileOpen::Opened::operator= (Opened&& other) noexcept
{
    if (this != &other)
    {
        owned = std::move (other.owned);
        descriptor = std::exchange (other.descriptor, -1);
        error = other.error;
        linkOfOtherUser = other.linkOfOtherUser;
        refusal = other.refusal;
        status = other.status;
    }

    return *this;
}

int InputFileOpen::Opened::release() noexcept
{
    descriptor = -1;
    return owned.release();
}

void InputFileOpen::Opened::own (Fd fd) noexcept
{
    owned = std::move (fd);
    descriptor = owned.get();
}

namespace
{
// No system call has failed here: EPERM is set by hand so that a caller checking only error sees
// the refusal as well.
void refuse (InputFileOpen::Opened& opened, const juce::String& why)
{
    opened.error = EPERM;
    opened.linkOfOtherUser = true;
    opened.refusal = why;
}
} // namespace

juce::String InputFileOpen::whyLinkIsRefused (int folderFd, const juce::String& name)
{
    struct stat status;

    if (::fstatat (folderFd, name.toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK (status.st_mode))
        return {};

    // Only the folder's descriptor is known here, so the bare name also serves as the path shown
    // in messages.
    const auto reached = FolderResolver::followName (folderFd, name, name);
    const Fd folder (reached.folderFd);

    if (reached.folderFd < 0)
    {
        if (reached.missing)
            return {};

        // The two phrases are matched against the resolver's message text. If its wording changes,
        // the full message is returned in place of the short reason, so both places have to be
        // edited together.
        const auto why = reached.result.getErrorMessage();
        return why.contains (" may write: not followed") ? juce::String (linkWhereOthersWriteReason)
               : why.contains (" is a link of ")         ? juce::String (linkOfOtherUserReason)
                                                         : why;
    }

    // A target that cannot be looked at gives no reason, as with a missing one: an empty answer
    // does not mean that the file can be opened.
    const bool refused = ::fstatat (reached.folderFd, reached.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !reached.isOwnedAsRequired (reached.folderFd, status);
    return refused ? juce::String (linkOfOtherUserReason) : juce::String();
}

InputFileOpen::Opened InputFileOpen::open (const juce::File& file, int extraFlags)
{
    Opened opened;

    // The folder held or known for the run, else its path resolved by the rule: a path may
    // lead elsewhere by now.
    const auto held = FolderHandles::holding (file);
    // Declared at this level so that a folder resolved below stays open until openIn has returned.
    Folder resolved;

    // A known folder that cannot be opened ends the attempt; falling back to the path could reach
    // another folder that now has the same name.
    if (held != nullptr && !held->held.isOpen())
    {
        opened.error = ENOENT; // not at its path now
        return opened;
    }

    if (held == nullptr)
    {
        auto result = juce::Result::ok();
        bool missing = false;
        resolved = Folder::resolve (file.getParentDirectory(), result, &missing);

        if (!resolved.isOpen())
        {
            if (missing)
                opened.error = ENOENT;
            else
                refuse (opened, result.getErrorMessage());

            return opened;
        }
    }

    return openIn ((held != nullptr ? held->held : resolved).fd(), file.getFileName(), file.getFullPathName(), extraFlags);
}

InputFileOpen::Opened InputFileOpen::openIn (int folderFd, const juce::String& fileName, const juce::String& shown, int extraFlags)
{
    Opened opened;
    const auto reached = FolderResolver::followName (folderFd, fileName, shown);
    const Fd folder (reached.folderFd);

    if (reached.folderFd < 0)
    {
        if (reached.missing)
            opened.error = ENOENT;
        else
            refuse (opened, reached.result.getErrorMessage());

        return opened;
    }

    const auto* name = reached.name.c_str();
    struct stat before;

    if (::fstatat (reached.folderFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0)
    {
        opened.error = errno;
        return opened;
    }

    // A link's file is judged before it is opened: a refused one (another user's private
    // file, a terminal) is never opened, not even for a moment.
    if (!reached.isOwnedAsRequired (reached.folderFd, before))
    {
        refuse (opened, linkOfOtherUserReason);
        return opened;
    }

    // If a link has taken the name since the look above, O_NOFOLLOW makes the open fail and its
    // errno is reported. Flags passed by the caller are added to these and replace none.
    Fd fd (::openat (reached.folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | extraFlags));

    if (!fd)
    {
        opened.error = errno;
        return opened;
    }

    if (::fstat (fd.get(), &opened.status) != 0)
    {
        opened.error = errno;
        return opened;
    }

    // The file whose owner was judged, not one swapped in meanwhile.
    if (!reached.ownersRequired.empty() && (opened.status.st_dev != before.st_dev || opened.status.st_ino != before.st_ino))
    {
        refuse (opened, linkOfOtherUserReason);
        return opened;
    }

    // Up to this point descriptor is -1 and the local fd owns the file, so each early return
    // closes it and hands back a result that is not open.
    opened.own (std::move (fd));
    return opened;
}
