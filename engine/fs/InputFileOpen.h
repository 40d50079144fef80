#pragma once

#include "engine/fs/Fd.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <sys/types.h>

/** Opens a file to be read as an input, so that a shared folder cannot turn the program
    against its own user. The file's folder is the one held or known for the run
    (FolderHandles: a batch input's, the watch input), else its path is resolved from "/"
    by FolderResolver's rule; the name is followed by the same rule (FolderResolver::
    followName: a link is judged by the folder that holds it, whoever made it, and one of
    another user leads only to a file of hers). What the final name holds is looked at
    before it is opened (a refused link's file is never opened, not even for a moment),
    opened with O_NOFOLLOW, and the open file compared with what was looked at: a link or
    file swapped in meanwhile is not taken.

    Always opened with O_NONBLOCK and O_NOCTTY: a FIFO or device swapped in waits for no
    writer. Whether the file is a regular one is the caller's to check on `status`.

    Hard links need no check here: the kernel's protected_hardlinks lets no one link a file
    they may not read and write.

    Thread: any. */
class InputFileOpen
{
public:
    static constexpr const char* linkOfOtherUserReason = "is a link to a file of another user: not taken";

    /** An open file, or why it is not open. Owns the descriptor it holds (closed when it goes). */
    struct Opened
    {
        int descriptor = -1;          ///< the descriptor owned, mirrored for reading; -1 when none
        int error = 0;                ///< errno of the failed step; EPERM for a refused link
        bool linkOfOtherUser = false; ///< refused by the rule for links (see refusal)
        juce::String refusal;         ///< why a link was refused, for the user
        struct stat status
        {
        }; ///< of the open file

        Opened() = default;
        Opened (Opened&& other) noexcept;
        Opened& operator= (Opened&& other) noexcept;

        bool isOpen() const noexcept { return descriptor >= 0; }

        /** Hands the descriptor over: the caller closes it. */
        int release() noexcept;

    private:
        friend class InputFileOpen;

        /** Takes the open file's descriptor. */
        void own (Fd fd) noexcept;

        Fd owned;
    };

    /** Opens the file read-only (plus extraFlags) as described above. Reads the settings
        (the watch input folder). */
    static Opened open (const juce::File& file, int extraFlags = 0);

    /** Opens fileName in the folder open as folderFd as open() opens its final name (shown
        names its path in what is told). */
    static Opened openIn (int folderFd, const juce::String& fileName, const juce::String& shown, int extraFlags = 0);

    static constexpr const char* linkWhereOthersWriteReason = "is a link in a folder others may write: not taken";

    /** Why the name in the folder open as folderFd is a link the rule refuses
        (linkWhereOthersWriteReason, linkOfOtherUserReason or the rule's words); empty when
        it is no link or one that is followed. Such a file is never opened.
        Thread: any; looks, opens nothing to be read. */
    static juce::String whyLinkIsRefused (int folderFd, const juce::String& name);

    /** Whether whyLinkIsRefused gives a reason. */
    static bool isRefusedLink (int folderFd, const juce::String& name) { return whyLinkIsRefused (folderFd, name).isNotEmpty(); }
};
