// A file taken back out of a folder never replaces what is at the name it goes back to.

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
