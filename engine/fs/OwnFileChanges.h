#pragma once

#include "engine/fs/FileVersion.h"

#include <functional>
#include <optional>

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

    /** Takes a name of a file read away, as one step for every check of its other names:
        under the lock, looks at the file's version now (versionNow; none: ENOENT), which must
        hold what it held at read (holdsWhatItHeldAt, or alsoRead, which must not call this
        class; else ESTALE), runs remove (@returns 0 when the name went, else an error
        number) and, when the name went, notes the step with the status of fileDescriptor (a
        descriptor of the file). @returns ENOENT, ESTALE or what remove returned. */
    static int removeName (const FileVersion& read, int fileDescriptor, const std::function<std::optional<FileVersion>()>& versionNow,
                           const std::function<bool (const FileVersion& now)>& alsoRead, const std::function<int (const FileVersion& before)>& remove);

    /** As holdsWhatItHeldAt below, with the version looked at (now) under the lock, so that a
        removal of another name of the file is seen whole or not at all. */
    static bool holdsWhatItHeldAt (const std::function<std::optional<FileVersion>()>& now, const FileVersion& measured);

    /** Whether the file whose version is now still holds what it held at measured: the same
        version (==), or one that only this process's own removals of its names led to from
        measured. The test between a measure and the use of what was measured (its copy, its
        deletion, the end of its read). */
    static bool holdsWhatItHeldAt (const FileVersion& now, const FileVersion& measured);
};
