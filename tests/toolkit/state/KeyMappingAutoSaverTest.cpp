#include "toolkit/state/KeyMappingAutoSaver.h"
#include "toolkit/support/CommandTargetMap.h"

#include <gtest/gtest.h>

#include <cstdlib>

using quorix::DefaultApplicationProperties;
using quorix::KeyMappingAutoSaver;

namespace
{
constexpr juce::CommandID saveCommand = 1;
const juce::KeyPress defaultSaveKey ('s', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress userSaveKey ('w', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
const char* const appName = "KeyMappingTestApp";

/** Points XDG_CONFIG_HOME at a fresh temporary folder for the test's lifetime. */
class ScopedConfigHome
{
public:
    ScopedConfigHome()
    {
        if (auto* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;

        char pattern[] = "/tmp/sonorell-keymap-XXXXXX";
        const auto* made = ::mkdtemp (pattern);
        folder = juce::File (made != nullptr ? juce::String (made) : juce::String());
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedConfigHome()
    {
        if (previous.has_value())
            ::setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        folder.deleteRecursively();
    }

    juce::File folder;

private:
    std::optional<std::string> previous;
};

/** An application's command manager with one command whose default key is Ctrl+S. */
struct Commands
{
    Commands()
    {
        juce::ApplicationCommandInfo info (saveCommand);
        info.setInfo ("Save", "Saves", "File", 0);
        info.addDefaultKeypress (defaultSaveKey.getKeyCode(), defaultSaveKey.getModifiers());
        target.addCommand (std::make_unique<quorix::StdFunctionCommand> (info, quorix::StdFunctionCommand::Action ([]
                                                                                                                   { return true; }),
                                                                         []
                                                                         { return true; }));
        manager.registerAllCommandsForTarget (&target);
    }

    juce::KeyPressMappingSet& mappings() { return *manager.getKeyMappings(); }
    juce::Array<juce::KeyPress> saveKeys() { return mappings().getKeyPressesAssignedToCommand (saveCommand); }

    juce::ApplicationCommandManager manager;
    quorix::CommandTargetMap target;
};

class KeyMappingAutoSaverTest : public testing::Test
{
protected:
    juce::File settingsFile() const
    {
        return configHome.folder.getChildFile ("quorix").getChildFile (appName).getChildFile (juce::String (appName) + ".settings");
    }

    std::unique_ptr<juce::XmlElement> storedMappings() const
    {
        juce::PropertiesFile file (DefaultApplicationProperties::createOptions (appName, true));
        return file.getXmlValue ("KeyMapping");
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ScopedConfigHome configHome;
};
} // namespace

TEST_F (KeyMappingAutoSaverTest, WithoutAStoredValueTheDefaultsStayAndNothingIsWritten)
{
    ASSERT_TRUE (configHome.folder.isDirectory());
    Commands commands;
    DefaultApplicationProperties properties (appName, true);
    KeyMappingAutoSaver saver (commands.mappings(), properties);
    commands.mappings().dispatchPendingMessages();

    EXPECT_EQ (commands.saveKeys(), juce::Array<juce::KeyPress> ({defaultSaveKey}));
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (KeyMappingAutoSaverTest, ARemapIsWrittenAtOnceAndRestoredByTheNextSaver)
{
    {
        Commands commands;
        DefaultApplicationProperties properties (appName, true);
        KeyMappingAutoSaver saver (commands.mappings(), properties);

        commands.mappings().removeKeyPress (defaultSaveKey);
        commands.mappings().addKeyPress (saveCommand, userSaveKey);
        commands.mappings().dispatchPendingMessages();

        EXPECT_TRUE (settingsFile().existsAsFile());
        const auto stored = storedMappings();
        ASSERT_NE (stored, nullptr);
        EXPECT_GT (stored->getNumChildElements(), 0);
    }

    Commands restarted;
    DefaultApplicationProperties properties (appName, true);
    KeyMappingAutoSaver saver (restarted.mappings(), properties);
    EXPECT_EQ (restarted.saveKeys(), juce::Array<juce::KeyPress> ({userSaveKey}));
}

TEST_F (KeyMappingAutoSaverTest, OtherBroadcastersAreIgnored)
{
    Commands commands;
    DefaultApplicationProperties properties (appName, true);
    KeyMappingAutoSaver saver (commands.mappings(), properties);

    juce::ChangeBroadcaster stranger;
    stranger.addChangeListener (&saver);
    stranger.sendSynchronousChangeMessage();
    stranger.removeChangeListener (&saver);

    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (KeyMappingAutoSaverTest, AResetStoresNoMappingsAndTheNextStartHasTheDefaults)
{
    {
        Commands commands;
        DefaultApplicationProperties properties (appName, true);
        KeyMappingAutoSaver saver (commands.mappings(), properties);
        commands.mappings().removeKeyPress (defaultSaveKey);
        commands.mappings().addKeyPress (saveCommand, userSaveKey);
        commands.mappings().dispatchPendingMessages();

        commands.mappings().resetToDefaultMappings();
        commands.mappings().dispatchPendingMessages();

        const auto stored = storedMappings();
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getNumChildElements(), 0);
    }

    Commands restarted;
    DefaultApplicationProperties properties (appName, true);
    KeyMappingAutoSaver saver (restarted.mappings(), properties);
    EXPECT_EQ (restarted.saveKeys(), juce::Array<juce::KeyPress> ({defaultSaveKey}));
}

TEST_F (KeyMappingAutoSaverTest, SettingsFilesLiveUnderTheConfigurationFolder)
{
    struct Case
    {
        const char* configHomeValue; // null: the temporary folder
        bool inSubFolder;
        juce::String expectedPath;
    };

    const auto temp = configHome.folder.getFullPathName();
    const auto home = juce::File ("~/.config").getFullPathName();
    const Case cases[] = {
        {nullptr, true, temp + "/quorix/Tool/Tool.settings"},
        {nullptr, false, temp + "/quorix/Tool.settings"},
        {"relative/config", false, home + "/quorix/Tool.settings"}, // relative values are invalid
        {"", true, home + "/quorix/Tool/Tool.settings"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedPath);
        ::setenv ("XDG_CONFIG_HOME", c.configHomeValue != nullptr ? c.configHomeValue : temp.toRawUTF8(), 1);
        const auto options = DefaultApplicationProperties::createOptions ("Tool", c.inSubFolder);
        EXPECT_EQ (options.getDefaultFile().getFullPathName(), c.expectedPath);
        EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsCompressedBinary);
        EXPECT_EQ (options.millisecondsBeforeSaving, 0);
        EXPECT_TRUE (options.ignoreCaseOfKeyNames);
    }
}
