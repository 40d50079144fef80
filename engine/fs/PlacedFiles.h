#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include <fcntl.h>

/** The files this batch placed under names that may be replaced (outputs, copies and
    reports of the user's batch), known by the device and inode each had when placed, so
    that a later file of the same batch never replaces one: on a disk that ignores case
    (exFAT, NTFS, a folder made to ignore case) "take_Compliant.wav" of Take.wav and of
    take.wav name one file. A file of an earlier run is replaced as before.

    The record is process-wide; it holds what was placed from beginBatch() to endBatch().
    Thread: any; one lock, held over a placement's rename only. */
class PlacedFiles
{
public:
    /** Forgets what earlier batches placed and records from now on. Thread: the message
        thread, as a batch starts. */
    static void beginBatch();

    /** Forgets what the batch placed and records nothing until the next beginBatch(), so
        that a watch folder running for days keeps no record. Thread: the message thread. */
    static void endBatch();

    /** Runs place (a rename onto target, returning 0 or an error number) unless a file this
        batch placed has target's name, and then, while a batch runs, records the file placed
        there. target's name is looked at in the folder open as folderFd (AT_FDCWD: by its
        path). Held under the record's lock, so that two workers placing files whose names a
        disk takes for one never replace each other.
        @returns place's result, or EEXIST (nothing done) when target is taken by this
                 batch. Blocks on the file system. */
    static int placeUnlessTaken (const juce::File& target, int folderFd, const std::function<int()>& place);

    /** Whether a file this batch placed answers to target's name now: the file at target
        itself, or, where the folder lists no entry of exactly that name (a disk that
        ignores case), the entry that answers for it; looked at in the folder open as folderFd
        (AT_FDCWD: by its path). Blocks on the file system. */
    static bool isTakenByThisBatch (const juce::File& target, int folderFd = AT_FDCWD);
};
