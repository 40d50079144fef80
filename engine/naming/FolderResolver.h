#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** Opens a configured folder by its path without following a link that another user could
    have planted on the way.

    The path is walked from "/" one name at a time, each opened from the handle of the folder
    above it (openat O_PATH|O_DIRECTORY|O_NOFOLLOW). A name that is a link is opened itself
    (O_PATH|O_NOFOLLOW), judged by the status of that handle and read through it
    (readlinkat (fd, "")), so that a swap of the name between the judgement and the use
    changes nothing. A link is followed only where:
    - it has one name, or root owns it (a link of the user's hard-linked into place by
      someone else is not theirs to place);
    - in a sticky folder, it belongs to the program's user or to the folder's owner (the
      kernel's rule for /tmp, applied here whatever fs.protected_symlinks says);
    - it belongs to root or to the program's user, or its owner also owns the folder it
      leads to and no one but root, the program's user and its owner may write the folder
      that holds it: judged by that folder's owner, mode bits and POSIX ACL (a group that
      may write refuses the link, whoever is in the group).
    A relative target is walked from the link's folder, an absolute one from "/", by the same
    rule; at most 40 links are followed in one walk.

    Each name is first opened as a folder (O_DIRECTORY), which lets an automount point mount
    as a path lookup would; only where that fails as not a folder is the name opened itself.

    Thread: any. Every call blocks on the file system. */
class FolderResolver
{
public:
    struct Opened
    {
        /** The folder (O_PATH|O_DIRECTORY|O_CLOEXEC), the caller's to close; -1 on failure. */
        int fd = -1;
        juce::Result result = juce::Result::ok();
        /** true: nothing is there (ENOENT); false with a failed result: refused (a link not
            followed, not a folder, no permission, ...). */
        bool missing = false;
    };

    /** Opens an absolute folder path by the rule of the class comment.
        @returns the folder's handle, or the failure naming the path (as configured, up to the
                 name that failed) and its cause:
                 "<path> is a link of ann (1002): not followed; make it a folder, or have
                 studio make the link", "<path> is a file, not a folder", "<path>: <the
                 system's words>". */
    static Opened open (const juce::File& folder);

    /** Whether folder still resolves, by the same rule, to the folder open as heldFd (same
        device and inode). */
    static bool stillLeadsTo (const juce::File& folder, int heldFd);

    /** Whether two handles hold the same folder (device and inode); false when one is not open. */
    static bool sameFolder (int fd, int otherFd);
};
