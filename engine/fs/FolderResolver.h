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
    changes nothing. A link is judged by the folder that holds it, whoever made it (judgeLink,
    the one rule for folders and files alike):
    - it has one name, or root owns it (a link of the user's hard-linked into place by
      someone else is not theirs to place);
    - in a sticky folder, it belongs to the program's user or to the folder's owner (the
      kernel's rule for /tmp, applied here whatever fs.protected_symlinks says);
    - elsewhere, no one but root, the program's user and the link's owner may write the
      folder that holds it: judged by that folder's owner, mode bits and POSIX ACL (a group
      that may write refuses the link, whoever is in the group; an ACL that cannot be read
      counts as letting others write). A rename needs no ownership: anyone who may write the
      folder could have moved the user's own link there;
    - a link whose owner is neither root nor the program's user leads only to a folder (or
      file) of its owner.
    On a FUSE file system mounted by an ordinary user other than the program's, every entry
    counts as that user's, whatever owner it shows (ownerAsCounted).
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

    /** How the rule judges a link. */
    enum class LinkJudgement
    {
        refused,
        followed,              ///< wherever it leads
        followedToItsOwnersOwn ///< only to a folder or file of its owner
    };

    /** The rule of the class comment for the link whose own status (not followed) is link,
        found in the folder open as holderFd. */
    static LinkJudgement judgeLink (int holderFd, const struct stat& link);

    /** The owner the rule counts for what is open as fd (status: its own status, or that of
        a link in the folder fd): on a FUSE file system that an ordinary user other than the
        program's mounted, that user; else the owner it shows. */
    static uid_t ownerAsCounted (int fd, const struct stat& status);

    /** Whether nobody but root and the program's user may write the folder open as fd (its
        owner as counted, mode bits and ACL), so that nobody else could have put a name there. */
    static bool onlyTrustedMayWrite (int folderFd);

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
