// A configured folder's path is followed through a link only where nobody else could have put
// the link at its name: a link is judged by the folder that holds it, whoever made it (a rename
// in a folder others may write needs no ownership); the walk judges each link itself, whatever
// the kernel's fs.protected_symlinks says.

#include "engine/fs/FolderResolver.h"
#include "tests/support/OtherUsers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace folder_resolver_test
{
/** The users of a case: the program's, another member of the share's group, a third one. */
struct Users
{
    // Cases that need no other users run as whoever runs the test; member and third then stay 0
    // and are not used.
    uid_t program = ::geteuid();
    uid_t member = 0;
    uid_t third = 0;
};

/** A folder tree made by the test (as root where other users are needed), removed after. */
class Tree
{
public:
    Tree()
    {
        // mkdtemp writes the name it made over the X's, so pattern is the real path by the time
        // chmod reads it. The folder starts as 0700, which would keep a child process of another
        // user out.
        char pattern[] = "/tmp/sonorell-resolver-XXXXXX";
        root = juce::File (juce::String (::mkdtemp (pattern)));
        ::chmod (pattern, 0755); // other users pass through
    }

    ~Tree() { root.deleteRecursively(); }

    juce::File at (const juce::String& relative) const { return root.getChildFile (relative); }

    // Makes a folder with the given owner and mode. The owner's id serves as group id too, unless
    // a case changes the group afterwards. The mode is left to chmod because the umask would cut
    // the one given to mkdir: 0775 under umask 022 would become 0755.
    void folder (const juce::String& relative, uid_t owner, mode_t mode) const
    {
        const auto path = at (relative).getFullPathName().toStdString();
        ::mkdir (path.c_str(), 0700);
        ::chown (path.c_str(), owner, owner);
        ::chmod (path.c_str(), mode); // after chown, which clears set-gid
    }

    // lchown changes the link itself; chown would follow it and give the target away, and the
    // cases turn on who owns the link.
    void link (const juce::String& relative, const juce::String& target, uid_t owner) const
    {
        const auto path = at (relative).getFullPathName().toStdString();
        ::symlink (target.toRawUTF8(), path.c_str());
        ::lchown (path.c_str(), owner, owner);
    }

    void file (const juce::String& relative) const { at (relative).replaceWithText ("x"); }

    juce::File root;
};

/** What FolderResolver::open answered in a process of the program's user. */
struct Answer
{
    bool opened = false;
    bool missing = false;
    juce::String message;
    dev_t device = 0;
    ino_t inode = 0;
};

/** Resolves folder in a child process running as user (effective, real and saved ids; no
    supplementary groups), so that the walk judges links as that user's program would. */
Answer resolveAs (uid_t user, const juce::File& folder)
{
    // The child sends its answer through this pipe as text: opened, missing, device, inode and
    // message, parted by spaces. A folder opened on device 5 with inode 12 gives "1 0 5 12 " and
    // then an empty message.
    int pipeFds[2];

    if (::pipe (pipeFds) != 0)
        return {};

    // A process of its own is needed because the change of ids cannot be undone: with all three
    // ids given up, the test could not get root back to make the next tree or remove this one.
    const auto child = ::fork();

    if (child == 0)
    {
        ::close (pipeFds[0]);

        // The groups go first and the user id last, since giving up root's user id takes away the
        // right to change the others. When user is already the running one nothing is changed, so
        // such cases work without root. A failure exits with no text written, which the parent
        // sees as too few tokens.
        if (user != ::geteuid() && (::setgroups (0, nullptr) != 0 || ::setresgid (user, user, user) != 0 || ::setresuid (user, user, user) != 0))
            ::_exit (2);

        const auto opened = FolderResolver::open (folder);
        // Zeroed, so that a folder not opened sends device 0 and inode 0 and the four leading
        // fields are still there.
        struct stat status
        {
        };

        if (opened.fd >= 0)
            ::fstat (opened.fd, &status);

        const auto text = juce::String (opened.fd >= 0 ? 1 : 0) + " " + juce::String (opened.missing ? 1 : 0) + " " + juce::String ((juce::int64)status.st_dev) + " " + juce::String ((juce::int64)status.st_ino) + " " + opened.result.getErrorMessage();
        const auto* raw = text.toRawUTF8();
        // The child leaves by _exit right after this, so the destructors of the test's objects do
        // not run in it; the one of Tree would delete the folders under the parent.
        [[maybe_unused]] const auto written = ::write (pipeFds[1], raw, std::strlen (raw));
        ::_exit (0);
    }

    ::close (pipeFds[1]);
    juce::MemoryOutputStream received;
    char buffer[4096];

    // Reads to the end of the pipe, which comes only when no process has the writing end open;
    // that is why the parent closes its own copy first.
    for (ssize_t n; (n = ::read (pipeFds[0], buffer, sizeof (buffer))) > 0;)
        received.write (buffer, (size_t)n);

    ::close (pipeFds[0]);
    int status = 0;
    ::waitpid (child, &status, 0);

    auto tokens = juce::StringArray::fromTokens (received.toString(), " ", "");
    Answer answer;

    // A child that could not change its ids, or died before writing, sends nothing. The answer
    // then has both flags false and a message that no case expects.
    if (tokens.size() < 4)
    {
        answer.message = "the resolving process failed";
        return answer;
    }

    answer.opened = tokens[0] == "1";
    answer.missing = tokens[1] == "1";
    answer.device = (dev_t)tokens[2].getLargeIntValue();
    answer.inode = (ino_t)tokens[3].getLargeIntValue();
    // What is left after the four numbers is the message, split at its own spaces; joining it with
    // the same space restores it.
    tokens.removeRange (0, 4);
    answer.message = tokens.joinIntoString (" ");
    return answer;
}

// Compares device and inode rather than paths, since a walk through links reaches the folder by
// another name. A folder that cannot be looked up counts as not reached.
bool leadsTo (const Answer& answer, const juce::File& folder)
{
    struct stat status;
    return answer.opened && ::stat (folder.getFullPathName().toRawUTF8(), &status) == 0 && status.st_dev == answer.device && status.st_ino == answer.inode;
}

/** Sets folder's access ACL to its owner, the named users given write, a mask allowing it. */
bool setAclWithWriters (const juce::File& folder, std::initializer_list<uid_t> writers)
{
    // The attribute is built by hand in the kernel's layout: a version of 4 bytes, then 8 bytes
    // per entry for tag, permissions and id. One writer makes five entries, so 4 + 5 * 8 = 44
    // bytes. The named users have to stand between the owner and the owning group.
    std::vector<uint8_t> acl;
    const auto add = [&acl] (uint16_t tag, uint16_t permissions, uint32_t id)
    {
        const auto at = acl.size();
        acl.resize (at + 8);
        std::memcpy (acl.data() + at, &tag, 2);
        std::memcpy (acl.data() + at + 2, &permissions, 2);
        std::memcpy (acl.data() + at + 4, &id, 4);
    };
    const uint32_t version = 2;
    acl.resize (4);
    std::memcpy (acl.data(), &version, 4);
    add (0x01, 7, UINT32_MAX); // owner

    for (const auto writer : writers)
        add (0x02, 7, writer);

    add (0x04, 5, UINT32_MAX); // owning group: no write
    // The mask caps what named users and the owning group get, so without write here the writers'
    // entries would count for nothing. It also shows as the group bits of the mode, though the
    // group itself has no write.
    add (0x10, 7, UINT32_MAX); // mask
    add (0x20, 5, UINT32_MAX); // others
    return ::setxattr (folder.getFullPathName().toRawUTF8(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

enum class Expect
{
    followed,     // leads to the folder "target"
    refused,      // "<path> is a link ...: not followed..."
    notAFolder,   // "<path> is a file, not a folder"
    tooManyLinks, // the system's words for ELOOP
    missing
};

struct WalkCase
{
    const char* name;
    bool needsOtherUsers;
    // Runs in the test's own process, before the child changes its ids, so it can give folders and
    // links to any user when the test runs as root.
    std::function<void (const Tree&, const Users&)> make; // makes "target" and the path "walked"
    const char* walked;                                   // the path resolved, below the tree
    Expect expect;
};

void PrintTo (const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

const WalkCase walkCases[] = {
    {"the user's own link, absolute, in a group-writable folder", false, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         // The group may write here, so any member could have renamed the user's own link into
         // place; owning the link is not enough.
         t.folder ("share", u.program, 0775);
         t.link ("share/OUT", t.at ("target").getFullPathName(), u.program);
     },
     "share/OUT", Expect::refused},
    {"the user's own link, absolute, in the user's own folder", false, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("home", u.program, 0755);
         t.link ("home/OUT", t.at ("target").getFullPathName(), u.program);
     },
     "home/OUT", Expect::followed},
    {"the user's own link, relative, in the middle of the path", false, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("share", u.program, 0755);
         // The link's text is taken from the folder that holds it: ".." in share is the tree
         // itself, so share/drop/target comes out at target.
         t.link ("share/drop", "..", u.program);
     },
     "share/drop/target", Expect::followed},
    {"a link of a link, both the user's", false, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.link ("first", "second", u.program);
         t.link ("second", t.at ("target").getFullPathName(), u.program);
     },
     "first", Expect::followed},
    {"links that lead to each other", false, [] (const Tree& t, const Users& u)
     {
         t.link ("first", "second", u.program);
         t.link ("second", "first", u.program);
     },
     "first", Expect::tooManyLinks},
    {"a file on the way", false, [] (const Tree& t, const Users& u)
     {
         t.folder ("share", u.program, 0755);
         // The walk ends at OUT although more of the path follows, and the answer is a file in the
         // way, not something missing.
         t.file ("share/OUT");
     },
     "share/OUT/below", Expect::notAFolder},
    {"a link to a file", false, [] (const Tree& t, const Users& u)
     {
         t.file ("target.txt");
         t.link ("OUT", "target.txt", u.program);
     },
     "OUT", Expect::notAFolder},
    {"nothing at the name", false, [] (const Tree& t, const Users& u)
     { t.folder ("share", u.program, 0755); },
     "share/OUT", Expect::missing},
    {"a link to nothing", false, [] (const Tree& t, const Users& u)
     { t.link ("OUT", "gone", u.program); },
     "OUT", Expect::missing},
    {"root's link in a group-writable set-gid folder", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("share", u.program, 02775);
         t.link ("share/OUT", t.at ("target").getFullPathName(), 0);
     },
     "share/OUT", Expect::refused},
    {"root's link in a folder only root writes", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("system", 0, 0755);
         // Root's link may lead to a folder of the user, which another plain user's link may not,
         // as a case further down shows.
         t.link ("system/OUT", t.at ("target").getFullPathName(), 0);
     },
     "system/OUT", Expect::followed},
    {"the user's own link in the user's folder another user owns the group of and writes", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("share", u.program, 0755);
         ::chown (t.at ("share").getFullPathName().toRawUTF8(), u.program, u.member);
         ::chmod (t.at ("share").getFullPathName().toRawUTF8(), 0775);
         // folder() gave share the user's own group id; the two calls above replace it with the
         // member's and let the group write, so the member can write here without owning the
         // folder.
         t.link ("share/OUT", t.at ("target").getFullPathName(), u.program);
     },
     "share/OUT", Expect::refused},
    {"the user's own link in a folder another user owns", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("hers", u.member, 0755);
         // The mode lets only the owner write, but the owner is someone else, who could have moved
         // the user's link there.
         t.link ("hers/OUT", t.at ("target").getFullPathName(), u.program);
     },
     "hers/OUT", Expect::refused},
    {"the user's own link in the user's folder whose ACL lets a third user write", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("mine", u.program, 0755);
         t.link ("mine/OUT", t.at ("target").getFullPathName(), u.program);
         // The user owns both folder and link; only the ACL names the third user who may write.
         setAclWithWriters (t.at ("mine"), {u.third});
     },
     "mine/OUT", Expect::refused},
    {"another user's link to her folder, in a folder only she writes", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.member, 0755);
         t.folder ("hers", u.member, 0755);
         // The link, the folder holding it and the target are all hers, so she gives access to
         // nothing but her own. In the next case the target is the user's, and the link is
         // refused.
         t.link ("hers/OUT", "../target", u.member);
     },
     "hers/OUT", Expect::followed},
    {"another user's link to the user's folder, in a folder only she writes", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("hers", u.member, 0755);
         // If this were followed, she could point the program at a folder of the user that she
         // cannot enter herself, here one of mode 0700.
         t.link ("hers/OUT", t.at ("target").getFullPathName(), u.member);
     },
     "hers/OUT", Expect::refused},
    {"another user's link to her folder, in a group-writable set-gid folder", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.member, 0755);
         t.folder ("share", u.program, 02775);
         t.link ("share/OUT", t.at ("target").getFullPathName(), u.member);
     },
     "share/OUT", Expect::refused},
    {"another user's link in a folder whose ACL lets a third user write", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.member, 0755);
         t.folder ("hers", u.member, 0755);
         t.link ("hers/OUT", t.at ("target").getFullPathName(), u.member);
         setAclWithWriters (t.at ("hers"), {u.third});
     },
     "hers/OUT", Expect::refused},
    {"another user's link in a folder whose ACL lets only the user write besides her", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.member, 0755);
         t.folder ("hers", u.member, 0755);
         t.link ("hers/OUT", t.at ("target").getFullPathName(), u.member);
         // The one extra writer is the user the walk runs for, whose own write access is no reason
         // to refuse.
         setAclWithWriters (t.at ("hers"), {u.program});
     },
     "hers/OUT", Expect::followed},
    {"the user's link hard-linked into place", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         // The linkat below has no flags, so it gives the link itself a second name, not what it
         // leads to. The user's link is then expected to be refused, while root's, in the next
         // case, is followed.
         t.link ("OUT", t.at ("target").getFullPathName(), u.program);
         ::linkat (AT_FDCWD, t.at ("OUT").getFullPathName().toRawUTF8(), AT_FDCWD, t.at ("copy").getFullPathName().toRawUTF8(), 0);
     },
     "copy", Expect::refused},
    {"root's link hard-linked into place", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.link ("OUT", t.at ("target").getFullPathName(), 0);
         ::linkat (AT_FDCWD, t.at ("OUT").getFullPathName().toRawUTF8(), AT_FDCWD, t.at ("copy").getFullPathName().toRawUTF8(), 0);
     },
     "copy", Expect::followed},
    {"another user's link to her folder in a sticky folder anyone writes", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.member, 0755);
         t.folder ("tmp", 0, 01777);
         t.link ("tmp/OUT", t.at ("target").getFullPathName(), u.member);
     },
     "tmp/OUT", Expect::refused},
    {"the user's link in a sticky folder anyone writes", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.program, 0700);
         t.folder ("tmp", 0, 01777);
         // In a sticky folder a name can be renamed or removed only by its owner, the folder's
         // owner or root, so other users cannot exchange the user's link.
         t.link ("tmp/OUT", t.at ("target").getFullPathName(), u.program);
     },
     "tmp/OUT", Expect::followed},
    {"another user's link to her folder in the user's sticky folder only the user writes", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.member, 0755);
         t.folder ("mine", u.program, 01755);
         // The sticky bit alone decides between this case and the next: with the same owners and
         // the same link, mode 01755 is refused and 0755 is followed.
         t.link ("mine/OUT", t.at ("target").getFullPathName(), u.member);
     },
     "mine/OUT", Expect::refused},
    {"the same without the sticky bit", true, [] (const Tree& t, const Users& u)
     {
         t.folder ("target", u.member, 0755);
         t.folder ("mine", u.program, 0755);
         t.link ("mine/OUT", t.at ("target").getFullPathName(), u.member);
     },
     "mine/OUT", Expect::followed},
};

class FolderWalk : public ::testing::TestWithParam<WalkCase>
{
};

TEST_P (FolderWalk, FollowsOnlyLinksThatCannotHaveBeenPlanted)
{
    const auto& c = GetParam();
    Users users;

    if (c.needsOtherUsers)
    {
        if (const auto why = test_support::other_users::whyNot(); why.isNotEmpty())
            GTEST_SKIP() << why;

        const auto ids = test_support::other_users::unusedIds (3);
        ASSERT_EQ (ids.size(), 3u);
        users = {ids[0], ids[1], ids[2]};
    }

    Tree tree;
    c.make (tree, users);
    const auto walked = tree.at (c.walked);
    const auto answer = resolveAs (users.program, walked);

    switch (c.expect)
    {
        case Expect::followed:
            // Opening alone is not enough: the folder reached has to be the very one made as
            // target.
            EXPECT_TRUE (leadsTo (answer, tree.at ("target"))) << answer.message;
            break;
        case Expect::refused:
            EXPECT_FALSE (answer.opened);
            // A refusal is kept apart from a missing folder, so that a caller can tell a link not
            // followed from a name with nothing there.
            EXPECT_FALSE (answer.missing);
            // In the refused cases the link is the last part of the path walked, so the path in
            // the message is the whole one.
            EXPECT_TRUE (answer.message.startsWith (walked.getFullPathName() + " is a link ")) << answer.message;
            EXPECT_TRUE (answer.message.contains (": not followed")) << answer.message;
            break;
        case Expect::notAFolder:
            EXPECT_FALSE (answer.opened);
            EXPECT_FALSE (answer.missing);
            EXPECT_TRUE (answer.message.endsWith (" is a file, not a folder")) << answer.message;
            break;
        case Expect::tooManyLinks:
            EXPECT_FALSE (answer.opened);
            EXPECT_FALSE (answer.missing);
            EXPECT_TRUE (answer.message.containsIgnoreCase ("levels of symbolic links")) << answer.message;
            break;
        case Expect::missing:
            EXPECT_FALSE (answer.opened);
            // Holds for a link to nothing as well as for an empty name: what the link leads to is
            // missing.
            EXPECT_TRUE (answer.missing) << answer.message;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (Links, FolderWalk, ::testing::ValuesIn (walkCases));

TEST (FolderResolver, ARefusalNamesTheLinkItsOwnerAndTheFix)
{
    if (const auto why = test_support::other_users::whyNot(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto ids = test_support::other_users::unusedIds (2);
    ASSERT_EQ (ids.size(), 2u);
    const auto user = "user id " + juce::String ((int)ids[0]), member = "user id " + juce::String ((int)ids[1]);
    Tree tree;
    tree.folder ("target", ids[0], 0700);
    tree.folder ("share", ids[0], 02775);
    ::chown (tree.at ("share").getFullPathName().toRawUTF8(), ids[0], ids[1]);
    ::chmod (tree.at ("share").getFullPathName().toRawUTF8(), 02775);
    tree.folder ("hers", ids[1], 0755);
    tree.link ("share/OUT", tree.at ("target").getFullPathName(), ids[1]);
    tree.link ("share/MINE", tree.at ("target").getFullPathName(), ids[0]);
    tree.link ("hers/OUT", tree.at ("target").getFullPathName(), ids[1]);

    // Where others may write: whoever made it, the fix is the folder's real path.
    for (const auto* name : {"share/OUT", "share/MINE"})
    {
        // Nothing is made at below: the walk has to stop at the link, and the message names the
        // link, not the whole path asked for.
        const auto answer = resolveAs (ids[0], tree.at (name).getChildFile ("below"));
        EXPECT_EQ (answer.message, tree.at (name).getFullPathName() + " is a link in " + tree.at ("share").getFullPathName() + ", which members of group id " + juce::String ((int)ids[1]) + " may write: not followed, as any of them could have moved it there; give the folder's real path");
    }

    // Her link where only she writes, to a folder not hers: have the user make it.
    const auto answer = resolveAs (ids[0], tree.at ("hers/OUT"));
    EXPECT_EQ (answer.message, tree.at ("hers/OUT").getFullPathName() + " is a link of " + member + ": not followed; make it a folder, or have " + user + " make the link");
}

TEST (FolderResolver, AHeldFolderIsStillLedToOnlyWhileThePathLeadsToIt)
{
    Tree tree;
    tree.folder ("OUT", ::geteuid(), 0755);
    const auto out = tree.at ("OUT");
    // Opened in this process and not through resolveAs, since the descriptor has to stay open here
    // while the folder is renamed and replaced.
    const auto held = FolderResolver::open (out);
    ASSERT_GE (held.fd, 0) << held.result.getErrorMessage();

    EXPECT_TRUE (FolderResolver::stillLeadsTo (out, held.fd));

    // The user's own link to it leads there too.
    ASSERT_TRUE (out.moveFileTo (tree.at ("OUT.away")));
    // A rename keeps the inode, so the descriptor still means the folder now named OUT.away, and
    // the relative link brings the path back to it.
    tree.link ("OUT", "OUT.away", ::geteuid());
    EXPECT_TRUE (FolderResolver::stillLeadsTo (out, held.fd));

    // Made again: another folder.
    ASSERT_EQ (::unlink (out.getFullPathName().toRawUTF8()), 0);
    // The held folder still exists as OUT.away, so the new one cannot have its inode number, and
    // the same path is not enough.
    tree.folder ("OUT", ::geteuid(), 0755);
    EXPECT_FALSE (FolderResolver::stillLeadsTo (out, held.fd));

    // Gone.
    ASSERT_TRUE (out.deleteRecursively());
    // Only the folder at the path is gone; the held one lives on as OUT.away. A path that leads
    // nowhere answers false.
    EXPECT_FALSE (FolderResolver::stillLeadsTo (out, held.fd));
    ::close (held.fd);
}
} // namespace folder_resolver_test
