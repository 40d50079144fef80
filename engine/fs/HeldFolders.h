#pragma once

#include "engine/fs/FileVersion.h"
#include "engine/fs/Folder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** The folders a job placed files in, each held open (a descriptor of the folder) from the
    placement until the job ends, with the files placed there, known by device and inode.
    Everything the job does later to what it placed (sizes, syncs, take-backs, reports beside
    its audio) goes through the held descriptor: another user of a shared folder may turn a
    folder's name into a link, or rename another folder onto it, at any moment, and a path
    would then lead into their folder.

    Each folder is held as a Folder, and a take-back is its removeIfStill: the name is removed
    only while it holds the file placed (renamed aside, compared, then deleted or moved out,
    or renamed back when it is another file).

    Thread: any; one lock, over the record only (never across a call of the file system that
    may block for long, other than the few status calls of one file). */
class HeldFolders
{
public:
    HeldFolders() = default;

    /** Lets every folder held go (closed once no caller of folderOf holds it). */
    ~HeldFolders();

    /** Lets every folder held go, as the job ends (closed once no caller of folderOf holds
        it); what was placed stays recorded. */
    void release();

    /** Whether the job placed a file at file's name and did not take it back: the record's
        answer, which reads nothing (empty when the job placed nothing at that name). */
    std::optional<bool> wasPlaced (const juce::File& file) const;

    /** Holds folder open: a duplicate of descriptor (the caller keeps its own), unless the
        folder is held already. @returns the descriptor held for the folder, or -1 when
        descriptor is -1 or cannot be duplicated. */
    int hold (const juce::File& folder, int descriptor);

    /** The descriptor held for folder; -1 when none is. */
    int descriptorOf (const juce::File& folder) const;

    /** Records the file at file's name in its held folder (looked at without following a
        link) as placed by the job. @returns false when its folder is not held or the name
        holds no file now. */
    bool recordPlaced (const juce::File& file);

    /** Whether file's name in its held folder holds the file the job placed there. */
    bool holdsPlaced (const juce::File& file) const;

    /** The size of the file the job placed at file's name, in bytes; -1 when the name holds
        another file, nothing, or its folder is not held. */
    juce::int64 sizeOf (const juce::File& file) const;

    /** Takes a placed file back off its name through its folder's descriptor: renamed aside,
        compared, then deleted, or moved to returnTo (a path outside the folder) when given.
        A name that holds another file now keeps it (renamed back).
        @returns ok (also when the name holds nothing now), or why the file stays: its folder
                 not held, another file at its name, or the system's words for a failed step. */
    juce::Result takeBack (const juce::File& file, const juce::File& returnTo = {});

    /** Puts the entries of file's held folder on the disk (fsync). A file system that cannot
        sync a folder (EINVAL) counts as synced. @returns 0, the error number of the failed
        open or sync, or EBADF when the folder is not held. */
    int syncFolderOf (const juce::File& file) const;

    /** The folder held for folder, shared: it stays open while the caller holds it, also
        past release(). Null when none is held. */
    std::shared_ptr<const Folder> folderOf (const juce::File& folder) const;

private:
    struct Placed
    {
        juce::File file;
        juce::uint64 device = 0, inode = 0;
        bool takenBack = false;
    };

    const Placed* findLocked (const juce::File& file) const;

    const std::shared_ptr<const Folder>* findFolderLocked (const juce::File& folder) const;

    mutable std::mutex lock;
    std::vector<std::shared_ptr<const Folder>> folders; // under lock; each at the path it was held for
    std::vector<Placed> placed;                         // under lock

    JUCE_DECLARE_NON_COPYABLE (HeldFolders)
};
