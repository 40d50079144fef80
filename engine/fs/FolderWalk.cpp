/*
 * Turns given paths into a flat list of files, working from folder descriptors and single names
 * instead of whole paths. A call to add resolves the parent folder, follows the last name from
 * there, and either appends a lone file or hands the open folder to walk, which recurses into what
 * it lists. The set of walked folders, the registrations and both lists of refusals build up over
 * the object's life, so the order of the calls decides under which path a folder reachable twice
 * gives its files.
 */
#include "engine/fs/FolderWalk.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FolderResolver.h"
#include "engine/naming/PathBytes.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Whether a comes before b among one folder's entries: natural name order ("take 2"
    before "take 10"), names equal but for case told apart by plain comparison. */
bool comesBeforeInFolder (const juce::String& a, const juce::String& b)
{
    if (const int natural = a.compareNatural (b); natural != 0)
        return natural < 0;
    // Without this second comparison "Take.wav" and "take.wav" would count as equal, and since
    // std::sort is not stable their order could differ between listings.
    return a.compare (b) < 0;
}

} // namespace

FolderWalk::Found FolderWalk::add (const juce::File& path, juce::Array<juce::File>& files)
{
    const auto parent = path.getParentDirectory();
    const auto resolved = FolderResolver::open (parent);
    const Fd parentFd (resolved.fd);

    if (resolved.fd < 0)
    {
        if (resolved.missing)
            return Found::missing;

        refusals.push_back ({path, resolved.result.getErrorMessage()});
        return Found::refused;
    }

    // The folder "/" itself.
    if (parent == path)
    {
        // The root is its own parent and has no last name to follow, so the descriptor resolved
        // for the parent is already that of the folder to walk.
        walk (resolved.fd, path, files);
        return Found::folder;
    }

    // The folder and name reached can differ from parent and the given name when links were
    // followed, so the steps below use only the pair in reached.
    const auto reached = FolderResolver::followName (resolved.fd, path.getFileName(), path.getFullPathName());
    const Fd holder (reached.folderFd);

    if (reached.folderFd < 0)
    {
        if (reached.missing)
            return Found::missing;

        refusals.push_back ({path, reached.result.getErrorMessage()});
        return Found::refused;
    }

    struct stat status;

    if (::fstatat (reached.folderFd, reached.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Found::missing;

    if (!S_ISDIR (status.st_mode))
    {
        // Opened later through its folder, where its name is judged again.
        know (parent, resolved.fd);
        // The path goes in as given, not as the place a link led to. Only folders are told apart
        // here, so a FIFO or device is appended too, and a file given twice appears twice.
        files.add (path);
        return Found::file;
    }

    // O_NOFOLLOW with O_DIRECTORY makes the open fail if the name was turned into a link or a file
    // since the look above. The fstat that follows reads the opened folder itself, so the owner
    // judged is that of the folder about to be walked.
    const Fd folder (::openat (reached.folderFd, reached.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    if (folder.get() < 0 || ::fstat (folder.get(), &status) != 0)
        return Found::missing;

    if (!reached.isOwnedAsRequired (folder.get(), status))
    {
        refusals.push_back ({path, reached.refusalOfLinkAt (path.getFullPathName())});
        return Found::refused;
    }

    walk (folder.get(), path, files);
    return Found::folder;
}

void FolderWalk::addFilesOf (const juce::File& folder, juce::Array<juce::File>& files)
{
    // A lone file is appended by add as well, so a separate array keeps it out of the caller's
    // list when the path turns out to be no folder.
    juce::Array<juce::File> found;

    if (add (folder, found) == Found::folder)
        files.addArray (found);
}

void FolderWalk::know (const juce::File& path, int fd)
{
    if (const auto registration = FolderHandles::know (path, fd, true))
        known.push_back (registration);
}

void FolderWalk::walk (int fd, const juce::File& path, juce::Array<juce::File>& files)
{
    struct stat status;

    // The folder is entered in the set before its names are read, which is what ends loops: with a
    // link /a/b back to /a, the pair of /a is already there when b is reached, and insert reports
    // false. The device belongs to the key because inode numbers are unique only within one file
    // system.
    if (::fstat (fd, &status) != 0 || !walked.insert ({status.st_dev, status.st_ino}).second)
        return;

    know (path, fd);

    for (const auto& name : listVisibleNames (fd, path))
    {
        const auto entry = path.getChildFile (name);
        const auto* raw = name.toRawUTF8();

        if (::fstatat (fd, raw, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;

        if (S_ISDIR (status.st_mode))
        {
            // The nested walk borrows this descriptor, so it has to stay open until the recursion
            // returns.
            const Fd below (::openat (fd, raw, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

            if (below.get() >= 0)
                walk (below.get(), entry, files);

            continue;
        }

        if (!S_ISLNK (status.st_mode))
        {
            files.add (entry);
            continue;
        }

        // A link: judged by this folder, its target reached by the rule, never by stat.
        const auto reached = FolderResolver::followName (fd, name, entry.getFullPathName());
        const Fd holder (reached.folderFd);

        if (reached.folderFd < 0)
        {
            // A link that leads nowhere is passed over in silence; only a refusal is recorded.
            if (!reached.missing)
                refusals.push_back ({entry, reached.result.getErrorMessage()});

            continue;
        }

        if (::fstatat (reached.folderFd, reached.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR (status.st_mode))
        {
            files.add (entry); // its open judges the link again
            continue;
        }

        const Fd below (::openat (reached.folderFd, reached.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

        if (below.get() < 0 || ::fstat (below.get(), &status) != 0)
            continue;

        if (!reached.isOwnedAsRequired (below.get(), status))
        {
            refusals.push_back ({entry, reached.refusalOfLinkAt (entry.getFullPathName())});
            continue;
        }

        // Files below keep the link's path: with /a/b linking to /c, the file x.wav is listed as
        // /a/b/x.wav.
        walk (below.get(), entry, files);
    }
}

std::vector<juce::String> FolderWalk::listVisibleNames (int fd, const juce::File& path)
{
    std::vector<juce::String> names;
    std::vector<std::string> refusedNames;
    // An O_PATH descriptor cannot be read, so the folder is opened once more through "." relative
    // to it, which involves no path that could have changed.
    Fd listed (::openat (fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // On success fdopendir takes the descriptor over and closedir closes it, hence the release
    // below; if it fails, listed still owns the descriptor and closes it.
    const std::unique_ptr<DIR, int (*) (DIR*)> listing (listed ? ::fdopendir (listed.get()) : nullptr, ::closedir);

    if (listing == nullptr)
        return names;

    static_cast<void> (listed.release()); // closed with the listing

    while (const auto* entry = ::readdir (listing.get()))
    {
        // This also drops "." and "..", which would otherwise lead the walk back to this folder
        // and up to its parent.
        if (entry->d_name[0] == '.')
            continue;

        // By the name's bytes: getChildFile would decode it, and an overlong "/" in it
        // would lead into another folder.
        if (PathBytes::isUtf8 (entry->d_name))
            names.push_back (juce::String::fromUTF8 (entry->d_name, (int)std::strlen (entry->d_name)));
        else
            refusedNames.emplace_back (entry->d_name);
    }

    std::sort (names.begin(), names.end(), comesBeforeInFolder);
    std::sort (refusedNames.begin(), refusedNames.end());

    for (const auto& name : refusedNames)
        refusedPaths.add (path.getFullPathName() + "/" + juce::String::fromUTF8 (name.data(), (int)name.size()));

    return names;
}
