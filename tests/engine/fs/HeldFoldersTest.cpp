// A name is removed only while it holds the file meant, a link only as a link, and a file
// taken back out of a folder never replaces what is at the name it goes back to.

#include "engine/fs/HeldFolders.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace held_folders_test
{
using fixtures::TempFolder;

std::optional<FileVersion> versionOf (const juce::File& file)
{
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
    bool atNameIsLink;      // a link to the file read, else the file itself
    bool anotherFileAtName; // a file other than the one read has the name
    HeldFolders::Links links;
    int expected; // removeIfStill's answer
};

void PrintTo (const RemoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoveIfStill : public ::testing::TestWithParam<RemoveCase>
{
};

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

    const auto version = versionOf (atName.exists() && !c.anotherFileAtName ? atName : read);
    ASSERT_TRUE (version.has_value());

    const auto folder = ::open (temp.getFolder().getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (folder, 0);
    const auto error = HeldFolders::removeIfStill (
        folder, "take.wav", [&version] (const FileVersion& now)
        { return now.device == version->device && now.inode == version->inode; },
        c.links);
    ::close (folder);

    EXPECT_EQ (error, c.expected);
    EXPECT_EQ (atName.exists() || isLink (atName), c.expected != 0) << "the name";

    EXPECT_TRUE (!c.atNameIsLink || read.loadFileAsString() == "the file read") << "the file a link leads to is never removed";
    EXPECT_TRUE (c.expected == 0 || isLink (atName) == (c.atNameIsLink && !c.anotherFileAtName)) << "what stays is what was at the name";

    // Nothing is left under a hidden name.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
               temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories));
}

INSTANTIATE_TEST_SUITE_P (
    HeldFolders, RemoveIfStill,
    ::testing::Values (RemoveCase{"TheFileRead", false, false, HeldFolders::Links::judgedThemselves, 0},
                       RemoveCase{"AnotherFile", false, true, HeldFolders::Links::judgedByTheirFile, ESTALE},
                       RemoveCase{"ALinkToTheFileReadJudgedByItsFile", true, false, HeldFolders::Links::judgedByTheirFile, 0},
                       RemoveCase{"ALinkToTheFileReadJudgedItself", true, false, HeldFolders::Links::judgedThemselves, ESTALE}),
    [] (const ::testing::TestParamInfo<RemoveCase>& param)
    { return std::string (param.param.name); });

TEST (HeldFoldersTakeBack, NeverReplacesAFileAtTheNameItGoesBackTo)
{
    TempFolder temp;
    const auto folder = temp.file ("out");
    ASSERT_TRUE (folder.createDirectory());
    const auto placed = folder.getChildFile ("take.wav");
    const auto returnTo = temp.file ("pass.wav");
    ASSERT_TRUE (placed.replaceWithText ("placed"));
    ASSERT_TRUE (returnTo.replaceWithText ("taken meanwhile"));

    HeldFolders held;
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    ASSERT_GE (held.hold (folder, fd), 0);
    ::close (fd);
    ASSERT_TRUE (held.recordPlaced (placed));

    EXPECT_FALSE (held.takeBack (placed, returnTo).wasOk());
    EXPECT_EQ (returnTo.loadFileAsString(), "taken meanwhile");

    // Out of the name, kept aside: the placed file is never lost.
    EXPECT_FALSE (placed.exists());
    const auto left = folder.findChildFiles (juce::File::findFiles, false, ".take.wav.taken-back-*");
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (left[0].loadFileAsString(), "placed");
}
} // namespace held_folders_test
