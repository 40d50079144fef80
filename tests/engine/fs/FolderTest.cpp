// A held folder reaches what is below it through its descriptor: what stands at a name it uses
// (a link, a file, a folder renamed away) is never followed, opened for writing or replaced,
// and a name is removed only while it holds the file meant, a link only as a link.

#include "engine/fs/Folder.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace folder_test
{
using fixtures::TempFolder;

// A failure is recorded but does not end the test, as EXPECT_TRUE goes on and the closed Folder is
// returned; a caller that cannot work with one has to check it.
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

using FolderEnter = ::testing::TestWithParam<EnterCase>;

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
        // elsewhere is a real folder, so entering through the link would succeed; only a refusal
        // to follow it gives the expected failure.
        ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), below.getFullPathName().toRawUTF8()), 0);
    }

    const auto folder = resolved (top);
    auto result = juce::Result::ok();
    // makeMissing is true in the link and file cases too, which shows that making a folder does
    // not replace what has the name.
    const auto entered = folder.enter ("below", result, c.makeMissing);

    if (juce::String (c.failure).isEmpty())
    {
        ASSERT_TRUE (entered.isOpen()) << result.getErrorMessage();
        EXPECT_EQ (entered.path(), below);
        EXPECT_TRUE (entered.stillAt (below));
        // isDirectory follows links, so the second check is needed to tell a real folder from a
        // link to one.
        EXPECT_TRUE (below.isDirectory() && !below.isSymbolicLink());
    }
    else
    {
        EXPECT_FALSE (entered.isOpen());
        EXPECT_TRUE (result.getErrorMessage().endsWith (c.failure)) << result.getErrorMessage();
        EXPECT_EQ (atName == "nothing", !below.exists() && !below.isSymbolicLink()) << "nothing is made";
    }
}

// gtest allows no spaces in these names, so only letters are kept: "a file is refused" runs as
// "afileisrefused". The names have to stay different after that.
INSTANTIATE_TEST_SUITE_P (Names, FolderEnter,
                          ::testing::Values (EnterCase{"a folder is entered", "folder", false, ""},
                                             EnterCase{"a missing folder is made", "nothing", true, ""},
                                             EnterCase{"a missing folder is not made when told", "nothing", false, "No such file or directory"},
                                             EnterCase{"a link to a folder is refused", "link", true, "below is a link, not a folder"},
                                             EnterCase{"a file is refused", "file", true, "below is a file, not a folder"}),
                          [] (const ::testing::TestParamInfo<EnterCase>& c)
                          { return juce::String (c.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString(); });

TEST (Folder, NewFilesAndRenamesNeverTakeANameSomethingHasAndStillAtTellsARenamedFolder)
{
    TempFolder temp;
    const auto top = temp.file ("top");
    ASSERT_TRUE (top.createDirectory());
    const auto planted = top.getChildFile ("planted.wav");
    ASSERT_TRUE (planted.replaceWithText ("theirs"));
    // A link to nothing still takes its name. An open that created files through links would try
    // to make /nowhere instead of failing with EEXIST.
    ASSERT_EQ (::symlink ("/nowhere", top.getChildFile ("dangling.wav").getFullPathName().toRawUTF8()), 0);
    const auto folder = resolved (top);

    for (const auto* taken : {"planted.wav", "dangling.wav"})
    {
        // Cleared for each name, so that an EEXIST left by the round before cannot pass for this
        // one's.
        errno = 0;
        EXPECT_FALSE (folder.createNew (taken).isOpen()) << taken;
        EXPECT_EQ (errno, EEXIST) << taken;
    }

    auto made = folder.createNew ("ours.wav");
    ASSERT_TRUE (made.isOpen());
    ASSERT_EQ (::write (made.get(), "ours", 4), 4);
    EXPECT_EQ (made.close(), 0);

    // The answer is the error number itself, with 0 for success. The refused rename leaves
    // ours.wav in place, which the next rename needs.
    EXPECT_EQ (folder.moveKeepingTarget ("ours.wav", folder, "planted.wav"), EEXIST);
    EXPECT_EQ (planted.loadFileAsString(), "theirs");
    EXPECT_EQ (folder.moveKeepingTarget ("ours.wav", folder, "placed.wav"), 0);
    EXPECT_EQ (top.getChildFile ("placed.wav").loadFileAsString(), "ours");
    EXPECT_EQ (folder.sync(), 0);

    struct stat status;
    // Without the third argument the link itself is described; with true it is followed, and a
    // dangling link then has no status.
    EXPECT_TRUE (folder.statusOf ("dangling.wav", status) && S_ISLNK (status.st_mode));
    EXPECT_FALSE (folder.statusOf ("dangling.wav", status, true));

    // Renamed away and another folder put at the path: the hold still reaches the first.
    const auto moved = temp.file ("moved");
    ASSERT_TRUE (top.moveFileTo (moved));
    ASSERT_TRUE (top.createDirectory());
    // The descriptor goes with the folder when it is renamed, so stillAt says no for the old path,
    // although a folder stands there, and yes for the new one.
    EXPECT_FALSE (folder.stillAt (top));
    EXPECT_TRUE (folder.stillAt (moved));
    EXPECT_FALSE (folder.isSameAs (resolved (top)));
    EXPECT_TRUE (folder.isSameAs (folder.duplicate()));
    EXPECT_TRUE (folder.statusOf ("placed.wav", status));
}

std::optional<FileVersion> versionOf (const juce::File& file)
{
    // stat follows links, so for a link this is the version of the file it leads to, with the same
    // device and inode as by the file's own name.
    struct stat status;

    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return std::nullopt;

    return FileVersion::of (status);
}

bool isLink (const juce::File& file)
{
    struct stat status;
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISLNK (status.st_mode);
}

struct RemoveCase
{
    const char* name;
    // Has no effect when anotherFileAtName is set, which the test checks first.
    bool atNameIsLink;      // a link to the file read, else the file itself
    bool anotherFileAtName; // a file other than the one read has the name
    Folder::Links links;
    int expected; // removeIfStill's answer
};

void PrintTo (const RemoveCase& c, std::ostream* os)
{
    *os << c.name;
}

using RemoveIfStill = ::testing::TestWithParam<RemoveCase>;

TEST_P (RemoveIfStill, RemovesOnlyTheNameThatHoldsTheFileReadAndNeverWhatALinkLeadsTo)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto read = temp.file ("read.wav");
    const auto atName = temp.file ("take.wav");
    ASSERT_TRUE (read.replaceWithText ("the file read"));

    if (c.anotherFileAtName)
        ASSERT_TRUE (atName.replaceWithText ("another file"));
    else if (c.atNameIsLink)
        ASSERT_EQ (::symlink (read.getFullPathName().toRawUTF8(), atName.getFullPathName().toRawUTF8()), 0);
    else
        ASSERT_TRUE (read.moveFileTo (atName));

    // After the plain move read.wav is gone, so the file is reached through take.wav; with another
    // file at that name it has to be read.wav. For a link either name would do.
    const auto version = versionOf (atName.exists() && !c.anotherFileAtName ? atName : read);
    ASSERT_TRUE (version.has_value());

    const auto folder = resolved (temp.getFolder());
    ASSERT_TRUE (folder.isOpen());
    // The predicate judges what stands at the name now. For a link judged by its file that is the
    // file read, which matches; for a link judged itself it is the link's own inode, which does
    // not, hence ESTALE.
    const auto error = folder.removeIfStill (
        "take.wav", [&version] (const FileVersion& now)
        { return now.device == version->device && now.inode == version->inode; },
        c.links);

    EXPECT_EQ (error, c.expected);
    EXPECT_EQ (atName.exists() || isLink (atName), c.expected != 0) << "the name";

    // Looks at read.wav only if a link was to be made, since the plain move takes that name away.
    EXPECT_TRUE (!c.atNameIsLink || read.loadFileAsString() == "the file read") << "the file a link leads to is never removed";
    EXPECT_TRUE (c.expected == 0 || isLink (atName) == (c.atNameIsLink && !c.anotherFileAtName)) << "what stays is what was at the name";

    // Nothing is left under a hidden name.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
               temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories));
}

INSTANTIATE_TEST_SUITE_P (
    Folder, RemoveIfStill,
    ::testing::Values (RemoveCase{"TheFileRead", false, false, Folder::Links::judgedThemselves, 0},
                       RemoveCase{"AnotherFile", false, true, Folder::Links::judgedByTheirFile, ESTALE},
                       RemoveCase{"ALinkToTheFileReadJudgedByItsFile", true, false, Folder::Links::judgedByTheirFile, 0},
                       RemoveCase{"ALinkToTheFileReadJudgedItself", true, false, Folder::Links::judgedThemselves, ESTALE}),
    [] (const ::testing::TestParamInfo<RemoveCase>& param)
    { return std::string (param.param.name); });
} // namespace folder_test
