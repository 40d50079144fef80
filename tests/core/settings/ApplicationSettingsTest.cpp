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

namespace
{
/** A settings file in JUCE's compressed binary form holding one key and value, given as
    raw bytes so that they can be what no JUCE string would write. */
juce::MemoryBlock compressedSettings (const char* key, const juce::MemoryBlock& value)
{
    juce::MemoryOutputStream out;
    out.write ("CPRP", 4);
    {
        juce::GZIPCompressorOutputStream zlib (out, 9);
        zlib.writeInt (1);
        zlib.write (key, std::strlen (key) + 1);
        zlib.write (value.getData(), value.getSize());
        zlib.writeByte (0);
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}
} // namespace

// Files that JUCE's own reader would crash on (found by the damaged-input tests) are kept
// aside before JUCE opens them, and the settings start from the defaults; a sound file is
// opened as it is.
TEST (ApplicationSettings, FilesJucesReaderWouldCrashOnAreKeptAside)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool keptAside;
    };

    const juce::String textBeforeElement = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"Sonorell\">"
                                           "<Sonorell>text<Core a=\"1\"><Inner/></Core></Sonorell></VALUE></PROPERTIES>";
    const Case cases[] = {
        {"XML with text before an element", bytesOf (textBeforeElement.toRawUTF8()), true},
        {"XML that is not UTF-8", bytesOf ("<PROPERTIES><VALUE name=\"a\" val=\"\xe7\xb6\"/></PROPERTIES>"), true},
        {"binary value cut inside a UTF-8 sequence", compressedSettings ("Sonorell", bytesOf ("<Sonorell a=\"\xe7\xb6")), true},
        {"XML with an overlong zero", bytesOf ("<PROPERTIES><VALUE name=\"a\" val=\"x\xc0\x80y\"/></PROPERTIES>"), true},
        {"binary value with an overlong \"<\"", compressedSettings ("Sonorell", bytesOf ("<Sonorell a=\"\xc0\xbc\"/>")), true},
        {"sound binary file", compressedSettings ("Sonorell", bytesOf ("<Sonorell a=\"\xc3\xa9t\xc3\xa9\"/>")), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        const auto file = currentFile (home.config());
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        ApplicationSettings settings;
        auto* properties = settings.getUserSettings();
        ASSERT_NE (properties, nullptr);

        const auto copy = file.getSiblingFile ("Sonorell.settings.unreadable");
        EXPECT_EQ (copy.existsAsFile(), c.keptAside);

        if (c.keptAside)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (copy.loadFileAsData (kept));
            EXPECT_TRUE (kept == c.bytes) << "the user's file is kept as it was";
            EXPECT_FALSE (properties->containsKey ("Sonorell"));
        }
        else
        {
            EXPECT_EQ (properties->getValue ("Sonorell"), juce::String::fromUTF8 ("<Sonorell a=\"\xc3\xa9t\xc3\xa9\"/>"));
        }
    }
}
