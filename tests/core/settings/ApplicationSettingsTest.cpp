#include "core/settings/ApplicationSettings.h"

#include "engine/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
juce::File currentFile (const juce::File& base) { return base.getChildFile ("quorix/Sonorell/Sonorell.settings"); }
juce::File legacyFile (const juce::File& base) { return base.getChildFile ("Sonorell/Sonorell.settings"); }

void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}
} // namespace

TEST (ApplicationSettings, FileLiesUnderTheXdgConfigFolder)
{
    {
        TemporaryHome home (TemporaryHome::ConfigHome::set);
        EXPECT_EQ (ApplicationSettings::createPropertiesOptions().getDefaultFile(), currentFile (home.config()));
    }
    {
        TemporaryHome home (TemporaryHome::ConfigHome::unset);
        EXPECT_EQ (ApplicationSettings::createPropertiesOptions().getDefaultFile(), currentFile (home.home().getChildFile (".config")));

        // A relative XDG_CONFIG_HOME is invalid and ignored.
        ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
        EXPECT_EQ (ApplicationSettings::getSettingsBaseFolder(), home.home().getChildFile (".config"));
    }

    const auto options = ApplicationSettings::createPropertiesOptions();
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsCompressedBinary);
    EXPECT_TRUE (options.ignoreCaseOfKeyNames);
    EXPECT_EQ (options.millisecondsBeforeSaving, 0);
}

TEST (ApplicationSettings, MigratesFromTheOlderFolder)
{
    struct Case
    {
        const char* what;
        bool legacyExists;
        bool currentExists;
        bool otherFileInLegacyFolder;
        const char* expectedCurrent; // content afterwards, "" for none
        bool legacyFileRemains;
        bool legacyFolderRemains;
    };

    const Case cases[] = {
        {"moved on first start", true, false, false, "old", false, false},
        {"existing file wins", true, true, false, "new", true, true},
        {"folder with other files stays", true, false, true, "old", false, true},
        {"nothing to move", false, false, false, "", false, false},
    };

    for (const auto& c : cases)
    {
        TemporaryHome home;
        const auto base = home.config();

        if (c.legacyExists)
            writeText (legacyFile (base), "old");
        if (c.currentExists)
            writeText (currentFile (base), "new");
        if (c.otherFileInLegacyFolder)
            writeText (legacyFile (base).getSiblingFile ("notes.txt"), "keep");

        const ApplicationSettings settings;

        EXPECT_EQ (currentFile (base).loadFileAsString(), c.expectedCurrent) << c.what;
        EXPECT_EQ (legacyFile (base).existsAsFile(), c.legacyFileRemains) << c.what;
        EXPECT_EQ (legacyFile (base).getParentDirectory().isDirectory(), c.legacyFolderRemains) << c.what;
    }
}

TEST (ApplicationSettings, KeptCopiesNeverReplaceEachOther)
{
    TemporaryHome home;
    writeText (currentFile (home.config()), "first");

    const auto first = ApplicationSettings().keepUnreadableCopy();
    writeText (currentFile (home.config()), "second");
    ApplicationSettings settings;
    const auto second = settings.keepUnreadableCopy();
    EXPECT_EQ (settings.keepUnreadableCopy(), second); // one copy per opening

    EXPECT_EQ (first.getFileName(), "Sonorell.settings.unreadable");
    EXPECT_NE (first, second);
    EXPECT_EQ (first.loadFileAsString(), "first");
    EXPECT_EQ (second.loadFileAsString(), "second");

    currentFile (home.config()).deleteFile();
    EXPECT_EQ (ApplicationSettings().keepUnreadableCopy(), juce::File());
}
