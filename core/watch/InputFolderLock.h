#pragma once

#include "engine/fs/Fd.h"
#include "engine/fs/FolderHandles.h"

#include <juce_core/juce_core.h>

#include <memory>

/** One program per watch input folder: an fcntl record lock on a hidden file in the folder
    (lockFileName). The watch holds it while it has takes of the folder in hand, and lets it
    go between (WatchFolder), so that the folder's disk can be unmounted while the watch
    waits. The lock is the kernel's, so it goes with the process that held it, however that
    ended. The holder is named from the lock itself (F_GETLK gives its process, whose owner
    is the user), never from text in the file. A folder known for the run (FolderHandles) is
    reached through its handle, never its path. The file is removed when the lock is let go;
    one that a program which died left is taken over.
    On NFS and SMB such locks may be local to one machine.

    Thread: the message thread (the watch folder's start, readings and stop); the release's
    file work runs on a thread of its own, so that a folder that stopped answering never holds
    up the message thread. */
class InputFolderLock
{
public:
    static constexpr const char* lockFileName = ".sonorell-watch.lock";

    enum class Outcome
    {
        taken,       ///< held now, until release()
        heldByOther, ///< another process holds it: see getHolder()
        unusable,    ///< the lock file could not be made or opened: see getProblem()
        notNow       ///< the folder known is not at its path, or the last release has not ended: try later
    };

    /** How long release() waits for its thread, in milliseconds. */
    static constexpr int releaseWaitMs = 2000;

    InputFolderLock() = default;
    ~InputFolderLock() { release(); }

    /** Takes the lock of the folder, releasing one held before. The file is made readable
        and writable for every user, so that another user's program can test it. */
    Outcome take (const juce::File& inputFolder);

    /** Releases the lock and removes its file, on a thread of its own, waiting for it up to
        releaseWaitMs (not at all where waitForIt is false); the lock is let go with the
        file's descriptor. Where the folder stopped answering (folderAnswers false: its
        listing did not end), the file is left (the next holder takes it over) and the
        release is not waited for. Until the release ended, take() answers notNow: a process's
        record locks go with any of its descriptors of the file, so a lock taken again on the
        file being released would go with the old descriptor. Nothing when none is held.
        @returns whether the release ended before this returned. */
    bool release (bool folderAnswers = true, bool waitForIt = true);

    /** Whether the lock is held (taken and not released since). */
    bool isHeld() const noexcept { return fd.isOpen(); }

    /** Who holds it, after heldByOther: "process 1234 of user alice", or "a process on
        another machine" when the lock names none of this one. */
    const juce::String& getHolder() const noexcept { return holder; }

    /** Why the lock file could not be used, after unusable: the file and the system's cause. */
    const juce::String& getProblem() const noexcept { return problem; }

private:
    struct Release;

    Outcome lockFileAtPath();
    int folderOrCwd() const noexcept;        // the held folder's handle, else AT_FDCWD
    const char* nameOrPath() const noexcept; // the lock file's name in it, else its path

    std::shared_ptr<const FolderHandles::Handle> heldFolder; // the input folder held for the run, if any
    std::shared_ptr<Release> lastRelease;                    // the release under way or ended last, if any
    Fd fd;
    juce::String path, holder, problem;

    JUCE_DECLARE_NON_COPYABLE (InputFolderLock)
};
