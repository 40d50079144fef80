#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

/** Opens a configured folder by its path without following a link that another user could
    have planted on the way.

    The path is walked from "/" one name at a time, each opened from the handle of the folder
    above it (openat O_PATH|O_DIRECTORY|O_NOFOLLOW). A name that is a link is opened itself
    (O_PATH|O_NOFOLLOW), judged by the status of that handle and read through it
    (readlinkat (fd, "")), so that a swap of the name between the judgement and the use
    changes nothing. A link is judged by LinkRule, the one rule for folders and files alike.
    A relative target is walked from the link's folder, an absolute one from "/", by the same
    rule; at most 40 links are followed in one walk.

    Each name is first opened as a folder (O_DIRECTORY), which lets an automount point mount
    as a path lookup would; only where that fails as not a folder is the name opened itself.

    Its results are plain descriptors the caller owns: code that holds the folder it opens
    takes it as a Folder (Folder::resolve), which owns the descriptor and names the path.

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

    /** What a name in a folder leads to by the rule. */
    struct Final
    {
        /** The folder that holds the final name (O_PATH), the caller's to close; -1 on failure. */
        int folderFd = -1;
        /** The final name in it: nothing or no link (a link there now was put there since). */
        std::string name;
        /** Owners of the links of other users followed on the way: what the name holds is
            taken only where it is each one's. */
        std::vector<uid_t> ownersRequired;
        juce::Result result = juce::Result::ok();
        bool missing = false;

        /** Whether what is open as fd (its status given) is taken: owned (as counted) by
            each owner in ownersRequired. */
        bool isOwnedAsRequired (int fd, const struct stat& status) const;

        /** The refusal of the link at shown that led to what isOwnedAsRequired refused:
            "<shown> is a link of ann (1002): not followed; make it a folder, or have studio
            make the link". */
        juce::String refusalOfLinkAt (const juce::String& shown) const;
    };

    /** Follows the name in the folder open as folderFd by the rule: a link at it is judged
        by that folder, its target's folders walked by the rule, its last name looked at
        again (at most 40 links). @param shown  how messages name the name's path
        @returns the folder and name reached, or the refusal ("<shown> is a link in ...") or
                 the system's failure naming the path. */
    static Final followName (int folderFd, const juce::String& name, const juce::String& shown);

    /** Opens an absolute folder path by the rule of the class comment.
        @returns the folder's handle, or the failure naming the path (as configured, up to the
                 name that failed) and its cause:
                 "<path> is a link in <its folder>, which members of radio may write: not
                 followed, as any of them could have moved it there; give the folder's real
                 path", "<path> is a link of ann (1002): not followed; make it a folder, or
                 have studio make the link", "<path> is a file, not a folder", "<path>: <the
                 system's words>". */
    static Opened open (const juce::File& folder);

    /** Whether folder still resolves, by the same rule, to the folder open as heldFd (same
        device and inode). */
    static bool stillLeadsTo (const juce::File& folder, int heldFd);

    /** Whether two handles hold the same folder (device and inode); false when one is not open. */
    static bool sameFolder (int fd, int otherFd);
};
