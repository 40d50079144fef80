// The records the program keeps in the user's state folder (XDG_STATE_HOME) go to a folder of
// this test process, removed at its end: the tests never write into the home of whoever runs
// them, and no record of one run is read by another. A test that needs its own sets the
// variable itself.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace
{
class PrivateStateFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // mkdtemp: test programs start by the dozen at once, and a name merely looked up as
        // free could be made, or removed again, by another of them meanwhile. Its folder is
        // 0700: the program uses a state folder only where no one else may write it.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorell-test-state-XXXXXX").getFullPathName().toStdString();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr) << std::strerror (errno);
        folder = juce::File (pattern);
        ::setenv ("XDG_STATE_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { folder.deleteRecursively(); }

private:
    juce::File folder;
};

[[maybe_unused]] auto* const privateStateFolder = ::testing::AddGlobalTestEnvironment (new PrivateStateFolder());
} // namespace
