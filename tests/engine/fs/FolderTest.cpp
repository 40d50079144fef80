// A held folder reaches what is below it through its descriptor: what stands at a name it uses
// (a link, a file, a folder renamed away) is never followed, opened for writing or replaced.

#include "engine/fs/Folder.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace folder_test
{
using fixtures::TempFolder;

Folder resolved (const juce::File& path)
{
    auto result = juce::Result::ok();
    auto folder = Folder::resolve (path, result);
    EXPECT_TRUE (folder.isOpen()) << result.getErrorMessage();
    return folder;
}

struct EnterCase
{
    const char* name;
    const char* atName; // "nothing", "folder", "file", "link" (to a folder)
    bool makeMissing;
    const char* failure; // the end of the message; empty when entered
};

void PrintTo (const EnterCase& c, std::ostream* os)
{
    *os << c.name;
}

class FolderEnter : public ::testing::TestWithParam<EnterCase>
{
};

TEST_P (FolderEnter, EntersOrMakesOnlyAFolderAndNeverFollowsALinkAtTheName)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto elsewhere = temp.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto top = temp.file ("top");
    ASSERT_TRUE (top.createDirectory());
    const auto below = top.getChildFile ("below");
    const juce::String atName (c.atName);

    if (atName == "folder")
    {
        ASSERT_TRUE (below.createDirectory());
    }
    else if (atName == "file")
    {
        ASSERT_TRUE (below.replaceWithText ("x"));
    }
    else if (atName == "link")
    {
        ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), below.getFullPathName().toRawUTF8()), 0);
    }

    const auto folder = resolved (top);
    auto result = juce::Result::ok();
    const auto entered = folder.enter ("below", result, c.makeMissing);

    if (juce::String (c.failure).isEmpty())
    {
        ASSERT_TRUE (entered.isOpen()) << result.getErrorMessage();
        EXPECT_EQ (entered.path(), below);
        EXPECT_TRUE (entered.stillAt (below));
        EXPECT_TRUE (below.isDirectory() && !below.isSymbolicLink());
    }
    else
    {
        EXPECT_FALSE (entered.isOpen());
        EXPECT_TRUE (result.getErrorMessage().endsWith (c.failure)) << result.getErrorMessage();
        EXPECT_EQ (atName == "nothing", !below.exists() && !below.isSymbolicLink()) << "nothing is made";
    }
}

INSTANTIATE_TEST_SUITE_P (Names, FolderEnter,
                          ::testing::Values (EnterCase{"a folder is entered", "folder", false, ""},
                                             EnterCase{"a missing folder is made", "nothing", true, ""},
                                             EnterCase{"a missing folder is not made when told", "nothing", false, "No such file or directory"},
                                             EnterCase{"a link to a folder is refused", "link", true, "below is a link, not a folder"},
                                             EnterCase{"a file is refused", "file", true, "below is a file, not a folder"}));

TEST (Folder, NewFilesAndRenamesNeverTakeANameSomethingHasAndStillAtTellsARenamedFolder)
{
    TempFolder temp;
    const auto top = temp.file ("top");
    ASSERT_TRUE (top.createDirectory());
    const auto planted = top.getChildFile ("planted.wav");
    ASSERT_TRUE (planted.replaceWithText ("theirs"));
    ASSERT_EQ (::symlink ("/nowhere", top.getChildFile ("dangling.wav").getFullPathName().toRawUTF8()), 0);
    const auto folder = resolved (top);

    for (const auto* taken : {"planted.wav", "dangling.wav"})
    {
        errno = 0;
        EXPECT_FALSE (folder.createNew (taken).isOpen()) << taken;
        EXPECT_EQ (errno, EEXIST) << taken;
    }

    auto made = folder.createNew ("ours.wav");
    ASSERT_TRUE (made.isOpen());
    ASSERT_EQ (::write (made.get(), "ours", 4), 4);
    EXPECT_EQ (made.close(), 0);

    EXPECT_EQ (folder.moveKeepingTarget ("ours.wav", folder, "planted.wav"), EEXIST);
    EXPECT_EQ (planted.loadFileAsString(), "theirs");
    EXPECT_EQ (folder.moveKeepingTarget ("ours.wav", folder, "placed.wav"), 0);
    EXPECT_EQ (top.getChildFile ("placed.wav").loadFileAsString(), "ours");
    EXPECT_EQ (folder.sync(), 0);

    struct stat status;
    EXPECT_TRUE (folder.statusOf ("dangling.wav", status) && S_ISLNK (status.st_mode));
    EXPECT_FALSE (folder.statusOf ("dangling.wav", status, true));

    // Renamed away and another folder put at the path: the hold still reaches the first.
    const auto moved = temp.file ("moved");
    ASSERT_TRUE (top.moveFileTo (moved));
    ASSERT_TRUE (top.createDirectory());
    EXPECT_FALSE (folder.stillAt (top));
    EXPECT_TRUE (folder.stillAt (moved));
    EXPECT_FALSE (folder.isSameAs (resolved (top)));
    EXPECT_TRUE (folder.isSameAs (folder.duplicate()));
    EXPECT_TRUE (folder.statusOf ("placed.wav", status));
}
} // namespace folder_test
