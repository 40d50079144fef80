#include "toolkit/state/MoveSettingsFileIfMissing.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class MoveSettingsFileIfMissingTest : public testing::Test
{
protected:
    MoveSettingsFileIfMissingTest()
    {
        char pattern[] = "/tmp/sonorell-relocate-XXXXXX";
        root = juce::File (juce::String (::mkdtemp (pattern)));
    }

    ~MoveSettingsFileIfMissingTest() override { root.deleteRecursively(); }

    juce::PropertiesFile::Options options (const juce::String& folder) const
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Sonorell";
        o.filenameSuffix = "settings";
        o.folderName = root.getChildFile (folder).getFullPathName(); // absolute: never under HOME
        return o;
    }

    juce::File root;
};
} // namespace

TEST_F (MoveSettingsFileIfMissingTest, MovesOnlyWhenTheNewFileIsMissing)
{
    struct Case
    {
        bool oldPresent;
        bool newPresent;
        const char* oldAfter; // expected contents afterwards, "" for no file
        const char* newAfter;
    };
    const Case cases[] = {
        {true, true, "old", "new"},
        {false, true, "", "new"},
        {true, false, "", "old"}, // the new folder does not exist yet
        {false, false, "", ""},
    };

    int index = 0;

    for (const auto& c : cases)
    {
        const auto oldOptions = options ("old" + juce::String (index));
        const auto newOptions = options ("new" + juce::String (index) + "/deeper");
        ++index;

        if (c.oldPresent)
        {
            ASSERT_TRUE (oldOptions.getDefaultFile().create().wasOk());
            ASSERT_TRUE (oldOptions.getDefaultFile().replaceWithText ("old"));
        }

        if (c.newPresent)
        {
            ASSERT_TRUE (newOptions.getDefaultFile().create().wasOk());
            ASSERT_TRUE (newOptions.getDefaultFile().replaceWithText ("new"));
        }

        quorix::moveSettingsFileIfMissing (oldOptions, newOptions);

        const auto contents = [] (const juce::File& f)
        { return f.existsAsFile() ? f.loadFileAsString() : juce::String(); };
        EXPECT_EQ (contents (oldOptions.getDefaultFile()), c.oldAfter) << index;
        EXPECT_EQ (contents (newOptions.getDefaultFile()), c.newAfter) << index;
        EXPECT_TRUE (newOptions.getDefaultFile().getFullPathName().startsWith (root.getFullPathName()));
    }
}
