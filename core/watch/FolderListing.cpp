#include "core/watch/FolderListing.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/InputFileOpen.h"
#include "engine/naming/PathBytes.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

FolderListing FolderListing::read (const juce::File& folder, Cost* cost)
{
    FolderListing listing;
    Cost spent;
    const auto folderPath = folder.getFullPathName();
    ++spent.folderReads;

    // A folder of the run (held or known) is read through its handle: its path may lead elsewhere now.
    DIR* dir = nullptr;

    if (const auto held = FolderHandles::of (folder))
    {
        // Not at its path now (fd -1): missing, not read by its path.
        Fd fd (held->fd >= 0 ? ::openat (held->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : (errno = ENOENT, -1));
        dir = fd ? ::fdopendir (fd.get()) : nullptr;

        // The listing closes it from now on; one that failed is closed here, errno kept.
        if (dir != nullptr)
            static_cast<void> (fd.release());
    }
    else
    {
        dir = ::opendir (folderPath.toRawUTF8());
    }

    if (dir == nullptr)
        listing.folderError = errno;

    if (dir != nullptr)
    {
        // Closed however the listing ends (memory may run out on the way).
        const std::unique_ptr<DIR, int (*) (DIR*)> closer (dir, &::closedir);
        const int dirFd = ::dirfd (dir);
        std::string prefix (folderPath.toRawUTF8());

        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';

        listing.complete = true;

        for (int count = 0;; ++count)
        {
            if ((count & 255) == 255 && juce::Thread::currentThreadShouldExit())
            {
                listing.complete = false;
                break;
            }

            const auto* found = ::readdir (dir);

            if (found == nullptr)
                break;

            if (found->d_name[0] == '.')
                continue;

            // A link is listed as the file it leads to, noting whether its owner owns that
            // file: one planted by another user is never opened (InputFileOpen).
            struct stat status, link;

            if (::fstatat (dirFd, found->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0)
                continue;

            status = link;

            // A link the rule refuses is listed as itself: what it leads to is never looked at.
            const bool refusedLink = S_ISLNK (link.st_mode) && InputFileOpen::isRefusedLink (dirFd, found->d_name);

            if ((S_ISLNK (link.st_mode) && !refusedLink && ::fstatat (dirFd, found->d_name, &status, 0) != 0) || S_ISDIR (status.st_mode))
                continue;

            // The path's bytes, unchanged: juce::File would decode a name that is not UTF-8.
            const juce::String path (juce::CharPointer_UTF8 ((prefix + found->d_name).c_str()));

            if (!PathBytes::isUtf8 (found->d_name))
            {
                listing.pathsNotUtf8.add (path);
                continue;
            }

            Entry entry;
            entry.file = juce::File (path);
            entry.version = FileVersion::of (status);
            entry.isRegular = S_ISREG (status.st_mode);
            entry.linkOfOtherUser = refusedLink;
            listing.entries.push_back (std::move (entry));
        }
    }

    if (listing.complete)
    {
        ++spent.sorts;
        std::sort (listing.entries.begin(), listing.entries.end(), [&spent] (const Entry& a, const Entry& b)
                   {
                       ++spent.comparisons;
                       return comesBefore (a.file, b.file); });
    }

    if (cost != nullptr)
    {
        cost->folderReads += spent.folderReads;
        cost->sorts += spent.sorts;
        cost->comparisons += spent.comparisons;
    }

    return listing;
}

const FolderListing::Entry* FolderListing::find (const std::vector<Entry>& sortedEntries, const juce::File& file)
{
    const auto found = std::lower_bound (sortedEntries.begin(), sortedEntries.end(), file,
                                         [] (const Entry& e, const juce::File& f)
                                         { return comesBefore (e.file, f); });

    return found != sortedEntries.end() && found->file == file ? &*found : nullptr;
}

bool FolderListing::comesBefore (const juce::File& a, const juce::File& b)
{
    const auto& pathA = a.getFullPathName();
    const auto& pathB = b.getFullPathName();

    if (const auto ignoringCase = pathA.compareIgnoreCase (pathB); ignoringCase != 0)
        return ignoringCase < 0;

    return pathA.compare (pathB) < 0;
}
