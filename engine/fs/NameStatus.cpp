/*
 * Gets the status of a file's name relative to a folder descriptor where FolderHandles supplies
 * one, else by its full path. Both overloads work alike: reach() picks the folder and the name, an
 * error it reports ends the call with errno set, and flagsFor() turns the link policy into a flag
 * for the system call.
 */
#include "engine/fs/NameStatus.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FolderHandles.h"

#include <cerrno>
#include <memory>

namespace
{
/** Where a name is looked at: a folder and the name in it, or AT_FDCWD and the path. */
struct Reached
{
    // held and below keep the descriptor open while folder, a bare copy of its number, is in use.
    std::shared_ptr<const FolderHandles::Handle> held;
    Fd below;
    int folder = AT_FDCWD;
    juce::String name;
    bool throughFolder = false;
    int error = 0; ///< nothing can be reached: the errno to report
};

Reached reach (const juce::File& file)
{
    Reached reached;
    reached.name = file.getFileName();
    reached.throughFolder = true;

    if ((reached.held = FolderHandles::holding (file)) != nullptr)
    {
        reached.folder = reached.held->fd;
        reached.error = reached.folder < 0 ? ENOENT : 0; // not at its path now: nothing is there for us
        return reached;
    }

    int fd = -1;
    auto result = juce::Result::ok();

    // True with a negative fd means ENOENT, not a second try by path.
    if (FolderHandles::reachBelowHeld (file.getParentDirectory(), fd, result, false))
    {
        reached.below.reset (fd);
        reached.folder = fd;
        reached.error = fd < 0 ? ENOENT : 0;
        return reached;
    }

    // folder is still AT_FDCWD here, and name becomes the full path.
    reached.throughFolder = false;
    reached.name = file.getFullPathName();
    return reached;
}

int flagsFor (NameStatus::Links links, bool throughFolder)
{
    // followedByPathOnly gives 0 by path, but AT_SYMLINK_NOFOLLOW through a folder.
    const bool follow = links == NameStatus::Links::followed || (links == NameStatus::Links::followedByPathOnly && !throughFolder);
    return follow ? 0 : AT_SYMLINK_NOFOLLOW;
}
} // namespace

bool NameStatus::of (const juce::File& file, struct stat& status, Links links)
{
    const auto reached = reach (file);

    if (reached.error != 0)
        return errno = reached.error, false;

    return ::fstatat (reached.folder, reached.name.toRawUTF8(), &status, flagsFor (links, reached.throughFolder)) == 0;
}

bool NameStatus::of (const juce::File& file, struct statx& status, Links links, unsigned int mask, int sync)
{
    const auto reached = reach (file);

    if (reached.error != 0)
        return errno = reached.error, false;

    return ::statx (reached.folder, reached.name.toRawUTF8(), flagsFor (links, reached.throughFolder) | sync, mask, &status) == 0;
}
