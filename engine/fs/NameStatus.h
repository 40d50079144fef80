#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>

/** The status of a file's name, looked at through the folder held or known for the run that
    holds it (directly, or a level above: FolderHandles), else by its path. A file of a known
    folder that is not at its path now has no status (ENOENT): nothing by its path either.

    Links: the caller states one policy (Links), the same for every name it asks about.

    Thread: any. Blocks on the file system. */
class NameStatus
{
public:
    enum class Links
    {
        lookedAt,          ///< never followed: a link's own status
        followed,          ///< followed, as stat does, through a held folder too
        followedByPathOnly ///< looked at where a held folder reaches the name (its open judges
                           ///< what it leads to); followed where the name is reached by its path
    };

    /** @returns false (errno set) when there is nothing to look at. */
    static bool of (const juce::File& file, struct stat& status, Links links);

    /** As above, by statx: mask as statx takes it; sync AT_STATX_SYNC_AS_STAT or
        AT_STATX_FORCE_SYNC (past the cache of a share's client). */
    static bool of (const juce::File& file, struct statx& status, Links links, unsigned int mask = STATX_BASIC_STATS, int sync = AT_STATX_SYNC_AS_STAT);
};
