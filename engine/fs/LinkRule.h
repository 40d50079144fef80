#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>

/** The one rule for links, for folders and files alike, and who may write a folder or file.

    A link is judged by the folder that holds it, whoever made it:
    - it has one name, or root owns it (a link of the user's hard-linked into place by
      someone else is not theirs to place);
    - in a sticky folder, it belongs to the program's user or to the folder's owner (the
      kernel's rule for /tmp, applied here whatever fs.protected_symlinks says);
    - elsewhere, no one but root, the program's user and the link's owner may write the
      folder that holds it: judged by that folder's owner, mode bits and POSIX ACL (a group
      that may write refuses the link, whoever is in the group). A rename needs no
      ownership: anyone who may write the folder could have moved the user's own link there;
    - a link whose owner is neither root nor the program's user leads only to a folder (or
      file) of its owner.
    On a FUSE file system mounted by an ordinary user other than the program's, every entry
    counts as that user's, whatever owner it shows (ownerAsCounted).

    The POSIX ACL is read here and nowhere else (libacl). An ACL that cannot be read counts
    as letting others write.

    Thread: any. Calls taking a descriptor block on the file system. */
class LinkRule
{
public:
    enum class Judgement
    {
        refused,
        followed,              ///< wherever it leads
        followedToItsOwnersOwn ///< only to a folder or file of its owner
    };

    /** The rule for the link whose own status (not followed) is link, found in the folder
        open as holderFd (any descriptor, O_PATH too). */
    static Judgement judge (int holderFd, const struct stat& link);

    /** Why the rule refuses the link at shown (its path, as messages name it) in the folder
        open as holderFd; noun names what the path was to lead to ("folder", "file"):
        "<shown> is a link in <its folder>, which members of radio may write: not followed,
        as any of them could have moved it there; give the folder's real path", or "<shown>
        is a link of ann (1002): not followed; make it a folder, or have studio make the link". */
    static juce::String refusal (int holderFd, const struct stat& link, const juce::String& shown, const juce::String& noun);

    /** The owner the rule counts for what is open as fd (status: its own status, or that of
        a link in the folder fd): on a FUSE file system that an ordinary user other than the
        program's mounted, that user; else the owner it shows. */
    static uid_t ownerAsCounted (int fd, const struct stat& status);

    /** Whether nobody but root and the program's user may write the folder open as fd (its
        owner as counted, mode bits and ACL), so that nobody else could have put a name there. */
    static bool onlyTrustedMayWrite (int folderFd);

    /** Whether anyone but the owner of the file or folder open as fd (status: its status)
        may write it: its group or other mode bits, or an entry of its ACL (a named user or
        group, the owning group, others), or an ACL that cannot be read. */
    static bool othersThanItsOwnerMayWrite (int fd, const struct stat& status);

    /** What the access ACL of the file or folder open as fd (any descriptor, O_PATH too)
        says about writing: none where it has no ACL beyond its mode bits (or its file system
        none at all); true where one of its entries lets someone other than the users in
        allowed write (a named user, a group, others; the mask applied), or where it cannot
        be read; else false. */
    static std::optional<bool> aclLetsOthersWrite (int fd, const std::vector<uid_t>& allowed);

    /** As above, for an access ACL read: acl null where it could not be read. */
    static std::optional<bool> aclLetsOthersWrite (acl_t acl, const std::vector<uid_t>& allowed);

    /** Whether the folder at path (links followed) has a default ACL that a file made in it
        gets. */
    static bool hasDefaultAcl (const juce::File& folder);
};
