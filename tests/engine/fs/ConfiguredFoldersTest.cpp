// A configured folder opened during a batch run is held for the run: while it runs, its path is
// compared with the folder held, so a folder renamed away is not replaced by whatever another
// user puts at its name; once the run ends, or the folder is chosen again, nothing of the old
// folder stays open and its path is opened anew.

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FolderHandles.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace configured_folders_test
{
using fixtures::TempFolder;

/** Whether a descriptor of this process is open on folder. */
bool processHoldsDescriptorOf (const juce::File& folder)
{
    const std::unique_ptr<DIR, int (*) (DIR*)> listing (::opendir ("/proc/self/fd"), &::closedir);
    bool held = false;

    if (listing == nullptr)
    {
        ADD_FAILURE() << "/proc/self/fd cannot be listed";
        return false;
    }

    for (auto* entry = ::readdir (listing.get()); entry != nullptr; entry = ::readdir (listing.get()))
    {
        char target[4096];
        const auto path = "/proc/self/fd/" + std::string (entry->d_name);
        const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
        held = held || (length > 0 && juce::String::fromUTF8 (target, (int)length) == folder.getFullPathName());
    }

    return held;
}

struct RunEndCase
{
    const char* name;
    std::function<void (const juce::File& folder)> letGo;
};

void PrintTo (const RunEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfiguredFolderHeldForARun : public ::testing::TestWithParam<RunEndCase>
{
};

TEST_P (ConfiguredFolderHeldForARun, IsComparedWithItsPathUntilLetGoAndThenLeavesNothingOpen)
{
    TempFolder temp;
    const auto output = temp.file ("output");
    const auto renamed = temp.file ("renamed");
    ASSERT_TRUE (output.createDirectory());
    ConfiguredFolders::choose (output, "output folder");

    ConfiguredFolders::beginRun();
    ASSERT_TRUE (ConfiguredFolders::hold (output).wasOk());

    // Held for the run in the one register, but reached through ConfiguredFolders only: inputs
    // and statuses in it are looked up by path as before.
    EXPECT_TRUE (FolderHandles::heldForRun (output).isOpen());
    EXPECT_EQ (FolderHandles::of (output), nullptr);
    EXPECT_EQ (FolderHandles::holding (output.getChildFile ("take.wav")), nullptr);

    // Renamed away, and another folder put at its name: not the folder of this run.
    ASSERT_TRUE (output.moveFileTo (renamed));
    ASSERT_TRUE (output.createDirectory());
    auto result = juce::Result::ok();
    EXPECT_FALSE (ConfiguredFolders::open (output.getChildFile ("Compliant"), result).isOpen());
    EXPECT_EQ (result.getErrorMessage(), ConfiguredFolders::missingText ("output folder", output));
    EXPECT_FALSE (output.getChildFile ("Compliant").exists()) << "nothing is made in the folder put there";
    EXPECT_TRUE (processHoldsDescriptorOf (renamed));

    GetParam().letGo (output);

    EXPECT_FALSE (processHoldsDescriptorOf (renamed)) << "the folder held for the run is let go";
    const auto reached = ConfiguredFolders::open (output.getChildFile ("Compliant"), result);
    EXPECT_TRUE (reached.isOpen()) << result.getErrorMessage();
    EXPECT_TRUE (output.getChildFile ("Compliant").isDirectory()) << "its path is opened anew";
    EXPECT_FALSE (renamed.getChildFile ("Compliant").exists());

    ConfiguredFolders::endRun();
    EXPECT_FALSE (FolderHandles::heldForRun (output).isOpen());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ConfiguredFolderHeldForARun,
    ::testing::Values (RunEndCase{"RunEnds", [] (const juce::File&)
                                  { ConfiguredFolders::endRun(); }},
                       RunEndCase{"ChosenAgainDuringTheRun", [] (const juce::File& folder)
                                  { ConfiguredFolders::choose (folder, "output folder"); }}),
    [] (const ::testing::TestParamInfo<RunEndCase>& param)
    { return std::string (param.param.name); });
} // namespace configured_folders_test
