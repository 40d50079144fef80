#pragma once

#include "engine/files/FileVersion.h"

#include <functional>

/** The versions this process itself gave files by removing one of their names: a watch input
    deleted after its job, while other names of its file (a backlog of hard links) wait or are
    read by other jobs. The removal changes the file's change time and link count and nothing
    else, so the file still holds what was measured; a change by anyone else leaves another
    change time, and breaks the chain of the process's own steps.

    Thread: any (one lock, held for a lookup only). Keeps the last maxFiles files. */
class OwnFileChanges
{
public:
    static constexpr size_t maxFiles = 256;

    /** Notes that this process took a name of the file away: before is its version just before
        (as measured, or as an earlier such step left it), after its version right after (the
        status of a descriptor of it). */
    static void noteNameRemoved (const FileVersion& before, const FileVersion& after);

    /** Runs remove (which takes a name of the file away: @returns 0 when it did, else an
        error number) and, when it did, notes the step with the status of fileDescriptor (a
        descriptor of the file) as after, all under the lock, so that no check sees the
        file's new version before it is noted. @returns what remove returned. */
    static int removeName (const FileVersion& before, int fileDescriptor, const std::function<int()>& remove);

    /** Whether the file whose version is now still holds what it held at measured: the same
        version (==), or one that only this process's own removals of its names led to from
        measured. The test between a measure and the use of what was measured (its copy, its
        deletion, the end of its read). */
    static bool holdsWhatItHeldAt (const FileVersion& now, const FileVersion& measured);
};
