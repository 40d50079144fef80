#include "core/settings/InternalStateMasterModul.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/SettingsFileWriter.h"

#include "engine/support/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace
{
class ValueModule : public InternalStateModul
{
public:
    ValueModule (const juce::String& moduleName, int initial)
        : InternalStateModul (moduleName)
        , value (initial)
    {
    }

    void restoreState (const juce::XmlElement& element) override
    {
        value = element.getIntAttribute ("value", value);

        if (onRestore)
            onRestore();
    }

    void storeState (juce::XmlElement& element) override { element.setAttribute ("value", value); }

    int value;
    std::function<void()> onRestore;
};

class PickyRoot : public InternalStateMasterModul
{
public:
    using InternalStateMasterModul::InternalStateMasterModul;
    bool acceptLoadedState (const juce::XmlElement& loaded) override { return loaded.getChildByName ("Core") != nullptr; }
};

/** Reads the settings file the way a user's copy of it would be read: checks the
    compressed form and inflates it. */
struct StoredSettings
{
    juce::String magic;
    std::unique_ptr<juce::XmlElement> tree; // the value under "Sonorell", if any

    static StoredSettings read (const juce::File& file)
    {
        StoredSettings stored;
        juce::FileInputStream in (file);

        if (!in.openedOk())
            return stored;

        char magic[4]{};
        in.read (magic, 4);
        stored.magic = juce::String (magic, 4);

        juce::GZIPDecompressorInputStream inflated (in);
        const auto numValues = inflated.readInt();

        for (int i = 0; i < numValues; ++i)
        {
            const auto key = inflated.readString();
            const auto value = inflated.readString();

            if (key == "Sonorell")
                stored.tree = juce::parseXML (value);
        }

        return stored;
    }
};

class InternalStateMasterModulCore : public ::testing::Test
{
protected:
    juce::File settingsFile() const { return home.config().getChildFile ("quorix/Sonorell/Sonorell.settings"); }

    // Writes a settings file holding the tree, as an earlier run would have.
    void storeTree (const juce::String& xml)
    {
        ApplicationSettings writer;
        auto tree = juce::parseXML (xml);
        ASSERT_NE (tree, nullptr);
        writer.getUserSettings()->setValue ("Sonorell", tree.get());
    }

    void buildTree (InternalStateMasterModul& root)
    {
        root.addChild (&core);
        root.addChild (&io);
        core.addChild (&measure);
    }

    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
    ValueModule core{"Core", 1}, io{"IOProvider", 2}, measure{"MeasureSettings", 3};
};
} // namespace

TEST_F (InternalStateMasterModulCore, FirstStartWritesTheConstructedTree)
{
    ApplicationSettings settings;
    InternalStateMasterModul root (&settings, "Sonorell");
    buildTree (root);

    EXPECT_FALSE (settingsFile().exists());
    root.loadState();

    const auto stored = StoredSettings::read (settingsFile());
    EXPECT_EQ (stored.magic, "CPRP");
    ASSERT_NE (stored.tree, nullptr);

    const auto expected = juce::parseXML (R"(<Sonorell><Core value="1"><MeasureSettings value="3"/></Core><IOProvider value="2"/></Sonorell>)");
    EXPECT_TRUE (stored.tree->isEquivalentTo (expected.get(), false)) << stored.tree->toString();
    EXPECT_EQ (core.value, 1);
}

TEST_F (InternalStateMasterModulCore, LoadRestoresStoredValuesIgnoringCase)
{
    storeTree (R"(<Sonorell><core value="10"><MEASURESETTINGS value="30"/></core></Sonorell>)");

    ApplicationSettings settings;
    InternalStateMasterModul root (&settings, "sonorell"); // keys are case-insensitive too
    buildTree (root);
    root.loadState();

    EXPECT_EQ (core.value, 10);
    EXPECT_EQ (measure.value, 30);
    EXPECT_EQ (io.value, 2); // no element: keeps its value
}

TEST_F (InternalStateMasterModulCore, SavesBeforeOrDuringLoadNeverOverwriteTheStoredTree)
{
    storeTree (R"(<Sonorell><Core value="10"><MeasureSettings value="30"/></Core><IOProvider value="20"/></Sonorell>)");

    ApplicationSettings settings;
    InternalStateMasterModul root (&settings, "Sonorell");
    buildTree (root);

    // A module reporting a change during start-up, before the tree is loaded ...
    core.stateChanged ({});
    root.timerCallback();
    EXPECT_EQ (StoredSettings::read (settingsFile()).tree->getChildByName ("IOProvider")->getIntAttribute ("value"), 20);

    // ... and one reporting a change from its restoreState, while later modules still
    // hold their defaults: the file must still hold the stored values at that moment.
    int storedDuringRestore = -1;
    core.onRestore = [&]
    {
        core.stateChanged ("restored");
        storedDuringRestore = StoredSettings::read (settingsFile()).tree->getChildByName ("IOProvider")->getIntAttribute ("value");
    };

    root.loadState();

    EXPECT_EQ (storedDuringRestore, 20);
    EXPECT_EQ (io.value, 20);
    EXPECT_EQ (core.value, 10);

    // The held save is made once the tree is complete.
    const auto stored = StoredSettings::read (settingsFile());
    EXPECT_EQ (stored.tree->getChildByName ("IOProvider")->getIntAttribute ("value"), 20);
    EXPECT_EQ (stored.tree->getChildByName ("Core")->getChildByName ("MeasureSettings")->getIntAttribute ("value"), 30);
}

TEST_F (InternalStateMasterModulCore, ChangesAndTimerSaveAfterLoad)
{
    ApplicationSettings settings;
    InternalStateMasterModul root (&settings, "Sonorell");
    buildTree (root);
    EXPECT_TRUE (root.isTimerRunning());
    EXPECT_EQ (root.getTimerInterval(), InternalStateMasterModul::saveIntervalMs);
    root.loadState();

    const auto storedValue = [this] (const char* module)
    {
        return StoredSettings::read (settingsFile()).tree->getChildByName (module)->getIntAttribute ("value");
    };

    io.value = 5;
    EXPECT_EQ (storedValue ("IOProvider"), 2);
    root.timerCallback(); // the periodic save, without waiting for it
    EXPECT_EQ (storedValue ("IOProvider"), 5);

    core.value = 6;
    measure.stateChanged ({}); // a report from deep in the tree saves the whole tree
    EXPECT_EQ (storedValue ("Core"), 6);
}

TEST_F (InternalStateMasterModulCore, UnusableFilesAreKeptBesideTheDefaults)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        bool picky;
    };

    const Case cases[] = {
        {"not a settings file", [this]
         { settingsFile().getParentDirectory().createDirectory(); settingsFile().replaceWithText ("garbage bytes"); },
         false},
        {"truncated file", [this]
         {
              storeTree (R"(<Sonorell><Core value="10"/></Sonorell>)");
              juce::MemoryBlock bytes;
              settingsFile().loadFileAsData (bytes);
              settingsFile().replaceWithData (bytes.getData(), 10); },
         false},
        {"value is not XML", [this]
         { ApplicationSettings writer; writer.getUserSettings()->setValue ("Sonorell", "plain text"); },
         false},
        {"tree is rejected", [this]
         { storeTree (R"(<Sonorell><Other/></Sonorell>)"); },
         true},
    };

    for (const auto& c : cases)
    {
        settingsFile().getParentDirectory().deleteRecursively();
        c.prepare();

        juce::MemoryBlock original;
        ASSERT_TRUE (settingsFile().loadFileAsData (original)) << c.what;

        {
            ApplicationSettings settings;
            std::unique_ptr<InternalStateMasterModul> root;
            root = c.picky ? std::make_unique<PickyRoot> (&settings, "Sonorell")
                           : std::make_unique<InternalStateMasterModul> (&settings, "Sonorell");
            root->addChild (&core);
            core.value = 1;
            root->loadState();
            root->removeChild (&core);
        }

        EXPECT_EQ (core.value, 1) << c.what;

        const auto kept = settingsFile().getSiblingFile ("Sonorell.settings.unreadable");
        juce::MemoryBlock keptBytes;
        EXPECT_TRUE (kept.loadFileAsData (keptBytes)) << c.what;
        EXPECT_EQ (keptBytes, original) << c.what;

        const auto stored = StoredSettings::read (settingsFile());
        ASSERT_NE (stored.tree, nullptr) << c.what;
        EXPECT_EQ (stored.tree->getChildByName ("Core")->getIntAttribute ("value"), 1) << c.what;
    }
}

TEST_F (InternalStateMasterModulCore, WithoutSettingsNothingHappens)
{
    InternalStateMasterModul root (nullptr, "Sonorell");
    buildTree (root);
    root.loadState();
    root.saveState();
    root.timerCallback();
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_EQ (core.value, 1);
}

// A settings file that cannot be written lost every change without a word: the file only says
// that its save failed. Each cause is told once, with the file and the system's text for it;
// the values stay in memory, and the first save that can write them does.
TEST_F (InternalStateMasterModulCore, ASaveThatFailsIsToldOncePerCauseAndTheValuesAreWrittenLater)
{
    struct Case
    {
        const char* what;
        std::function<void()> breakIt, mend;
        int error;
    };
    const auto file = settingsFile();
    const auto staging = SettingsFileWriter::stagingFileFor (file);
    const auto folder = file.getParentDirectory();
    const auto folderAside = folder.getSiblingFile ("Sonorell aside");

    const Case cases[] = {
        {"the settings file cannot be replaced (a folder has its name)", [&]
         { ASSERT_TRUE (file.deleteFile() && file.createDirectory()); },
         [&]
         { ASSERT_TRUE (file.deleteRecursively()); },
         EISDIR},
        {"the settings folder is a plain file", [&]
         { ASSERT_TRUE (folder.moveFileTo (folderAside) && folder.replaceWithText ("x")); },
         [&]
         { ASSERT_TRUE (folder.deleteFile() && folderAside.moveFileTo (folder)); },
         ENOTDIR},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        ApplicationSettings settings;
        InternalStateMasterModul root (&settings, "Sonorell");
        buildTree (root);
        juce::StringArray told;
        root.setProblemReporter ([&told] (const juce::String& text)
                                 { told.add (text); });
        core.value = 1;
        root.loadState();
        ASSERT_TRUE (told.isEmpty()) << told.joinIntoString ("\n");

        c.breakIt();
        core.value = 11;
        root.saveState();
        const auto expected = "The settings could not be saved to " + file.getFullPathName() + ": " + juce::String (std::strerror (c.error));
        EXPECT_EQ (told.joinIntoString ("\n"), expected);

        // The same cause again, from a change and from the timer: not told twice.
        core.value = 12;
        root.saveState();
        root.timerCallback();
        EXPECT_EQ (told.size(), 1);
        const auto inMemory = settings.getUserSettings()->getXmlValue ("Sonorell");
        ASSERT_NE (inMemory, nullptr);
        EXPECT_EQ (inMemory->getChildByName ("Core")->getIntAttribute ("value"), 12);

        // Mended: the next save writes what was kept; a new failure after it is told again.
        c.mend();
        root.timerCallback();
        const auto stored = StoredSettings::read (file);
        ASSERT_NE (stored.tree, nullptr);
        EXPECT_EQ (stored.tree->getChildByName ("Core")->getIntAttribute ("value"), 12);
        EXPECT_FALSE (staging.exists());

        c.breakIt();
        core.value = 13;
        root.saveState();
        EXPECT_EQ (told.size(), 2);
        c.mend();

        root.removeChild (&core);
        root.removeChild (&io);
        core.removeChild (&measure);
    }
}
