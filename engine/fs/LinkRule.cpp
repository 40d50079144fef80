#include "engine/fs/LinkRule.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/MountTable.h"

#include <acl/libacl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>

#include <unistd.h>

namespace
{
/** A folder's owner (as the rule counts it), mode and group. */
struct Holder
{
    uid_t owner = 0;
    mode_t mode = 0;
    gid_t group = 0;
};

bool holderOf (int folderFd, Holder& holder)
{
    struct stat status;

    if (::fstat (folderFd, &status) != 0)
        return false;

    holder.owner = LinkRule::ownerAsCounted (folderFd, status);
    holder.mode = status.st_mode;
    holder.group = status.st_gid;
    return true;
}

bool isAllowed (const std::vector<uid_t>& allowed, uid_t user)
{
    return std::find (allowed.begin(), allowed.end(), user) != allowed.end();
}

struct AclFree
{
    void operator() (void* acl) const { ::acl_free (acl); }
};

using OwnedAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

bool entryMayWrite (acl_entry_t entry)
{
    acl_permset_t permissions;
    return ::acl_get_permset (entry, &permissions) == 0 && ::acl_get_perm (permissions, ACL_WRITE) == 1;
}

/** The named user of a user entry; none when it cannot be read. */
std::optional<uid_t> qualifierOf (acl_entry_t entry)
{
    auto* id = static_cast<uid_t*> (::acl_get_qualifier (entry));

    if (id == nullptr)
        return std::nullopt;

    const auto user = *id;
    ::acl_free (id);
    return user;
}

/** Whether no one but the allowed users may write the folder: its owner, its mode's group
    and other bits, its ACL. Who is in its group is not asked: a group that may write counts
    as anyone. */
bool onlyAllowedWrite (int folderFd, const Holder& folder, const std::vector<uid_t>& allowed)
{
    if (!isAllowed (allowed, folder.owner))
        return false;

    if ((folder.mode & S_IWOTH) != 0)
        return false;

    // With an ACL the group bits are its mask: the entries tell who the mask lets write.
    const auto byAcl = LinkRule::aclLetsOthersWrite (folderFd, allowed);
    return byAcl.has_value() ? !*byAcl : (folder.mode & S_IWGRP) == 0;
}

/** Who besides the allowed users may write the folder, for a refusal's words; plural when
    they may be many. */
juce::String othersWhoMayWrite (int folderFd, const Holder& folder, const std::vector<uid_t>& allowed, bool& plural)
{
    plural = isAllowed (allowed, folder.owner);

    if (!plural)
        return ConfiguredFolders::userNameOf (folder.owner);

    if ((folder.mode & S_IWOTH) != 0)
        return "anyone";

    if (LinkRule::aclLetsOthersWrite (folderFd, allowed).has_value())
        return "the users and groups its ACL names";

    return "members of " + ConfiguredFolders::groupNameOf (folder.group);
}
} // namespace

uid_t LinkRule::ownerAsCounted (int fd, const struct stat& status)
{
    // What such a file system shows as owners is its user's to choose: all of it is hers.
    return MountTable::foreignFuseUserOf (fd).value_or (status.st_uid);
}

LinkRule::Judgement LinkRule::judge (int holderFd, const struct stat& link)
{
    Holder holder;

    if (!holderOf (holderFd, holder))
        return Judgement::refused;

    const auto user = ::geteuid();
    const auto owner = ownerAsCounted (holderFd, link);
    const bool trusted = owner == 0 || owner == user;

    // A second name may have been made by anyone who could read the link: root's only.
    if (link.st_nlink > 1 && owner != 0)
        return Judgement::refused;

    // In a sticky folder only the link's owner or the folder's may rename it there: the
    // kernel's rule, whatever fs.protected_symlinks says.
    if ((holder.mode & S_ISVTX) != 0)
    {
        if (owner != user && owner != holder.owner)
            return Judgement::refused;

        if (trusted)
            return Judgement::followed;
    }

    // Whoever may write the folder may have moved any link there, the user's own included.
    if (!onlyAllowedWrite (holderFd, holder, {0, user, owner}))
        return Judgement::refused;

    return trusted ? Judgement::followed : Judgement::followedToItsOwnersOwn;
}

juce::String LinkRule::refusal (int holderFd, const struct stat& link, const juce::String& shown, const juce::String& noun)
{
    const auto user = ::geteuid();
    const auto owner = ownerAsCounted (holderFd, link);
    const std::vector<uid_t> allowed{0, user, owner};
    Holder holder;
    const bool known = holderOf (holderFd, holder);
    const bool sticky = (holder.mode & S_ISVTX) != 0;
    const bool passesTheKernelsRule = !sticky || owner == user || owner == holder.owner;
    const auto orRoot = [] (const juce::String& path)
    { return path.isEmpty() ? juce::String ("/") : path; };

    // Refused as it lies where others may write: the fix is the real path, not another link.
    if (known && (link.st_nlink <= 1 || owner == 0) && passesTheKernelsRule && !onlyAllowedWrite (holderFd, holder, allowed))
    {
        bool plural = true;
        const auto who = othersWhoMayWrite (holderFd, holder, allowed, plural);
        const auto folder = shown.upToLastOccurrenceOf ("/", false, false);
        return orRoot (shown) + " is a link in " + orRoot (folder) + ", which " + who + " may write: not followed, as " + (plural ? "any of them" : "they") + " could have moved it there; give the " + noun + "'s real path";
    }

    return orRoot (shown) + " is a link of " + ConfiguredFolders::userNameOf (owner) + ": not followed; make it a folder, or have " + ConfiguredFolders::accountNameOf (user) + " make the link";
}

bool LinkRule::onlyTrustedMayWrite (int folderFd)
{
    Holder holder;
    return holderOf (folderFd, holder) && onlyAllowedWrite (folderFd, holder, {0, ::geteuid()});
}

bool LinkRule::othersThanItsOwnerMayWrite (int fd, const struct stat& status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 || aclLetsOthersWrite (fd, {}).value_or (false);
}

std::optional<bool> LinkRule::aclLetsOthersWrite (int fd, const std::vector<uid_t>& allowed)
{
    // Read through the kernel's name of the descriptor: an O_PATH one has no fgetxattr.
    const OwnedAcl acl (::acl_get_file (Fd::procPathOf (fd).c_str(), ACL_TYPE_ACCESS));

    if (acl == nullptr && (errno == ENOTSUP || errno == ENOSYS))
        return std::nullopt; // a file system without ACLs: the mode bits tell

    return aclLetsOthersWrite (acl.get(), allowed);
}

std::optional<bool> LinkRule::aclLetsOthersWrite (acl_t acl, const std::vector<uid_t>& allowed)
{
    if (acl == nullptr)
        return true;

    // One equivalent to the mode bits is no ACL of its own (-1: malformed, not believed).
    if (const auto equivalent = ::acl_equiv_mode (acl, nullptr); equivalent == 0)
        return std::nullopt;
    else if (equivalent < 0)
        return true;

    bool maskWrites = true;
    acl_entry_t entry;

    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry (acl, which, &entry) == 1; which = ACL_NEXT_ENTRY)
    {
        acl_tag_t tag;

        if (::acl_get_tag_type (entry, &tag) != 0)
            return true;

        if (tag == ACL_MASK)
            maskWrites = entryMayWrite (entry);
    }

    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry (acl, which, &entry) == 1; which = ACL_NEXT_ENTRY)
    {
        acl_tag_t tag;

        if (::acl_get_tag_type (entry, &tag) != 0)
            return true;

        if (!entryMayWrite (entry))
            continue;

        if (tag == ACL_OTHER)
            return true;

        if ((tag == ACL_GROUP_OBJ || tag == ACL_GROUP) && maskWrites)
            return true;

        if (tag == ACL_USER && maskWrites)
        {
            const auto named = qualifierOf (entry);

            if (!named.has_value() || !isAllowed (allowed, *named))
                return true;
        }
    }

    return false;
}

bool LinkRule::hasDefaultAcl (const juce::File& folder)
{
    const OwnedAcl acl (::acl_get_file (folder.getFullPathName().toRawUTF8(), ACL_TYPE_DEFAULT));
    return acl != nullptr && ::acl_entries (acl.get()) > 0;
}
