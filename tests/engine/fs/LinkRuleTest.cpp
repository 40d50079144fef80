// Who may write a folder, as the rule for links reads its POSIX ACL: a named user or group the
// mask lets write counts as others, the mask's missing write takes it back, others' write
// counts whatever the mask, and an ACL that cannot be read counts as letting others write.
// The links and owners themselves are shown by the folder walk's table.

#include "engine/fs/LinkRule.h"
#include "engine/fs/Fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace link_rule_test
{
constexpr uid_t stranger = 4242; // no account needed: ACL entries name ids

struct AclCase
{
    const char* name;
    const char* acl; // acl_from_text's form; null: the ACL could not be read
    std::vector<uid_t> allowed;
    std::optional<bool> othersMayWrite;
};

void PrintTo (const AclCase& c, std::ostream* os)
{
    *os << c.name;
}

const AclCase aclCases[] = {
    {"no entries beyond the mode bits", "u::rwx,g::rwx,o::r-x", {}, std::nullopt},
    {"a named user with write", "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", {}, true},
    {"a named user with write, allowed", "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", {stranger}, false},
    {"a named user with write, the mask without", "u::rwx,u:4242:rwx,g::r-x,m::r-x,o::r-x", {}, false},
    {"a named group with write", "u::rwx,g::r-x,g:4243:rwx,m::rwx,o::r-x", {stranger}, true},
    {"the owning group's write, the mask without", "u::rwx,g::rwx,u:4242:r-x,m::r-x,o::r-x", {}, false},
    {"others with write, the mask without", "u::rwx,g::r-x,u:4242:r-x,m::r-x,o::rwx", {}, true},
    {"named entries that only read", "u::rwx,u:4242:r-x,g::r-x,g:4243:r-x,m::rwx,o::r-x", {}, false},
    {"an ACL that cannot be read", nullptr, {0}, true},
};

class AclRead : public ::testing::TestWithParam<AclCase>
{
};

TEST_P (AclRead, CountsWhoElseMayWrite)
{
    const auto& c = GetParam();
    const acl_t acl = c.acl != nullptr ? ::acl_from_text (c.acl) : nullptr;
    ASSERT_TRUE (c.acl == nullptr || acl != nullptr) << c.acl;

    EXPECT_EQ (LinkRule::aclLetsOthersWrite (acl, c.allowed), c.othersMayWrite);

    if (acl != nullptr)
        ::acl_free (acl);
}

INSTANTIATE_TEST_SUITE_P (Entries, AclRead, ::testing::ValuesIn (aclCases));

/** A folder of the test's own, removed after. */
struct Scratch
{
    Scratch()
    {
        char pattern[] = "/tmp/sonorell-link-rule-XXXXXX";
        root = juce::File (juce::String (::mkdtemp (pattern)));
        ::chmod (pattern, 0755);
    }

    ~Scratch() { root.deleteRecursively(); }

    juce::File root;
};

/** Sets the access ACL of path; false (with the reason) where its file system has none. */
bool setAcl (const juce::File& path, const char* text, std::string& why)
{
    const acl_t acl = ::acl_from_text (text);
    const bool set = acl != nullptr && ::acl_set_file (path.getFullPathName().toRawUTF8(), ACL_TYPE_ACCESS, acl) == 0;
    why = set ? std::string() : std::string ("ACLs cannot be set here: ") + std::strerror (errno);

    if (acl != nullptr)
        ::acl_free (acl);

    return set;
}

TEST (LinkRule, TheUsersOwnLinkIsFollowedOnlyWhereTheFoldersAclLetsNoOneElseWrite)
{
    struct Case
    {
        const char* acl;
        LinkRule::Judgement judgement;
    } const cases[] = {
        {"u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", LinkRule::Judgement::refused},
        {"u::rwx,u:4242:rwx,g::r-x,m::r-x,o::r-x", LinkRule::Judgement::followed},
        {"u::rwx,g::r-x,o::r-x", LinkRule::Judgement::followed},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.acl);
        const Scratch scratch;
        const auto folder = scratch.root.getChildFile ("mine");
        ASSERT_EQ (::mkdir (folder.getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_EQ (::symlink (scratch.root.getFullPathName().toRawUTF8(), folder.getChildFile ("OUT").getFullPathName().toRawUTF8()), 0);
        std::string why;

        if (!setAcl (folder, c.acl, why))
            GTEST_SKIP() << why;

        const Fd held (::open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE (held.isOpen());
        struct stat link;
        ASSERT_EQ (::fstatat (held.get(), "OUT", &link, AT_SYMLINK_NOFOLLOW), 0);

        EXPECT_EQ (LinkRule::judge (held.get(), link), c.judgement);
    }
}

TEST (LinkRule, AFileIsWrittenByOthersWhereItsAclLetsThem)
{
    struct Case
    {
        const char* acl;
        bool othersMayWrite;
    } const cases[] = {
        {"u::rw-,g::r--,o::r--", false},
        {"u::rw-,u:4242:rw-,g::r--,m::r--,o::r--", false},
        {"u::rw-,u:4242:rw-,g::r--,m::rw-,o::r--", true},
        {"u::rw-,g::r--,o::rw-", true},
    };

    const Scratch scratch;
    const auto file = scratch.root.getChildFile ("record");
    ASSERT_TRUE (file.replaceWithText ("kept"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.acl);
        std::string why;

        if (!setAcl (file, c.acl, why))
            GTEST_SKIP() << why;

        const Fd fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE (fd.isOpen());
        struct stat status;
        ASSERT_EQ (::fstat (fd.get(), &status), 0);

        EXPECT_EQ (LinkRule::othersThanItsOwnerMayWrite (fd.get(), status), c.othersMayWrite);
    }
}
} // namespace link_rule_test
