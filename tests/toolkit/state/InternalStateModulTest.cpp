#include "toolkit/state/InternalStateMasterModul.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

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

namespace
{
/** The bytes of an "App" tree with a value of every kind and two children. */
juce::MemoryBlock soundTreeBytes()
{
    juce::ValueTree app ("App");
    app.setProperty ("width", 640, nullptr);
    app.setProperty ("big", (juce::int64)1 << 40, nullptr);
    app.setProperty ("on", true, nullptr);
    app.setProperty ("blob", juce::var (juce::MemoryBlock ("\x01\x02\x03", 3)), nullptr);
    app.setProperty ("list", juce::Array<juce::var>{1, "two", 3.0}, nullptr);
    juce::ValueTree a ("A");
    a.setProperty ("zoom", 2.5, nullptr);
    juce::ValueTree b ("B");
    b.setProperty ("tab", "Profiles", nullptr);
    app.appendChild (a, nullptr);
    app.appendChild (b, nullptr);

    juce::MemoryOutputStream stream;
    app.writeToStream (stream);
    return stream.getMemoryBlock();
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1); // little-endian: the low byte
    return block;
}

juce::MemoryBlock joined (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    auto result = a;
    result.append (b.getData(), b.getSize());
    return result;
}

/** An "App" tree whose property name (or text value) holds a two-byte sequence longer than
    its code point needs: JUCE's own check passes it, its strings count it as one byte. */
juce::MemoryBlock treeWithOverlongText (const char* overlong, bool inName)
{
    juce::ValueTree app ("App");
    app.setProperty (inName ? "wQQ" : "width", inName ? juce::var (640) : juce::var ("aQQb"), nullptr);
    juce::MemoryOutputStream stream;
    app.writeToStream (stream);
    auto block = stream.getMemoryBlock();
    auto* bytes = static_cast<char*> (block.getData());
    const juce::String placeholder ("QQ");
    std::memcpy (std::search (bytes, bytes + block.getSize(), placeholder.toRawUTF8(), placeholder.toRawUTF8() + 2), overlong, 2);
    return block;
}

/** The compressed form of 0x7fffffff: four bytes follow. */
const std::initializer_list<int> hugeCount{4, 0xff, 0xff, 0xff, 0x7f};
} // namespace

// A stored tree that is damaged loads nothing, however its damage would mislead JUCE's
// reader (which trusts the counts: a huge one kept it busy for minutes or asked for
// gigabytes); the modules keep their values. The sound tree itself loads.
TEST_F (InternalStateModulTest, DamagedStoredTreeChangesNothing)
{
    const auto sound = soundTreeBytes();
    const juce::MemoryBlock appType ("App", 4); // with its zero

    struct Case
    {
        juce::String name;
        juce::MemoryBlock bytes;
    };

    std::vector<Case> cases{
        {"huge property count", joined (appType, joined (bytesOf (hugeCount), bytesOf ({0})))},
        {"huge child count", joined (appType, joined (bytesOf ({0}), bytesOf (hugeCount)))},
        {"huge value size", joined (appType, joined (bytesOf ({1, 'b', 0}), joined (bytesOf (hugeCount), bytesOf ({8, 1, 0}))))},
        {"huge array length", joined (appType, joined (bytesOf ({1, 'l', 0, 6, 7}), joined (bytesOf (hugeCount), bytesOf ({0}))))},
        {"negative child count", joined (appType, bytesOf ({0, 0x81, 1}))},
        {"child without a type", joined (appType, bytesOf ({0, 1, 0, 0, 0}))},
        {"an int value of the wrong size", joined (appType, bytesOf ({1, 'w', 0, 3, 1, 0, 0, 0}))},
        {"an unknown value kind", joined (appType, bytesOf ({1, 'w', 0, 1, 42, 0}))},
        {"a byte left over", joined (sound, bytesOf ({0}))},
        {"a second tree after the first", joined (sound, sound)},
        {"a name with an overlong \"(\"", treeWithOverlongText ("\xc0\xa8", true)},
        {"a name with an overlong zero", treeWithOverlongText ("\xc0\x80", true)},
        {"a text with an overlong \"(\"", treeWithOverlongText ("\xc0\xa8", false)},
        {"a text with an overlong zero", treeWithOverlongText ("\xc0\x80", false)},
    };

    // Every early end of the sound tree.
    for (size_t length = 1; length < sound.getSize(); ++length)
        cases.push_back ({"cut after " + juce::String ((int)length) + " bytes", juce::MemoryBlock (sound.getData(), length)});

    // Children nested deeper than any state needs: JUCE's reader recurses once per level.
    juce::MemoryBlock deep;
    for (int level = 0; level < 5000; ++level)
        deep.append (level == 0 ? "App\0\0\1" : "N\0\0\1", level == 0 ? 6u : 4u);
    deep.append ("N\0\0\0", 4);
    cases.push_back ({"nested 5000 deep", deep});

    cases.push_back ({"the sound tree", sound}); // the control: this one loads

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        properties->getUserSettings()->setValue ("App", c.bytes.toBase64Encoding());

        InternalStateMasterModul master (properties.get(), "App");
        InternalStateModul a ("A");
        master.addChildModul (&a);
        master.getState().setProperty ("width", 1, nullptr);
        a.getState().setProperty ("zoom", 1, nullptr);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        master.loadState();
        // Loose on purpose (a shared, sanitized machine): JUCE's own reader took minutes.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0);

        const bool loads = &c == &cases.back();
        EXPECT_EQ (property (master, "width"), juce::var (loads ? 640 : 1));
        EXPECT_EQ (master.getState().getNumProperties(), loads ? 5 : 1);
        EXPECT_EQ (property (a, "zoom"), juce::var (loads ? 2.5 : 1));
        EXPECT_EQ (master.getState().getNumChildren(), loads ? 1 : 0); // B waits for its module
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
