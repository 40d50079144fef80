// The records the program keeps in the user's state folder (XDG_STATE_HOME) go to a folder of
// this test process, removed at its end: the tests never write into the home of whoever runs
// them, and no record of one run is read by another. A test that needs its own sets the
// variable itself.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>

#include <sys/stat.h>

namespace
{
class PrivateStateFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sonorell-test-state-", "", false);
        ASSERT_TRUE (folder.createDirectory());
        // The program uses a state folder only where no one else may write it.
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
        ::setenv ("XDG_STATE_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { folder.deleteRecursively(); }

private:
    juce::File folder;
};

[[maybe_unused]] auto* const privateStateFolder = ::testing::AddGlobalTestEnvironment (new PrivateStateFolder());
} // namespace
