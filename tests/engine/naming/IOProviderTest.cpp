/*
 * Tests how folder and naming settings are stored, restored, changed and told to others. The
 * fixture hangs a provider under a parent that counts change reports, while a separate listener
 * counts notifications, so a test can tell the two signals apart. State goes in through
 * restoreState or the setters and comes back through storeState or static getters, which answer
 * for the fixture's provider without being handed it. The root folder cases work on real folders
 * in a scratch folder, and the last test updates the root from a second thread while the settings
 * are being stored.
 */
#include "engine/naming/IOProvider.h"

#include "engine/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Stands in for the root of the settings tree: counts the change reports that reach it.
class RecordingParent : public InternalStateModul
{
public:
    RecordingParent()
        : InternalStateModul ("Root")
    {
    }
    void restoreState (const juce::XmlElement&) override {}
    void storeState (juce::XmlElement&) override {}
    // Counts whatever name is passed, so a test sees how often a change was reported but not which
    // setting it was.
    void stateChanged (const juce::String&) override { ++changes; }
    int changes = 0;
};

// Tests read the count right after a setter or restoreState returns, so they also require the
// notification to arrive within that call, with no message loop running.
struct CountingListener : IOProvider::Listener
{
    void ioProviderChanged() override { ++calls; }
    int calls = 0;
};

class IOProviderTest : public ::testing::Test
{
protected:
    // The parent gets the address of a fixture member, so it must not take ownership of the
    // provider.
    IOProviderTest() { parent.addChild (&provider); }

    juce::File makeFolder (const juce::String& relativePath)
    {
        auto folder = home.scratch().getChildFile (relativePath);
        folder.createDirectory();
        return folder;
    }

    // Declaration order matters: the temporary home has to exist before the provider is built,
    // because the default output folder is expected inside it. Members are destroyed in reverse,
    // so the parent goes first, while the child it points to is still alive.
    TemporaryHome home;
    IOProvider provider;
    RecordingParent parent;
};
} // namespace

TEST_F (IOProviderTest, StoresDefaultsInOrder)
{
    juce::XmlElement element ("IOProvider");
    provider.storeState (element);

    const auto defaultOutput = home.home().getChildFile ("Documents/Sonorell/_Compliant").getFullPathName();
    const std::pair<const char*, juce::String> expected[] = {
        {"RootDir", ""},
        {"OutputDir", defaultOutput},
        {"ScanResultDir", defaultOutput},
        {"NormalizeResultDir", defaultOutput},
        {"normalizedFileNameAddition", "_Compliant"},
        {"OutputPathGenerationType", "1"},
        {"WatchfolderInputDir", ""},
        {"WatchfolderOutputDir", ""},
    };

    // Fatal on purpose: with more attributes than expected entries the loop below would read past
    // the end of the array.
    ASSERT_EQ (element.getNumAttributes(), (int)std::size (expected));

    // Compares by position, so a reordered attribute fails even when its value is right.
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        EXPECT_EQ (element.getAttributeName (i), expected[i].first);
        EXPECT_EQ (element.getAttributeValue (i), expected[i].second) << expected[i].first;
    }
}

TEST_F (IOProviderTest, RestoreReadsEveryKeyKeepsMissingOnesAndNotifies)
{
    CountingListener listener;
    provider.addListener (&listener);
    provider.addListener (&listener); // duplicates are ignored
    provider.addListener (nullptr);

    juce::XmlElement stored ("IOProvider");
    stored.setAttribute ("RootDir", "/r/root");
    stored.setAttribute ("OutputDir", "/r/out");
    stored.setAttribute ("NormalizeResultDir", "relative/path"); // not a path: keeps its value
    stored.setAttribute ("normalizedFileNameAddition", "_Loud");
    stored.setAttribute ("OutputPathGenerationType", 2);
    stored.setAttribute ("WatchfolderInputDir", "/r/Watch In");
    stored.setAttribute ("WatchfolderOutputDir", "");

    const auto defaultOutput = IOProvider::getDefaultOutputDir();
    provider.restoreState (stored);

    // One call in all, although seven attributes were read and the listener was added twice.
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (parent.changes, 0); // restoring is not a change
    EXPECT_EQ (IOProvider::getRootDir(), juce::File ("/r/root"));
    EXPECT_EQ (IOProvider::getOutputDir(), juce::File ("/r/out"));
    // ScanResultDir was left out of the element and NormalizeResultDir was no absolute path, so
    // both still hold the default from construction.
    EXPECT_EQ (IOProvider::getScanResultDir(), defaultOutput);
    EXPECT_EQ (IOProvider::getNormalizeResultDir(), defaultOutput);
    EXPECT_EQ (IOProvider::getNormalizedFileNameAddition(), "_Loud");
    EXPECT_EQ (IOProvider::getOutputPathGenerationType(), 2);
    EXPECT_EQ (IOProvider::getWatchfolderInputDir(), juce::File ("/r/Watch In"));
    // A key that is present but empty clears the folder, unlike a missing key, which keeps the old
    // value.
    EXPECT_EQ (IOProvider::getWatchfolderOutputDir(), juce::File());

    // What was restored is stored again unchanged.
    juce::XmlElement again ("IOProvider");
    provider.storeState (again);
    EXPECT_EQ (again.getStringAttribute ("WatchfolderInputDir"), "/r/Watch In");
    EXPECT_EQ (again.getStringAttribute ("OutputDir"), "/r/out");

    // The listener is a local and the provider a fixture member that outlives it, so it must be
    // taken off before the test body ends. One removal is enough because the second add was
    // ignored.
    provider.removeListener (&listener);
}

TEST_F (IOProviderTest, OutOfRangeNamingTypeCountsAsOneButIsStoredAsRead)
{
    for (const int stored : {-1, 3, 99})
    {
        juce::XmlElement element ("IOProvider");
        element.setAttribute ("OutputPathGenerationType", stored);
        provider.restoreState (element);

        EXPECT_EQ (IOProvider::getOutputPathGenerationType(), IOProvider::customNormalizedFolderWithModifiedFileName);

        juce::XmlElement written ("IOProvider");
        provider.storeState (written);
        // The raw number survives the round trip: after reading 99 the getter answers with the
        // fallback type, yet 99 is written back.
        EXPECT_EQ (written.getIntAttribute ("OutputPathGenerationType"), stored);
    }

    // The provider still holds the raw 99 here. Zero is a valid type of its own and must not be
    // taken for "not set".
    provider.setOutputPathGenerationType (0);
    EXPECT_EQ (IOProvider::getOutputPathGenerationType(), 0);
}

TEST_F (IOProviderTest, WatchFolderSettersNotifyOnlyOnRealChange)
{
    CountingListener listener;
    provider.addListener (&listener);

    struct Step
    {
        const char* inputDir;
        int expectedCalls; // listener calls so far
    };

    // Paths compare as the file system does: "/w/In" and "/w/in" are two folders.
    const Step steps[] = {{"/w/in", 1}, {"/w/in", 1}, {"/w/In", 2}, {"/w/In/", 2}, {"/w/other", 3}};

    for (const auto& step : steps)
    {
        provider.setWatchfolderInputDir (juce::File (step.inputDir));
        EXPECT_EQ (listener.calls, step.expectedCalls) << step.inputDir;
        EXPECT_EQ (parent.changes, step.expectedCalls) << step.inputDir;
    }

    provider.setWatchfolderOutputDir (juce::File ("/w/out"));
    provider.setWatchfolderOutputDir (juce::File ("/w/out"));
    EXPECT_EQ (listener.calls, 4);

    // The other setters always report a change and never notify.
    provider.setOutputDir (IOProvider::getOutputDir());
    provider.setNormalizedFileNameAddition ("_x");
    EXPECT_EQ (listener.calls, 4);
    // Three real changes from the steps, one from the watch output folder and one from each of the
    // two setters above, even though setOutputDir was given the value it already had.
    EXPECT_EQ (parent.changes, 6);

    provider.removeListener (&listener);
}

TEST_F (IOProviderTest, ABatchTellsItsChangesOnceWhenTheOutermostEnds)
{
    CountingListener listener;
    provider.addListener (&listener);

    {
        const IOProvider::ScopedNotificationBatch outer (&provider);
        {
            const IOProvider::ScopedNotificationBatch inner (&provider);
            provider.setWatchfolderInputDir (juce::File ("/w/in"));
        }
        provider.setWatchfolderOutputDir (juce::File ("/w/out"));
        EXPECT_EQ (listener.calls, 0); // nobody hears of half a pair
        EXPECT_EQ (parent.changes, 2); // the settings are still saved with each change
    }
    // Two changes, one call: the end of the inner batch told nothing, the end of the outer one
    // told both together.
    EXPECT_EQ (listener.calls, 1);

    {
        // A batch in which no value really changes ends silently.
        const IOProvider::ScopedNotificationBatch unchanged (&provider);
        provider.setWatchfolderInputDir (juce::File ("/w/in"));
    }
    EXPECT_EQ (listener.calls, 1);

    // A batch on a null provider holds nothing back: it is still in scope when the setter below
    // notifies at once.
    const IOProvider::ScopedNotificationBatch withoutProvider (nullptr);
    provider.setWatchfolderInputDir (juce::File ("/w/other"));
    EXPECT_EQ (listener.calls, 2);

    provider.removeListener (&listener);
}

TEST_F (IOProviderTest, NonCompliantFolderNeverAtFileSystemRoot)
{
    // With no output folder set the result is an empty File, not a "non_compliant" folder directly
    // under "/".
    EXPECT_EQ (IOProvider::getWatchfolderNonCompliantDir(), juce::File());

    provider.setWatchfolderOutputDir (juce::File ("/w/out"));
    EXPECT_EQ (IOProvider::getWatchfolderNonCompliantDir(), juce::File ("/w/out/non_compliant"));
}

TEST_F (IOProviderTest, UpdateRootDirKeepsDeepestCommonFolder)
{
    struct Case
    {
        const char* rootDir; // relative to the scratch folder; "" for none
        const char* probed;  // a file in this folder (or the folder itself when isFolder)
        bool isFolder;
        const char* expected;
    };

    const Case cases[] = {
        {"", "a/b", false, "a/b"},      // the first file sets it
        {"a/b", "a/c", false, "a"},     // siblings meet in their parent
        {"a/b", "a/b/x", false, "a/b"}, // a file below changes nothing
        {"a/b", "a/b", false, "a/b"},
        {"a/b", "a", false, "a"},       // a file directly in the parent
        {"a/b", "a/c", true, "a"},      // a folder is taken itself
        {"music", "music1", false, ""}, // "music" is a prefix, not a parent
        {"a/B", "a/b", false, "a"},     // case-sensitive paths
        {"gone", "a/b", false, "a/b"},  // a root that no longer exists is replaced
    };

    for (const auto& c : cases)
    {
        const auto scratch = home.scratch();
        // The folders must be on disk, since a root that does not exist is replaced rather than
        // compared. "gone" is deliberately not created.
        makeFolder ("a/b/x");
        makeFolder ("a/c");
        makeFolder ("a/B");
        makeFolder ("music");
        makeFolder ("music1");

        juce::XmlElement element ("IOProvider");
        // Restoring sets the starting root afresh, so no case builds on the result of the one
        // before. An empty rootDir means no root at all, whereas an empty expected value below
        // means the scratch folder itself.
        element.setAttribute ("RootDir", juce::String (c.rootDir).isEmpty() ? juce::String() : scratch.getChildFile (c.rootDir).getFullPathName());
        provider.restoreState (element);

        const auto folder = scratch.getChildFile (c.probed);
        // "take.wav" is never created, so the result has to come from its path: for "a/c/take.wav"
        // the folder "a/c" is compared with the root.
        IOProvider::updateRootDir (c.isFolder ? folder : folder.getChildFile ("take.wav"));

        const auto expected = juce::String (c.expected).isEmpty() ? scratch : scratch.getChildFile (c.expected);
        EXPECT_EQ (IOProvider::getRootDir().getFullPathName(), expected.getFullPathName()) << c.rootDir << " + " << c.probed;
    }
}

TEST_F (IOProviderTest, ThreadedRootDirUpdatesWhileSettingsAreStored)
{
    makeFolder ("p/one");
    makeFolder ("p/two");
    const auto one = home.scratch().getChildFile ("p/one/a.wav");
    const auto two = home.scratch().getChildFile ("p/two/b.wav");

    // The import thread probes files while the message thread saves the settings.
    std::thread importer ([&]
                          {
        // The first pass sets the root to "p/one" and the second widens it to "p". Both files lie
        // below "p", so later passes leave it there.
        for (int i = 0; i < 2000; ++i)
            IOProvider::updateRootDir ((i % 2) == 0 ? one : two); });

    const auto p = home.scratch().getChildFile ("p");
    // The values a store may see while the importer runs, the empty one being the state before its
    // first update. A half-written path would match none of them.
    const juce::StringArray possible{"", p.getChildFile ("one").getFullPathName(), p.getChildFile ("two").getFullPathName(), p.getFullPathName()};

    for (int i = 0; i < 2000; ++i)
    {
        juce::XmlElement element ("IOProvider");
        provider.storeState (element);
        // Must stay a non-fatal check: returning from the test here would destroy a thread that is
        // still joinable, which ends the whole program.
        EXPECT_TRUE (possible.contains (element.getStringAttribute ("RootDir"))) << element.getStringAttribute ("RootDir");
    }

    // The thread uses the locals above by reference, so it has to finish before they go, and the
    // final root is settled only after it has.
    importer.join();
    EXPECT_EQ (IOProvider::getRootDir(), p);
}
