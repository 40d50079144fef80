/*
 * Remembers, for each file that lost a name through this process, the change times it went
 * through, so that a measure taken earlier can still be accepted. All chains sit in one
 * process-wide list under one lock. removeName looks, checks, removes and notes within a single
 * hold of that lock, which keeps a check of another name from falling between the removal and its
 * note.
 */
#include "engine/fs/OwnFileChanges.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace
{
/** One file's versions reached by the process's own steps, oldest first. */
struct Chain
{
    std::vector<juce::int64> changedNs; // each version's change time along the chain
    FileVersion latest;
};

// Long enough for a backlog of links of one take; an older start is measured again.
constexpr size_t maxSteps = 1024;

struct Chains
{
    std::mutex lock;
    std::deque<Chain> files; // under lock, the most recent last
};

Chains& chains()
{
    static Chains c;
    return c;
}

bool sameFile (const FileVersion& a, const FileVersion& b) noexcept
{
    return a.device == b.device && a.inode == b.inode;
}

bool sameInEveryField (const FileVersion& a, const FileVersion& b) noexcept
{
    return a == b && a.linkCount == b.linkCount;
}

// Steps 10 to 20 and then 20 to 30 (change times) leave the chain 10, 20, 30 with the version at
// 30 as latest. The caller holds the lock.
void noteLocked (Chains& c, const FileVersion& before, const FileVersion& after)
{
    auto found = std::find_if (c.files.begin(), c.files.end(), [&after] (const Chain& chain)
                               { return sameFile (chain.latest, after); });

    // Changed by someone else since the last step: the chain starts again.
    if (found != c.files.end() && !sameInEveryField (found->latest, before))
    {
        c.files.erase (found);
        found = c.files.end();
    }

    if (found == c.files.end())
    {
        // Makes room before adding, so the list never exceeds maxFiles.
        if (c.files.size() >= OwnFileChanges::maxFiles)
            c.files.pop_front();

        c.files.push_back ({{before.changedNs}, before});
        found = std::prev (c.files.end());
    }

    if (found->changedNs.size() >= maxSteps)
        found->changedNs.erase (found->changedNs.begin());

    found->changedNs.push_back (after.changedNs);
    found->latest = after;
}

bool holdsLocked (Chains& c, const FileVersion& now, const FileVersion& measured)
{
    if (now == measured)
        return true;

    // Only its change time (and names) may differ, and only as the process's own steps left them.
    auto excused = now;
    excused.changedNs = measured.changedNs;

    if (excused != measured)
        return false;

    // With the chain 10, 20, 30, a measure at 20 still holds while the file is at 30. If the file
    // is now at 35, it no longer equals latest, so someone else changed it and the answer is
    // false.
    for (const auto& chain : c.files)
        if (sameFile (chain.latest, now))
            return sameInEveryField (chain.latest, now) && std::find (chain.changedNs.begin(), chain.changedNs.end(), measured.changedNs) != chain.changedNs.end();

    return false;
}
} // namespace

void OwnFileChanges::noteNameRemoved (const FileVersion& before, const FileVersion& after)
{
    auto& c = chains();
    const std::lock_guard<std::mutex> held (c.lock);
    noteLocked (c, before, after);
}

int OwnFileChanges::removeName (const FileVersion& read, int fileDescriptor, const std::function<std::optional<FileVersion>()>& versionNow,
                                const std::function<bool (const FileVersion& now)>& alsoRead, const std::function<int (const FileVersion& before)>& remove)
{
    auto& c = chains();
    // versionNow, alsoRead and remove all run with this non-recursive lock held: one that called
    // back into this class would deadlock.
    const std::lock_guard<std::mutex> held (c.lock);
    const auto before = versionNow();

    if (!before.has_value())
        return ENOENT;

    if (!holdsLocked (c, *before, read) && !alsoRead (*before))
        return ESTALE;

    const auto error = remove (*before);
    struct stat after;

    // The name is gone, so the new version comes from the descriptor. Without one, or when fstat
    // fails, the step goes unnoted and the removal still returns 0.
    if (error == 0 && fileDescriptor >= 0 && ::fstat (fileDescriptor, &after) == 0)
        noteLocked (c, *before, FileVersion::of (after));

    return error;
}

bool OwnFileChanges::holdsWhatItHeldAt (const std::function<std::optional<FileVersion>()>& now, const FileVersion& measured)
{
    auto& c = chains();
    const std::lock_guard<std::mutex> held (c.lock);
    const auto version = now();
    return version.has_value() && holdsLocked (c, *version, measured);
}

bool OwnFileChanges::holdsWhatItHeldAt (const FileVersion& now, const FileVersion& measured)
{
    // Equal versions need no chain, so the lock is not taken.
    if (now == measured)
        return true;

    auto& c = chains();
    const std::lock_guard<std::mutex> held (c.lock);
    return holdsLocked (c, now, measured);
}
