#include "core/watch/WatchFolder.h"
#include "core/Core.h"

#include "core/support/WorkerFixtures.h"
#include "engine/support/TemporaryHome.h"
#include "support/FifoWatchdog.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Real folders, the real Core and its workers. The watch folder lists its input every
// 3000 ms and takes a file only after two listings agree on it, so a dropped file is
// picked up some 3 to 6 s later; every wait below allows for that with a generous
// time-out and returns as soon as its condition holds.

namespace
{
using namespace WorkerFixtures;

constexpr double rate = 48000.0;
constexpr int settleTimeoutMs = 45000; // a few listings plus processing, with sanitizers on

struct CollectingSink : public MessageSink
{
    void showMessage (const DialogMessage& message) override { messages.push_back (message); }
    std::vector<DialogMessage> messages;
};

struct RunCounter : public Core::ChangeListener
{
    void coreChanged (int code) override
    {
        if (code == Core::processingStarted)
            ++runsStarted;
    }

    int runsStarted = 0;
};

/** Pumps the message loop until the condition holds or the time is up. */
template <typename Condition>
bool waitFor (Condition&& condition, int timeoutMs = settleTimeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

/** Lets the message loop run for a while: for checks that something does NOT happen
    while nothing else can be waited for (the watch is stopped). */
void keepRunningFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The program lists the folder every 3 s; the tests every 50 ms, and they wait for
    listings rather than for time. */
constexpr int testRescanIntervalMs = 50;

juce::Array<juce::File> filesIn (const juce::File& folder, bool recursive = false, const juce::String& pattern = "*")
{
    return folder.findChildFiles (juce::File::findFiles, recursive, pattern);
}

class WatchFolderCore : public ::testing::Test
{
protected:
    WatchFolderCore()
    {
        input.createDirectory();
        output.createDirectory();
        staging.createDirectory();
        io.setWatchfolderInputDir (input);
        io.setWatchfolderOutputDir (output);

        core.initialise();
        core.setMessageSink (&sink);
        core.addListener (&runs);

        auto owned = std::make_unique<WatchFolder> (core);
        owned->setRescanIntervalMs (testRescanIntervalMs);
        watchFolder = owned.get();
        core.setWatchFolder (std::move (owned));
    }

    ~WatchFolderCore() override
    {
        core.setWatchfolderEnabled (false);
        core.removeListener (&runs);
        core.setMessageSink (nullptr);
        ::chmod (output.getFullPathName().toRawUTF8(), 0755);
    }

    /** Waits (bounded) until the watch folder has looked at n more complete listings. */
    bool waitForListings (int n)
    {
        const int target = watchFolder->getNumListings() + n;
        return waitFor ([this, target]
                        { return watchFolder->getNumListings() >= target; });
    }

    /** A stereo 997 Hz tone at the given peak; -23 dBFS measures about -23 LUFS, which
        complies with "EBU R128 (2011)", -10 dBFS does not. Written to the staging folder. */
    juce::File makeTone (const juce::String& name, float peakDb, double seconds = 1.0, int channelMask = 0x3)
    {
        auto file = staging.getChildFile (name);
        EXPECT_TRUE (writeWav (file, channelMask, rate, 24, (juce::int64) (seconds * rate), sine (rate, 997.0, peakDb)));
        return file;
    }

    juce::File makeText (const juce::String& name, const juce::String& text)
    {
        auto file = staging.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    /** Drops a finished file into the input folder. */
    juce::File drop (const juce::File& staged)
    {
        auto dropped = input.getChildFile (staged.getFileName());
        EXPECT_TRUE (staged.copyFileTo (dropped));
        return dropped;
    }

    bool settled() const
    {
        return core.getNumJobs() == 0 && !core.isWatchfolderRunActive();
    }

    bool inputEmptyAndSettled() const { return filesIn (input).isEmpty() && settled(); }

    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
    TempFolder temp;
    juce::File input{temp.file ("in")};
    juce::File output{temp.file ("out")};
    juce::File staging{temp.file ("staging")};

    IOProvider io;
    Core core{&io, nullptr};
    CollectingSink sink;
    RunCounter runs;
    WatchFolder* watchFolder = nullptr;
};
} // namespace

//==============================================================================
TEST_F (WatchFolderCore, ScanModeSortsFilesByComplianceAndMovesUnreadableOnes)
{
    const auto good = makeTone ("good.wav", -23.0f);
    const auto loud = makeTone ("loud.wav", -10.0f);
    const auto notes = makeText ("notes.txt", "not audio");
    drop (good);
    drop (loud);
    drop (notes);

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));

    EXPECT_TRUE (output.getChildFile ("good_Compliant.wav").hasIdenticalContentTo (good));
    EXPECT_TRUE (output.getChildFile ("non_compliant/loud.wav").hasIdenticalContentTo (loud));
    EXPECT_TRUE (output.getChildFile ("Unreadable/notes.txt").hasIdenticalContentTo (notes));
    EXPECT_EQ (runs.runsStarted, 1);
    EXPECT_TRUE (sink.messages.empty());
}

TEST_F (WatchFolderCore, UnreadableFileAloneStartsNoRun)
{
    drop (makeText ("notes.txt", "not audio"));

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return filesIn (input).isEmpty(); }));

    EXPECT_TRUE (output.getChildFile ("Unreadable/notes.txt").existsAsFile());
    EXPECT_EQ (runs.runsStarted, 0);
    EXPECT_EQ (core.getNumJobs(), 0);
}

TEST_F (WatchFolderCore, NormaliseModeRemovesTheInputOnlyOnceTheOutputIsWritten)
{
    const auto loud = makeTone ("loud.wav", -10.0f, 2.0);
    const auto dropped = drop (loud);
    const auto normalised = output.getChildFile ("loud_Compliant.wav");
    core.setProcessingWithNormalizing (true);

    bool inputGoneBeforeOutput = false;
    core.setWatchfolderEnabled (true);

    ASSERT_TRUE (waitFor ([&]
                          {
                              if (! dropped.exists() && ! normalised.existsAsFile())
                                  inputGoneBeforeOutput = true;

                              return ! dropped.exists() && settled(); }));

    EXPECT_FALSE (inputGoneBeforeOutput);
    ASSERT_TRUE (normalised.existsAsFile());
    EXPECT_FALSE (normalised.hasIdenticalContentTo (loud));

    // The tone was 13 dB too loud; the normalised copy keeps its length and sits near
    // -23 dBFS peak (1 dB either way: the profile's loudness tolerance).
    const auto written = readBack (normalised);
    EXPECT_EQ (written.lengthInSamples, (juce::int64) (2.0 * rate));
    const auto peakDb = juce::Decibels::gainToDecibels (written.samples.getMagnitude (0, 0, written.samples.getNumSamples()));
    EXPECT_NEAR (peakDb, -23.0f, 1.0f);
}

TEST_F (WatchFolderCore, AFifoIsPassedOverUnopenedAndTheOtherFilesGoOn)
{
    // Opening it would block the message thread until a writer came.
    test_support::FifoWatchdog fifo (input.getChildFile ("x.wav"));
    ASSERT_TRUE (fifo.wasMade());
    const auto good = drop (makeTone ("good.wav", -23.0f));

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([&]
                          { return !good.exists() && settled(); }));
    ASSERT_TRUE (waitForListings (3));

    EXPECT_TRUE (output.getChildFile ("good_Compliant.wav").existsAsFile());
    EXPECT_FALSE (fifo.wasOpened());
    EXPECT_TRUE (fifo.getFile().exists());
    EXPECT_EQ (core.getNumJobs(), 0);
}

//==============================================================================
// A file copied in slowly is measured only once it stopped growing: the half-written
// file (whose header already promises the whole length) is neither imported nor moved.
TEST_F (WatchFolderCore, GrowingFileIsLeftAloneUntilItStopsGrowing)
{
    const auto whole = makeTone ("take.wav", -23.0f, 2.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));

    const auto growing = input.getChildFile ("take.wav");
    constexpr int numSteps = 8;
    const auto stepBytes = bytes.getSize() / (numSteps + 1);
    ASSERT_TRUE (growing.replaceWithData (bytes.getData(), stepBytes));

    // Listings 200 ms apart: the wait below sees a listing within one 20 ms turn of the
    // message loop, so the file grows long before the next listing starts.
    watchFolder->setRescanIntervalMs (200);
    core.setWatchfolderEnabled (true);

    // The file grows after every listing, over eight listings: no two consecutive
    // listings see it the same, so it is never taken while it grows.
    for (int step = 1; step <= numSteps; ++step)
    {
        ASSERT_TRUE (waitForListings (1));
        ASSERT_EQ (core.getNumJobs(), 0) << "imported while still growing, step " << step;
        ASSERT_EQ (runs.runsStarted, 0);

        const auto end = step == numSteps ? bytes.getSize() : stepBytes * (size_t)(step + 1);
        juce::FileOutputStream out (growing);
        ASSERT_TRUE (out.openedOk());
        out.write (static_cast<const char*> (bytes.getData()) + out.getPosition(), end - (size_t)out.getPosition());
    }

    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));
    EXPECT_TRUE (output.getChildFile ("take_Compliant.wav").hasIdenticalContentTo (whole));
    EXPECT_EQ (runs.runsStarted, 1);
}

//==============================================================================
// When the outputs cannot be written, every input stays where it is, unchanged, and is
// not taken again until it changes.
struct BlockedOutputCase
{
    const char* name;
    bool readOnlyFolder; // else the output paths are taken by folders
};

class WatchFolderCoreBlockedOutput : public WatchFolderCore,
                                     public ::testing::WithParamInterface<BlockedOutputCase>
{
};

TEST_P (WatchFolderCoreBlockedOutput, InputsStayAndAreRetriedOnlyWhenChanged)
{
    if (GetParam().readOnlyFolder)
    {
        if (::geteuid() == 0)
            GTEST_SKIP() << "file permissions do not bind the superuser";

        ASSERT_TRUE (output.getChildFile ("non_compliant").createDirectory());
        ASSERT_EQ (::chmod (output.getChildFile ("non_compliant").getFullPathName().toRawUTF8(), 0555), 0);
        ASSERT_EQ (::chmod (output.getFullPathName().toRawUTF8(), 0555), 0);
    }
    else
    {
        ASSERT_TRUE (output.getChildFile ("good_Compliant.wav").createDirectory());
        ASSERT_TRUE (output.getChildFile ("non_compliant/loud.wav").createDirectory());
    }

    const auto good = makeTone ("good.wav", -23.0f);
    const auto loud = makeTone ("loud.wav", -10.0f);
    const auto droppedGood = drop (good);
    const auto droppedLoud = drop (loud);

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted == 1 && settled(); }));

    EXPECT_TRUE (droppedGood.hasIdenticalContentTo (good));
    EXPECT_TRUE (droppedLoud.hasIdenticalContentTo (loud));

    // Two more listings of the unchanged folder take nothing.
    ASSERT_TRUE (waitForListings (2));
    EXPECT_EQ (runs.runsStarted, 1);
    EXPECT_EQ (core.getNumJobs(), 0);

    // A changed file is a new version and is tried again.
    ASSERT_TRUE (droppedGood.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1)));
    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted == 2 && settled(); }));
    EXPECT_TRUE (droppedGood.hasIdenticalContentTo (good));
    EXPECT_TRUE (droppedLoud.hasIdenticalContentTo (loud));
}

INSTANTIATE_TEST_SUITE_P (Cases, WatchFolderCoreBlockedOutput,
                          ::testing::Values (BlockedOutputCase{"ReadOnlyFolder", true},
                                             BlockedOutputCase{"OutputPathsTaken", false}),
                          [] (const ::testing::TestParamInfo<BlockedOutputCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
TEST_F (WatchFolderCore, UnreadableFilesOfTheSameNameBothSurvive)
{
    core.setWatchfolderEnabled (true);

    for (const auto* text : {"first", "second"})
    {
        drop (makeText ("notes.txt", text));
        ASSERT_TRUE (waitFor ([this]
                              { return filesIn (input).isEmpty(); }));
    }

    juce::StringArray contents;

    for (const auto& file : filesIn (output.getChildFile ("Unreadable")))
        contents.add (file.loadFileAsString());

    contents.sort (false);
    EXPECT_EQ (contents, juce::StringArray ({"first", "second"}));
    EXPECT_EQ (output.getChildFile ("Unreadable/notes.txt").loadFileAsString(), "first");
}

// More files than the folder list reads in one slice: the partial listings it announces
// are not acted on, and every file is taken exactly once.
TEST_F (WatchFolderCore, LargeFolderIsImportedOnce)
{
    constexpr int numFiles = 130;
    const auto tone = makeTone ("tone.wav", -23.0f, 0.5, 0x1);

    for (int i = 0; i < numFiles; ++i)
        ASSERT_TRUE (tone.copyFileTo (input.getChildFile ("tone" + juce::String (i).paddedLeft ('0', 3) + ".wav")));

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); },
                          120000));

    EXPECT_EQ (filesIn (output, true, "*.wav").size(), numFiles);
    EXPECT_TRUE (filesIn (output, true, "*(*").isEmpty()) << "a file was written twice";
    EXPECT_EQ (runs.runsStarted, 1);
}

//==============================================================================
// Folders that would feed the outputs back in (or be the same place) stop the watch,
// and the user is told why; nothing in the input folder is touched.
struct FolderCase
{
    const char* name;
    const char* inputPath; // relative to the temporary folder
    const char* outputPath;
    bool viaLink; // the output is a symbolic link to this path instead
};

class WatchFolderCoreFolders : public WatchFolderCore,
                               public ::testing::WithParamInterface<FolderCase>
{
};

TEST_P (WatchFolderCoreFolders, UnusableFoldersAreRefusedWithAMessage)
{
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (watchFolder->isWatching());
    ASSERT_TRUE (sink.messages.empty());

    const auto& testCase = GetParam();
    const auto newInput = temp.file (testCase.inputPath);
    auto newOutput = temp.file (testCase.outputPath);
    ASSERT_TRUE (newInput.createDirectory());

    if (testCase.viaLink)
    {
        const auto link = temp.file ("link");
        ASSERT_TRUE (newOutput.createSymbolicLink (link, true));
        newOutput = link;
    }
    else
    {
        ASSERT_TRUE (newOutput.createDirectory());
    }

    const auto waiting = newInput.getChildFile ("waiting.txt");
    ASSERT_TRUE (waiting.replaceWithText ("stays"));

    io.setWatchfolderOutputDir (newOutput);
    io.setWatchfolderInputDir (newInput);

    EXPECT_FALSE (watchFolder->isWatching());
    ASSERT_FALSE (sink.messages.empty());
    EXPECT_EQ (sink.messages.back().title, WatchFolder::messageTitle);
    EXPECT_EQ (sink.messages.back().kind, DialogMessage::errorKind);

    keepRunningFor (3 * testRescanIntervalMs); // the watch is stopped: no listing to wait for
    EXPECT_TRUE (waiting.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Cases, WatchFolderCoreFolders,
                          ::testing::Values (FolderCase{"SameFolder", "a", "a", false},
                                             FolderCase{"OutputInsideInput", "a", "a/results", false},
                                             FolderCase{"InputInsideOutput", "b/drop", "b", false},
                                             FolderCase{"SameFolderThroughLink", "c", "c", true}),
                          [] (const ::testing::TestParamInfo<FolderCase>& param)
                          { return std::string (param.param.name); });
