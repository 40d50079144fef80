#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <sys/types.h>

/** Opens a file to be read as an input, so that a shared folder cannot turn the program
    against its own user: a symbolic link is followed only where its owner owns the file it
    leads to (users may link in their own files) or it is the program's user's own link. The
    name is looked at (lstat), a link's file judged (stat) before anything is opened, then
    opened, the open file looked at (fstat) and the name looked at again: a link or its file
    swapped in or out meanwhile is not taken, and a refused link's file is never opened. A name that is no link is opened
    with O_NOFOLLOW, so a link put there after the first look fails the open.

    Always opened with O_NONBLOCK and O_NOCTTY: a FIFO or device swapped in waits for no
    writer. Whether the file is a regular one is the caller's to check on `status`.

    A file in the watch input folder (IOProvider) is taken only as the watch folder takes
    it (mayTakeFromWatchInput): its listing, its probe, the job's reads and its copy follow
    one rule.

    A file directly in a folder held for the run (FolderHandles: the watch input) is named
    relative to the folder held, never by its path.

    Hard links need no check here: the kernel's protected_hardlinks lets no one link a file
    they may not read and write.

    Thread: any. */
class InputFileOpen
{
public:
    static constexpr const char* linkOfOtherUserReason = "is a link to a file of another user: not taken";

    /** An open file, or why it is not open. Closes the descriptor it holds when it goes. */
    struct Opened
    {
        int descriptor = -1;
        int error = 0;                ///< errno of the failed step; EPERM for a refused link
        bool linkOfOtherUser = false; ///< refused: a link to a file of another user than its owner
        struct stat status
        {
        }; ///< of the open file

        Opened() = default;
        Opened (Opened&& other) noexcept;
        Opened& operator= (Opened&& other) noexcept;
        ~Opened();

        bool isOpen() const noexcept { return descriptor >= 0; }

        /** Hands the descriptor over: the caller closes it. */
        int release() noexcept;
    };

    /** Opens the file read-only (plus extraFlags) as described above. Reads the settings
        (the watch input folder). */
    static Opened open (const juce::File& file, int extraFlags = 0);

    /** Whether a link owned by linkOwner leading to a file of fileOwner is followed. */
    static bool mayFollow (uid_t linkOwner, uid_t fileOwner) noexcept;

    /** Whether the watch folder takes a link owned by linkOwner to a file of fileOwner: only
        one to a file of its owner. A drop folder is others' to fill, so this program's own
        account is trusted there no further than any of them. */
    static bool mayTakeFromWatchInput (uid_t linkOwner, uid_t fileOwner) noexcept { return linkOwner == fileOwner; }

    /** Whether file lies in the watch input folder of the settings, so that its links are
        taken as mayTakeFromWatchInput says. Thread: any; compares paths only. */
    static bool isInWatchInput (const juce::File& file);
};
