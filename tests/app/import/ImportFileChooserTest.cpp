#include "app/import/ImportFileChooser.h"
#include "app/import/support/ImportFixtures.h"

#include <gtest/gtest.h>

using namespace sonorell;

namespace
{
class ImportFileChooserRules : public ::testing::Test
{
protected:
    ImportFileChooserRules()
    {
        remembered.createDirectory();
        desktop.createDirectory();
        home.createDirectory();
        import_test::writeWav (folder.getChildFile ("music/a.wav"));
        import_test::writeWav (folder.getChildFile ("music/sub/b.wav"));
    }

    import_test::TemporaryFolder temp;
    juce::File folder = temp.folder;
    juce::File remembered = folder.getChildFile ("remembered");
    juce::File desktop = folder.getChildFile ("Desktop");
    juce::File home = folder.getChildFile ("home");
};

TEST_F (ImportFileChooserRules, StartFolderIsTheRememberedOneElseTheDesktopElseHome)
{
    const juce::File missingDesktop = folder.getChildFile ("NoDesktop");
    struct Case
    {
        juce::String rememberedPath;
        juce::File desktopFolder;
        juce::File expected;
    };
    const Case cases[] = {
        {remembered.getFullPathName(), desktop, remembered},
        {folder.getChildFile ("music/a.wav").getFullPathName(), desktop, folder.getChildFile ("music/a.wav")},
        {folder.getChildFile ("deleted").getFullPathName(), desktop, desktop},
        {"", desktop, desktop},
        {"relative/path", desktop, desktop},
        {folder.getChildFile ("deleted").getFullPathName(), missingDesktop, home},
    };

    for (auto& c : cases)
        EXPECT_EQ (ImportFileChooser::getStartFolder (c.rememberedPath, c.desktopFolder, home), c.expected)
            << c.rememberedPath;
}

TEST_F (ImportFileChooserRules, TheRememberedFolderIsThatOfTheLastExpandedPath)
{
    struct Case
    {
        juce::StringArray expanded;
        juce::String expected;
    };
    const auto music = folder.getChildFile ("music");
    const Case cases[] = {
        {{music.getChildFile ("a.wav").getFullPathName(), music.getChildFile ("sub/b.wav").getFullPathName()},
         music.getChildFile ("sub").getFullPathName()},
        {{music.getChildFile ("a.wav").getFullPathName()}, music.getFullPathName()},
        {{music.getFullPathName()}, music.getFullPathName()},
        {{}, ""},
    };

    for (auto& c : cases)
        EXPECT_EQ (ImportFileChooser::getFolderToRemember (c.expanded), c.expected) << c.expanded.joinIntoString (",");
}

TEST_F (ImportFileChooserRules, TheSettingsPropertyChoosesTheStartFolder)
{
    juce::PropertySet settings;
    settings.setValue (ImportFileChooser::lastRootPathKey, remembered.getFullPathName());
    EXPECT_EQ (ImportFileChooser::getStartFolder (&settings), remembered);
    EXPECT_TRUE (ImportFileChooser::getStartFolder (nullptr).isDirectory());
}
} // namespace
