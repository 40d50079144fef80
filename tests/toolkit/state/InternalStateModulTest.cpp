#include "toolkit/state/InternalStateMasterModul.h"

#include <gtest/gtest.h>

#include <cstdlib>

using quorix::InternalStateMasterModul;
using quorix::InternalStateModul;

namespace
{
/** Settings in a folder of the test's own, opened through a real juce::ApplicationProperties. */
class InternalStateModulTest : public testing::Test
{
protected:
    InternalStateModulTest()
    {
        char pattern[] = "/tmp/sonorell-state-XXXXXX";
        root = juce::File (juce::String (::mkdtemp (pattern)));
        properties = makeProperties();
    }

    ~InternalStateModulTest() override
    {
        properties.reset();
        root.deleteRecursively();
    }

    std::unique_ptr<juce::ApplicationProperties> makeProperties() const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "StateTest";
        options.filenameSuffix = "settings";
        options.folderName = root.getFullPathName(); // absolute: never under HOME
        options.millisecondsBeforeSaving = -1;       // written when closed
        auto result = std::make_unique<juce::ApplicationProperties>();
        result->setStorageParameters (options);
        return result;
    }

    /** Closes the settings (writing them) and opens them again from the file. */
    void reopenSettings()
    {
        properties->closeFiles();
        properties = makeProperties();
    }

    juce::String storedText() { return properties->getUserSettings()->getValue ("App"); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::File root;
    std::unique_ptr<juce::ApplicationProperties> properties;
};

juce::var property (InternalStateModul& module, const char* name)
{
    return module.getState().getProperty (name);
}
} // namespace

TEST_F (InternalStateModulTest, MasterSavesAndANewMasterRestores)
{
    {
        InternalStateMasterModul master (properties.get(), "App");
        InternalStateModul a ("A"), b ("B");
        master.addChildModul (&a);
        master.addChildModul (&b);
        master.getState().setProperty ("width", 640, nullptr);
        a.getState().setProperty ("zoom", 2.5, nullptr);
        b.getState().setProperty ("tab", "Profiles", nullptr);
        master.saveState();
        master.removeChildModul (&a);
        master.removeChildModul (&b);
    }

    reopenSettings();

    InternalStateMasterModul master (properties.get(), "App");
    InternalStateModul a ("A"), b ("B");
    master.addChildModul (&a);
    master.addChildModul (&b);
    master.loadState();

    EXPECT_EQ (property (master, "width"), juce::var (640));
    EXPECT_EQ (property (a, "zoom"), juce::var (2.5));
    EXPECT_EQ (property (b, "tab"), juce::var ("Profiles"));
    EXPECT_EQ (master.getState().getNumChildren(), 0); // every stored tree found its module
    master.detachChildModul (&a);
    master.detachChildModul (&b);
}

TEST_F (InternalStateModulTest, UnknownStoredTreeWaitsForItsModule)
{
    {
        InternalStateMasterModul master (properties.get(), "App");
        InternalStateModul c ("C");
        master.addChildModul (&c);
        c.getState().setProperty ("kept", 7, nullptr);
        master.saveState();
        master.detachChildModul (&c);
    }

    InternalStateMasterModul master (properties.get(), "App");
    master.loadState();
    EXPECT_TRUE (master.getState().getChildWithName ("C").isValid());

    InternalStateModul c ("C");
    master.addChildModul (&c);
    EXPECT_EQ (property (c, "kept"), juce::var (7));
    EXPECT_FALSE (master.getState().getChildWithName ("C").isValid());
    EXPECT_EQ (c.getParentModul(), &master);
    master.detachChildModul (&c);
}

TEST_F (InternalStateModulTest, RemovedModuleLeavesItsStateInTheParent)
{
    InternalStateModul parent ("Parent");
    {
        InternalStateModul a ("A");
        parent.addChildModul (&a);
        a.getState().setProperty ("x", 1, nullptr);
    } // destroyed while in the tree: removes itself and leaves its state

    EXPECT_EQ (parent.getState().getChildWithName ("A").getProperty ("x"), juce::var (1));
    EXPECT_EQ (parent.getChildModul ("A"), nullptr);

    InternalStateModul again ("A");
    parent.addChildModul (&again);
    EXPECT_EQ (property (again, "x"), juce::var (1));

    again.getState().setProperty ("x", 2, nullptr);
    parent.removeChildModul (&again);
    EXPECT_EQ (again.getParentModul(), nullptr);
    EXPECT_EQ (parent.getState().getChildWithName ("A").getProperty ("x"), juce::var (2));
}

TEST_F (InternalStateModulTest, DisabledModuleKeepsItsPropertiesOutButNotItsChildren)
{
    InternalStateModul top ("Top"), disabled ("D"), grandchild ("G");
    top.addChildModul (&disabled);
    disabled.addChildModul (&grandchild);
    disabled.setEnabled (false);
    disabled.getState().setProperty ("secret", 1, nullptr);
    grandchild.getState().setProperty ("shown", 2, nullptr);

    juce::ValueTree written ("Top");
    top.writeStateTo (written);
    const auto d = written.getChildWithName ("D");
    ASSERT_TRUE (d.isValid());
    EXPECT_FALSE (d.hasProperty ("secret"));
    EXPECT_EQ (d.getChildWithName ("G").getProperty ("shown"), juce::var (2));

    // Reading leaves the disabled module's properties alone too.
    juce::ValueTree incoming ("Top");
    juce::ValueTree incomingD ("D");
    incomingD.setProperty ("secret", 9, nullptr);
    incoming.appendChild (incomingD, nullptr);
    top.readStateFrom (incoming);
    EXPECT_EQ (property (disabled, "secret"), juce::var (1));

    disabled.detachChildModul (&grandchild);
    top.detachChildModul (&disabled);
}

TEST_F (InternalStateModulTest, ChangeOfAGrandchildSaves)
{
    InternalStateMasterModul master (properties.get(), "App");
    InternalStateModul child ("Child"), grandchild ("Grandchild");
    master.addChildModul (&child);
    child.addChildModul (&grandchild);
    EXPECT_TRUE (storedText().isEmpty());

    grandchild.getState().setProperty ("v", 3, nullptr);
    grandchild.stateChanged ("");
    EXPECT_TRUE (storedText().isNotEmpty());

    InternalStateMasterModul reader (properties.get(), "App");
    InternalStateModul readChild ("Child"), readGrandchild ("Grandchild");
    reader.addChildModul (&readChild);
    readChild.addChildModul (&readGrandchild);
    reader.loadState();
    EXPECT_EQ (property (readGrandchild, "v"), juce::var (3));

    readChild.detachChildModul (&readGrandchild);
    reader.detachChildModul (&readChild);
    child.detachChildModul (&grandchild);
    master.detachChildModul (&child);
}

TEST_F (InternalStateModulTest, ParentDestroyedBeforeItsChild)
{
    auto child = std::make_unique<InternalStateModul> ("Child");
    auto parent = std::make_unique<InternalStateModul> ("Parent");
    parent->addChildModul (child.get());

    parent.reset();
    EXPECT_EQ (child->getParentModul(), nullptr);
    child->stateChanged ("");
    child.reset(); // must not reach the freed parent
}

TEST_F (InternalStateModulTest, ForeignStoredTextChangesNothing)
{
    juce::MemoryOutputStream otherTree;
    juce::ValueTree ("Other").setProperty ("width", 1, nullptr).writeToStream (otherTree);
    const juce::MemoryBlock garbage ("garbage", 7);

    const juce::String texts[] = {
        garbage.toBase64Encoding(),                    // valid base-64, but not a tree of ours
        otherTree.getMemoryBlock().toBase64Encoding(), // a tree of another type
        "-1.AAAA",                                     // a negative byte count
        "99999999.AAAA",                               // more bytes than the text can carry
        "12345678901234567890123.AAAA",
        "not base 64 at all",
        "",
    };

    for (const auto& text : texts)
    {
        properties->getUserSettings()->setValue ("App", text);

        InternalStateMasterModul master (properties.get(), "App");
        InternalStateModul a ("A");
        master.addChildModul (&a);
        master.getState().setProperty ("width", 640, nullptr);
        a.getState().setProperty ("zoom", 2, nullptr);

        master.loadState();

        EXPECT_EQ (property (master, "width"), juce::var (640)) << text;
        EXPECT_EQ (property (a, "zoom"), juce::var (2)) << text;
        EXPECT_EQ (master.getState().getNumChildren(), 0) << text;
        master.detachChildModul (&a);
    }
}

TEST_F (InternalStateModulTest, SaveTimerSavesWithoutAnApplication)
{
    InternalStateMasterModul master (properties.get(), "App");
    master.getState().setProperty ("width", 1, nullptr);
    master.timerCallback(); // no JUCE application object here: nothing is initialising
    EXPECT_TRUE (storedText().isNotEmpty());

    InternalStateMasterModul noSettings (nullptr, "App");
    noSettings.saveState();
    noSettings.loadState(); // nothing to do, nothing breaks
}
