// Results in a shared output folder (set-gid, with a default ACL) are alike: a normalised
// output, a copy of a compliant input and the reports all get the folder's group and ACL,
// as every file made there does, though the pass file was made in the temporary folder.

#include "core/support/CoreFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace CoreFixtures;

namespace core_shared_folder_test
{
/** A group the process may give its files other than its own: a supplementary group, or
    for root any other. -1 when there is none. */
gid_t anotherGroup()
{
    if (::geteuid() == 0)
        return ::getegid() == 65534 ? 100 : 65534;

    std::vector<gid_t> groups ((size_t)juce::jmax (0, ::getgroups (0, nullptr)));

    if (::getgroups ((int)groups.size(), groups.data()) < 0)
        return (gid_t)-1;

    for (const auto g : groups)
        if (g != ::getegid())
            return g;

    return (gid_t)-1;
}

/** The default ACL "user::rwx, user:<uid>:rwx, group::r-x, mask::rwx, other::r-x" in the
    kernel's xattr form (version 2, then tag, permissions and id per entry). */
std::vector<std::uint8_t> defaultAcl (uid_t namedUser)
{
    std::vector<std::uint8_t> bytes;
    const auto put16 = [&bytes] (std::uint16_t v)
    { bytes.push_back ((std::uint8_t)v); bytes.push_back ((std::uint8_t)(v >> 8)); };
    const auto put32 = [&put16] (std::uint32_t v)
    { put16 ((std::uint16_t)v); put16 ((std::uint16_t)(v >> 16)); };
    const auto entry = [&] (std::uint16_t tag, std::uint16_t permissions, std::uint32_t id)
    { put16 (tag); put16 (permissions); put32 (id); };
    constexpr std::uint32_t noId = 0xffffffff;

    put32 (2);
    entry (0x01, 7, noId);      // owner
    entry (0x02, 7, namedUser); // a named user
    entry (0x04, 5, noId);      // owning group
    entry (0x10, 7, noId);      // mask
    entry (0x20, 5, noId);      // others
    return bytes;
}

juce::MemoryBlock accessAclOf (const juce::File& file)
{
    char buffer[1024];
    const auto size = ::getxattr (file.getFullPathName().toRawUTF8(), "system.posix_acl_access", buffer, sizeof (buffer));
    return size > 0 ? juce::MemoryBlock (buffer, (size_t)size) : juce::MemoryBlock();
}

gid_t groupOf (const juce::File& file)
{
    struct stat status;
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_gid : (gid_t)-1;
}

class CoreSharedFolder : public CoreTestBase
{
};

TEST_F (CoreSharedFolder, OutputsCopiesAndReportsGetTheFoldersGroupAndAcl)
{
    const auto group = anotherGroup();

    if (group == (gid_t)-1)
        GTEST_SKIP() << "this user belongs to no second group to give the folder";

    const auto shared = file ("out");
    const auto path = shared.getFullPathName().toRawUTF8();
    ASSERT_EQ (::chown (path, (uid_t)-1, group), 0);
    ASSERT_EQ (::chmod (path, 02775), 0);
    const auto acl = defaultAcl (65534);

    if (::setxattr (path, "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror (errno);

    // A file made there is the measure.
    const auto made = shared.getChildFile ("made-here.txt");
    ASSERT_TRUE (made.replaceWithText ("x"));
    const auto expectedAcl = accessAclOf (made);
    ASSERT_EQ (groupOf (made), group);
    ASSERT_GT (expectedAcl.getSize(), 0u);

    auto& started = makeCore();
    ASSERT_TRUE (started.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    started.getReportManager().setCreateReportPerFile (true);
    ASSERT_TRUE (writeTone (file ("loud.wav"), 2.0, -10.0f)); // normalised: its pass file renamed
    ASSERT_TRUE (writeTone (file ("fine.wav"), 2.0, -23.0f)); // complies: copied
    import (file ("loud.wav"));
    import (file ("fine.wav"));
    ASSERT_TRUE (runBatch (true));

    const juce::StringArray results{"loud_Compliant.wav", "loud_Compliant.txt", "fine_Compliant.wav", "fine_Compliant.txt"};

    for (const auto& name : results)
    {
        const auto result = shared.getChildFile (name);
        ASSERT_TRUE (result.existsAsFile()) << name;
        EXPECT_EQ (groupOf (result), group) << name;
        EXPECT_TRUE (accessAclOf (result) == expectedAcl) << name << " has not the ACL a file made there gets";
    }
}
} // namespace core_shared_folder_test
