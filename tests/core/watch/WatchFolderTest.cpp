#include "core/watch/WatchFolder.h"
#include "bench/sonorell-bench/JobLine.h"
#include "core/Core.h"
#include "core/reports/JobReport.h"
#include "core/watch/KeptInputs.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FileVersion.h"
#include "engine/naming/PathBytes.h"

#include "core/support/WorkerFixtures.h"
#include "engine/support/TemporaryHome.h"
#include "engine/support/WaitingChild.h"
#include "support/CapturedLog.h"
#include "support/CompressedFixtures.h"
#include "support/FifoWatchdog.h"
#include "support/IllFormedNames.h"
#include "support/MessageLoopWaits.h"
#include "support/OggPages.h"
#include "support/ScopedMount.h"
#include "support/TestFileSystemMount.h"
#include "support/WithoutFileOverride.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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

        // Told of an import before the job can end (a watch-folder job leaves the list when
        // it ends): every job is held here for the test to look at afterwards.
        if (code == Core::jobListChanged && core != nullptr)
            for (auto& job : core->getJobList().getSharedJobs())
                if (std::find (seen.begin(), seen.end(), job) == seen.end())
                    seen.push_back (job);
    }

    int runsStarted = 0;
    Core* core = nullptr;
    std::vector<JobList::JobPtr> seen; ///< every job the list held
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

/** The files a user sees: the watch folder keeps its hidden lock file in its input. */
juce::Array<juce::File> filesIn (const juce::File& folder, bool recursive = false, const juce::String& pattern = "*")
{
    return folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, recursive, pattern);
}

/** A file that is no audio container proves nothing of its length and waits the longer
    wait before it is moved to "Unreadable": the tests of such files shorten it to this. */
constexpr int shortLongerWaitMs = 1000;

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
        runs.core = &core;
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

    /** Pumps the message loop until some job's scan has read its first block. */
    bool pumpUntilAScanHasBegun()
    {
        return test_support::pumpUntil ([this]
                                        {
                                            for (const auto& job : core.getJobList().getSharedJobs())
                                                if (job->getScanProgress() > 0.0f)
                                                    return true;
                                            return false; },
                                        settleTimeoutMs);
    }

    /** Stops the watch and starts a new one, as a later start of the program does. */
    void restartWatch()
    {
        core.setWatchfolderEnabled (false);
        auto restarted = std::make_unique<WatchFolder> (core);
        restarted->setRescanIntervalMs (testRescanIntervalMs);
        restarted->setIncompleteSettleMs (1000);
        watchFolder = restarted.get();
        core.setWatchFolder (std::move (restarted));
        core.setWatchfolderEnabled (true);
    }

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

    watchFolder->setIncompleteSettleMs (shortLongerWaitMs);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));

    EXPECT_TRUE (output.getChildFile ("good_Compliant.wav").hasIdenticalContentTo (good));
    EXPECT_TRUE (output.getChildFile ("non_compliant/loud.wav").hasIdenticalContentTo (loud));
    EXPECT_TRUE (output.getChildFile ("Unreadable/notes.txt").hasIdenticalContentTo (notes));
    EXPECT_EQ (runs.runsStarted, 1);

    // The file moved away is told; the processed ones are not.
    ASSERT_EQ (sink.messages.size(), 1u);
    EXPECT_EQ (sink.messages[0].message, "notes.txt was moved to \"Unreadable\": unsupported file type");
}

// A take judged without an output ("Scan & Normalize" of silence) stays, told once, and is
// judged again only once the profile changes, also while the watch runs.
TEST_F (WatchFolderCore, ATakeJudgedWithoutAnOutputIsJudgedAgainWhenTheProfileChanges)
{
    drop (makeTone ("silent.wav", -1000.0f)); // every sample rounds to zero
    const auto told = [this]
    {
        return (int)std::count_if (sink.messages.begin(), sink.messages.end(), [] (const DialogMessage& m)
                                   { return m.message.startsWith ("silent.wav: ") && m.message.contains ("is not processed again until it changes"); });
    };

    const auto allTold = [this]
    {
        juce::String text;

        for (const auto& m : sink.messages)
            text << m.message << "\n";

        return text;
    };

    core.setProcessingWithNormalizing (true);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([&]
                          { return told() == 1 && settled(); }))
        << allTold();
    ASSERT_TRUE (waitForListings (3));
    EXPECT_EQ (runs.runsStarted, 1);
    EXPECT_EQ (told(), 1);

    auto& settings = core.getDSPSettings();
    ASSERT_TRUE (settings.setCurrentProfile (settings.getCurrentProfileName() == "ATSC 85" ? "EBU R128 (2011)" : "ATSC 85"));
    ASSERT_TRUE (waitFor ([&]
                          { return told() == 2 && settled(); }));
    ASSERT_TRUE (waitForListings (3));
    EXPECT_EQ (runs.runsStarted, 2);
    EXPECT_EQ (told(), 2);
    EXPECT_TRUE (input.getChildFile ("silent.wav").existsAsFile());
}

TEST_F (WatchFolderCore, UnreadableFileAloneStartsNoRun)
{
    drop (makeText ("notes.txt", "not audio"));

    watchFolder->setIncompleteSettleMs (shortLongerWaitMs);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return filesIn (input).isEmpty(); }));

    EXPECT_TRUE (output.getChildFile ("Unreadable/notes.txt").existsAsFile());
    EXPECT_EQ (runs.runsStarted, 0);
    EXPECT_EQ (core.getNumJobs(), 0);
}

// An input on another file system than the output: the file is copied into "Unreadable" from
// the one descriptor it was opened on, and then only its name in the input goes.
TEST_F (WatchFolderCore, AnUnreadableFileIsCopiedAcrossFileSystemsAndLeavesTheInput)
{
    auto mounted = ScopedMount::tmpfs (input, "size=1m");
    juce::String whyNot;

    if (!mounted.made (whyNot))
        GTEST_SKIP() << whyNot.toStdString();

    drop (makeText ("notes.txt", "not audio"));
    watchFolder->setIncompleteSettleMs (shortLongerWaitMs);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return filesIn (input).isEmpty(); }))
        << (sink.messages.empty() ? juce::String() : sink.messages[0].message);

    EXPECT_EQ (output.getChildFile ("Unreadable/notes.txt").loadFileAsString(), "not audio");
    EXPECT_TRUE (input.findChildFiles (juce::File::findFiles, false, ".*taken-back*").isEmpty()) << "nothing left under a hidden name";
}

// A file of another type proves nothing of its length: a copy of it that pauses is not
// moved away half written, since it is moved to "Unreadable" only after the longer wait.
TEST_F (WatchFolderCore, AFileOfAnotherTypeIsMovedToUnreadableOnlyAfterTheLongerWait)
{
    constexpr int longerWaitMs = 5000;
    watchFolder->setIncompleteSettleMs (longerWaitMs);
    const auto notes = drop (makeText ("notes.txt", "not audio"));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    core.setWatchfolderEnabled (true);

    ASSERT_TRUE (waitForListings (10)); // some 500 ms: far more than two listings to agree
    const auto listedForMs = juce::Time::getMillisecondCounterHiRes() - started;

    if (listedForMs < longerWaitMs)
    {
        EXPECT_TRUE (notes.existsAsFile()) << "moved after " << listedForMs << " ms";
    }

    ASSERT_TRUE (waitFor ([this]
                          { return filesIn (input).isEmpty(); }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, longerWaitMs);
    EXPECT_TRUE (output.getChildFile ("Unreadable/notes.txt").existsAsFile());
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

// A symbolic link of the file's own user (a take linked in rather than moved) is read as its
// file: the job is done once, and then the link goes, never the file it leads to.
TEST_F (WatchFolderCore, ALinkOfTheFilesOwnerIsProcessedOnceAndOnlyTheLinkGoes)
{
    const auto loud = makeTone ("loud.wav", -10.0f, 2.0);
    const auto link = input.getChildFile ("linked.wav");
    core.setProcessingWithNormalizing (true);
    ASSERT_EQ (::symlink (loud.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));
    ASSERT_TRUE (waitForListings (watchFolder->getNumListings() + 3)); // nothing is offered again

    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_TRUE (loud.existsAsFile()) << "the file the link leads to stays";
    EXPECT_EQ (output.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 1);
    EXPECT_TRUE (output.getChildFile ("linked_Compliant.wav").existsAsFile());
    EXPECT_TRUE (sink.messages.empty()) << sink.messages[0].message;
}

// Links of one take (a backlog made with `ln`): deleting one after its job changes the change
// time that every other link shows, which is no change of what they hold. Each is processed
// once, and none is kept as "not the file read" to come out again as a second output.
TEST_F (WatchFolderCore, HardLinksOfOneTakeAreEachProcessedOnce)
{
    constexpr int numLinks = 8;
    const auto loud = makeTone ("loud.wav", -10.0f, 2.0);
    core.setProcessingWithNormalizing (true);

    for (int i = 0; i < numLinks; ++i)
        ASSERT_EQ (::link (loud.getFullPathName().toRawUTF8(), input.getChildFile ("take" + juce::String (i) + ".wav").getFullPathName().toRawUTF8()), 0);

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));
    ASSERT_TRUE (waitForListings (watchFolder->getNumListings() + 3)); // nothing is offered again

    juce::StringArray outputs;

    for (const auto& file : output.findChildFiles (juce::File::findFiles, false, "*.wav"))
        outputs.add (file.getFileName());

    outputs.sort (false);
    juce::StringArray expected;

    for (int i = 0; i < numLinks; ++i)
        expected.add ("take" + juce::String (i) + "_Compliant.wav");

    EXPECT_EQ (outputs.joinIntoString (", "), expected.joinIntoString (", "));
    EXPECT_TRUE (settled());
    EXPECT_TRUE (sink.messages.empty()) << sink.messages[0].message;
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

    // Left where it is, it is told once, however many listings saw it.
    ASSERT_EQ (sink.messages.size(), 1u);
    EXPECT_EQ (sink.messages[0].message, "x.wav stays in the input folder: not a regular file");
}

// JUCE's listing names a file by its decoded name: a Latin-1 name's valid WAV went to
// "Unreadable", "a<C0 AF>b.wav" was taken as "b.wav", and "voil<E0> ..." corrupted the heap.
// Such a file stays where it is, is named once (again after it left and came back), and the
// other files go on.
TEST_F (WatchFolderCore, NamesThatAreNotUtf8StayWhereTheyAreAndAreToldOnce)
{
    const auto tone = makeTone ("tone.wav", -23.0f);
    const auto good = drop (makeTone ("good.wav", -23.0f));
    test_support::IllFormedFiles made;
    std::vector<std::string> inputs;

    for (const auto& name : test_support::illFormedNames())
    {
        inputs.push_back (made.copy (tone, input, name.bytes));
        ASSERT_FALSE (inputs.back().empty()) << name.what;
    }

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([&]
                          { return !good.exists() && settled(); }));
    ASSERT_TRUE (waitForListings (3));

    EXPECT_TRUE (output.getChildFile ("good_Compliant.wav").existsAsFile());
    EXPECT_FALSE (output.getChildFile ("Unreadable").exists());
    for (const auto& written : filesIn (output, true))
        EXPECT_TRUE (written.getFileName().startsWith ("good_Compliant.")) << written.getFullPathName();
    EXPECT_EQ (runs.runsStarted, 1);
    for (const auto& path : inputs)
        EXPECT_TRUE (test_support::existsAtBytes (path)) << path;

    ASSERT_EQ (sink.messages.size(), 1u);
    EXPECT_EQ (sink.messages[0].title, "Watch folder");
    for (const auto& path : inputs)
        EXPECT_TRUE (sink.messages[0].message.contains (PathBytes::escapedName (test_support::stringOfBytes (path)))) << path;

    // Gone for a listing and back: named again, alone.
    ASSERT_EQ (::unlink (inputs[0].c_str()), 0);
    ASSERT_TRUE (waitForListings (2));
    ASSERT_EQ (made.copy (tone, input, test_support::illFormedNames()[0].bytes), inputs[0]);
    ASSERT_TRUE (waitForListings (2));

    ASSERT_EQ (sink.messages.size(), 2u);
    EXPECT_TRUE (sink.messages[1].message.contains ("caf\\xE9.wav"));
    EXPECT_FALSE (sink.messages[1].message.contains ("voil"));
    EXPECT_EQ (core.getNumJobs(), 0);
}

// JUCE's listing judged dots by the characters they decode to: a file named "<C0 AE>" (a dot
// in two bytes) was never listed and "<C0 AE>take.wav" was taken for a hidden file, so they
// stayed in the input unprocessed without a word. They are named like any other name that is
// not UTF-8; a file hidden by its "." byte is passed over in silence.
TEST_F (WatchFolderCore, NamesOfDotsInOtherBytesAreToldAndHiddenOnesAreNot)
{
    const auto tone = makeTone ("tone.wav", -23.0f);
    const auto good = drop (makeTone ("good.wav", -23.0f));
    test_support::IllFormedFiles made;
    std::vector<std::string> told;

    for (const std::string name : {"\xC0\xAE", "\xC0\xAE\xC0\xAE", "\xE0\x80\xAE", "\xC0\xAE"
                                                                                   "take.wav"})
    {
        told.push_back (made.copy (tone, input, name));
        ASSERT_FALSE (told.back().empty()) << name;
    }

    const auto hidden = made.copy (tone, input, ".caf\xE9.wav");
    ASSERT_FALSE (hidden.empty());

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([&]
                          { return !good.exists() && settled(); }));
    ASSERT_TRUE (waitForListings (3));

    EXPECT_TRUE (output.getChildFile ("good_Compliant.wav").existsAsFile());
    ASSERT_EQ (sink.messages.size(), 1u);
    const auto lines = juce::StringArray::fromLines (sink.messages[0].message);
    for (const auto& path : told)
    {
        EXPECT_TRUE (lines.contains (PathBytes::escapedName (test_support::stringOfBytes (path)))) << path;
        EXPECT_TRUE (test_support::existsAtBytes (path)) << path;
    }
    EXPECT_FALSE (sink.messages[0].message.contains ("caf"));
    EXPECT_TRUE (test_support::existsAtBytes (hidden));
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
// A copy that stalls longer than the listings take to agree (a network share, a USB disk, a
// tool writing in bursts) is not taken half-written: the rest would be written into a file
// whose job had deleted it. The writer holds the file open (a read lease tells), or opens it
// again for each piece, and then the container, which already says how long the whole is,
// tells. The take is processed whole once the copy ended.
struct StalledCopyCase
{
    const char* name;
    const char* extension;
    bool keepsItOpen;       // else it closes the file after the first piece and opens it again
    int incompleteSettleMs; // 0: only the lease can keep the file back
};

/** Writes bytes into a file in two pieces from a thread of its own, pausing after the first
    until resumed. */
class StalledCopy
{
public:
    StalledCopy (const juce::File& target, const juce::MemoryBlock& bytes, size_t firstBytes, bool keepsItOpen)
        : writer ([=, &bytes]
                  {
                      const auto* data = static_cast<const char*> (bytes.getData());
                      const auto path = target.getFullPathName();
                      int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                      bool ok = fd >= 0 && ::write (fd, data, firstBytes) == (ssize_t)firstBytes;

                      if (!keepsItOpen && fd >= 0)
                          ::close (fd);

                      paused.set_value (ok);
                      resume.get_future().wait();

                      if (!keepsItOpen)
                          fd = ::open (path.toRawUTF8(), O_WRONLY | O_APPEND);

                      const auto rest = bytes.getSize() - firstBytes;
                      ok = ok && fd >= 0 && ::write (fd, data + firstBytes, rest) == (ssize_t)rest;

                      if (fd >= 0)
                          ::close (fd);

                      done.set_value (ok); })
    {
    }

    ~StalledCopy()
    {
        if (!resumed)
            resume.set_value();

        writer.join();
    }

    std::future<bool> pausedAfterFirstPiece() { return paused.get_future(); }

    std::future<bool> finish()
    {
        resumed = true;
        resume.set_value();
        return done.get_future();
    }

private:
    std::promise<bool> paused, done;
    std::promise<void> resume;
    bool resumed = false;
    std::thread writer;
};

class WatchFolderCoreStalledCopy : public WatchFolderCore,
                                   public ::testing::WithParamInterface<StalledCopyCase>
{
protected:
    juce::File makeTake()
    {
        const auto wav = makeTone ("take.wav", -23.0f, 4.0);

        if (juce::String (GetParam().extension) == ".wav")
            return wav;

        const auto encoded = staging.getChildFile (juce::String ("take") + GetParam().extension);
        const juce::StringArray codec = juce::String (GetParam().extension) == ".flac" ? juce::StringArray{"-c:a", "flac"}
                                                                                       : juce::StringArray{"-c:a", "libmp3lame", "-b:a", "192k"};
        juce::StringArray arguments{"-i", wav.getFullPathName()};
        arguments.addArray (codec);
        arguments.add (encoded.getFullPathName());
        EXPECT_TRUE (compressed_fixtures::runFfmpeg (arguments));
        wav.deleteFile();
        return encoded;
    }

    /** The audio outputs written into the output folder and below. */
    juce::Array<juce::File> audioOutputs() const
    {
        auto found = filesIn (output, true, juce::String ("*") + GetParam().extension);
        found.removeIf ([] (const juce::File& f)
                        { return f.getFileName().startsWithChar ('.'); });
        return found;
    }
};

TEST_P (WatchFolderCoreStalledCopy, TheTakeIsProcessedWholeOnceTheCopyEnded)
{
    const auto whole = makeTake();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));

    const auto target = input.getChildFile (whole.getFileName());

    if (GetParam().keepsItOpen)
    {
        ASSERT_TRUE (target.replaceWithText ("probe"));
        const int fd = ::open (target.getFullPathName().toRawUTF8(), O_RDONLY);
        const bool leases = fd >= 0 && ::fcntl (fd, F_SETLEASE, F_RDLCK) == 0;
        ::close (fd);
        ASSERT_TRUE (target.deleteFile());

        if (!leases)
            GTEST_SKIP() << "this file system or user takes no leases";
    }

    watchFolder->setIncompleteSettleMs (GetParam().incompleteSettleMs);
    core.setWatchfolderEnabled (true);

    StalledCopy copy (target, bytes, bytes.getSize() / 4, GetParam().keepsItOpen);
    auto paused = copy.pausedAfterFirstPiece();
    ASSERT_EQ (paused.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    ASSERT_TRUE (paused.get());

    // The pause lasts many listings, far longer than two listings need to agree.
    ASSERT_TRUE (waitForListings (10));
    EXPECT_EQ (core.getNumJobs(), 0) << "taken while the copy stalled";
    EXPECT_EQ (runs.runsStarted, 0);
    ASSERT_EQ (target.getSize(), (juce::int64) (bytes.getSize() / 4));

    auto done = copy.finish();
    ASSERT_EQ (done.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    ASSERT_TRUE (done.get());

    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));

    const auto outputs = audioOutputs();
    ASSERT_EQ (outputs.size(), 1);
    EXPECT_TRUE (outputs[0].hasIdenticalContentTo (whole)) << outputs[0].getFullPathName();
    EXPECT_EQ (runs.runsStarted, 1);
}

INSTANTIATE_TEST_SUITE_P (Copies, WatchFolderCoreStalledCopy,
                          ::testing::Values (StalledCopyCase{"WavHeldOpen", ".wav", true, 0},
                                             StalledCopyCase{"WavOpenedAgain", ".wav", false, 60000},
                                             StalledCopyCase{"FlacOpenedAgain", ".flac", false, 60000},
                                             StalledCopyCase{"Mp3OpenedAgain", ".mp3", false, 60000}),
                          [] (const ::testing::TestParamInfo<StalledCopyCase>& param)
                          { return std::string (param.param.name); });

// An Ogg Vorbis take that complies, once cut (a writer that stopped: no end-of-stream page)
// and once with a page lost: the cut one is processed as cut after the longer wait, the
// damaged one fails naming where; neither output is called compliant, and both inputs stay.
TEST_F (WatchFolderCore, ACutOggIsProcessedAsCutAndADamagedOneFailsBothStaying)
{
    const auto wav = makeTone ("take.wav", -23.0f, 10.0);
    const auto ogg = staging.getChildFile ("take.ogg");
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "libvorbis", "-page_duration", "250000", ogg.getFullPathName()}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (ogg.loadFileAsData (bytes));

    const auto cut = input.getChildFile ("cut.ogg");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() * 6 / 10));

    // A page of the second half left out, as a copy that lost a block leaves it.
    auto pages = ogg_pages::split (bytes);
    ASSERT_GT (pages.size(), 10u);
    pages.erase (pages.begin() + (long)(pages.size() / 2));
    const auto damaged = input.getChildFile ("damaged.ogg");
    const auto damagedBytes = ogg_pages::join (pages);
    ASSERT_TRUE (damaged.replaceWithData (damagedBytes.getData(), damagedBytes.getSize()));

    core.setProcessingWithNormalizing (true);
    watchFolder->setIncompleteSettleMs (1000);
    core.setWatchfolderEnabled (true);

    ASSERT_TRUE (waitFor ([this]
                          { return runs.seen.size() == 2 && settled(); }));

    for (const auto& seen : runs.seen)
    {
        const auto& job = *seen;
        const auto name = juce::File (job.getInputFiles()[0]).getFileName();
        SCOPED_TRACE (name);
        EXPECT_TRUE (job.hasErrorsOccured());
        const auto text = JobReport::failureText (job);

        if (name == "cut.ogg")
            EXPECT_TRUE (text.matchesWildcard ("Processed as cut: the file ends at 00:00:0?, before the end its header gives", false)) << text;
        else
            EXPECT_TRUE (text.contains ("damaged data at 00:00:0")) << text;
    }

    EXPECT_TRUE (filesIn (output, true, "*_Compliant*").isEmpty()) << "an output called compliant";

    EXPECT_EQ (cut.getSize(), (juce::int64) (bytes.getSize() * 6 / 10)) << "the cut input stays for its writer";
    EXPECT_TRUE (damaged.existsAsFile()) << "the damaged input stays";
}

// A file a recorder that died (or a copy that stopped for good) left behind says it holds
// more than it does. Once it stayed unchanged for the longer wait it is processed as the
// audio it holds, as a job with an error: its output and reports go with the failures, its
// row, JSON line and report say it was processed as cut and where it ends, and its input stays (a writer that resumes
// loses nothing) without being processed again, also by a later start. The whole take,
// once written, is processed under the plain name.
struct CutTakeCase
{
    const char* name;
    bool normalize;
    float peakDb;          // -23 complies (copied), -10 does not (normalised in that mode)
    const char* wholeName; // all names of a job share one number: a loud take's input report
                           // goes beside the cut's in non_compliant, and both take the next
};

class WatchFolderCoreCutTake : public WatchFolderCore,
                               public ::testing::WithParamInterface<CutTakeCase>
{
};

TEST_P (WatchFolderCoreCutTake, ACutTakeIsProcessedAsAnErrorAndItsInputStaysUntilItIsWhole)
{
    constexpr double takeSeconds = 20.0;
    constexpr juce::int64 bytesPerSecond = (juce::int64)rate * 2 * 3; // stereo, 24 bits
    const auto whole = makeTone ("take.wav", GetParam().peakDb, takeSeconds);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));

    // Half the audio: the header and the first 10 s (JUCE writes no chunk after the data).
    const auto cutBytes = bytes.getSize() - (size_t)(10 * bytesPerSecond);
    const auto cut = input.getChildFile ("take.wav");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), cutBytes));

    core.setProcessingWithNormalizing (GetParam().normalize);
    watchFolder->setIncompleteSettleMs (1000);
    core.setWatchfolderEnabled (true);

    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted == 1 && settled(); }));

    const juce::String told = "the file ends at 00:00:10 of the 00:00:20 its header gives";
    ASSERT_EQ (runs.seen.size(), 1u);
    const auto& job = *runs.seen[0];
    EXPECT_TRUE (job.hasErrorsOccured());
    EXPECT_EQ (JobReport::failureText (job), "Processed as cut: " + told) << "the row's text";
    EXPECT_EQ (JobLine::forJob (job)->getProperty ("error").toString(), "Processed as cut: " + told) << "the JSON line";

    const auto nonCompliant = output.getChildFile ("non_compliant");
    const auto cutOutputs = filesIn (nonCompliant, false, "*.wav");
    ASSERT_EQ (cutOutputs.size(), 1) << "the output goes with the failures";
    EXPECT_EQ (cutOutputs[0].getFileName(), "take.wav");
    EXPECT_TRUE (filesIn (output, false, "*.wav").isEmpty());
    EXPECT_EQ (readBack (cutOutputs[0]).lengthInSamples, (juce::int64) (10 * rate)) << "what the file holds";

    const auto reports = filesIn (nonCompliant, false, "*.txt");
    ASSERT_FALSE (reports.isEmpty());
    for (const auto& report : reports)
        EXPECT_TRUE (report.loadFileAsString().contains (told)) << report.getFileName();
    EXPECT_TRUE (filesIn (output, false, "*.txt").isEmpty());

    ASSERT_TRUE (cut.existsAsFile()) << "the input stays for its writer";
    EXPECT_EQ (cut.getSize(), (juce::int64)cutBytes);

    // Neither the next listings nor a later start take the same cut again.
    ASSERT_TRUE (waitForListings (5));
    restartWatch();
    ASSERT_TRUE (waitForListings (40)) << "40 listings of 50 ms: past the longer wait";
    EXPECT_EQ (runs.runsStarted, 1) << "processed again";
    EXPECT_EQ (core.getNumJobs(), 0);

    // The writer resumes: the whole take is a new version, processed under the plain name.
    {
        juce::FileOutputStream rest (cut);
        ASSERT_TRUE (rest.openedOk());
        ASSERT_TRUE (rest.write (static_cast<const char*> (bytes.getData()) + cutBytes, bytes.getSize() - cutBytes));
    }

    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));
    const auto wholeOutputs = filesIn (output, false, "*.wav");
    ASSERT_EQ (wholeOutputs.size(), 1);
    EXPECT_EQ (wholeOutputs[0].getFileName(), juce::String (GetParam().wholeName));
    EXPECT_EQ (readBack (wholeOutputs[0]).lengthInSamples, (juce::int64) (takeSeconds * rate));
    EXPECT_TRUE (KeptInputs::read (input).empty()) << "the record forgets a file that left";
}

INSTANTIATE_TEST_SUITE_P (Modes, WatchFolderCoreCutTake,
                          ::testing::Values (CutTakeCase{"ScanOfACompliantTake", false, -23.0f, "take_Compliant.wav"},
                                             CutTakeCase{"NormaliseCopyingACompliantTake", true, -23.0f, "take_Compliant.wav"},
                                             CutTakeCase{"NormaliseOfALoudTake", true, -10.0f, "take_Compliant (2).wav"}),
                          [] (const ::testing::TestParamInfo<CutTakeCase>& param)
                          { return std::string (param.param.name); });

// An input that another program opened for writing while its job read it is not deleted
// with the job's end: the rest of a copy would be written into a deleted file.
TEST_F (WatchFolderCore, AnInputOpenForWritingIsNotDeleted)
{
    // Long enough that its job still reads when the test opens it (the test acts within a few
    // milliseconds; the job reads for a second or more).
    const auto take = staging.getChildFile ("take.wav");
    ASSERT_TRUE (writeWav (take, 0x1, rate, 16, (juce::int64) (600.0 * rate), sine (rate, 997.0, -23.0f)));
    const auto dropped = drop (take);

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (pumpUntilAScanHasBegun());

    const int writer = ::open (dropped.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND);
    ASSERT_GE (writer, 0);

    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted == 1 && settled(); },
                          4 * settleTimeoutMs));
    ::close (writer);

    EXPECT_TRUE (dropped.hasIdenticalContentTo (take)) << "deleted while open for writing";
    const auto outputs = filesIn (output, true, "*.wav");
    ASSERT_EQ (outputs.size(), 1);
    EXPECT_TRUE (outputs[0].hasIdenticalContentTo (take));
}

//==============================================================================
// An input the program may not delete (here an immutable file; a sticky folder and a folder
// not writable are run as another user in BenchKeptInputsTest) is done all the same: its
// output is written once, it is told once with the cause and what to do, and neither a
// listing nor a later start takes that version again. Changed, it is a new file.
TEST_F (WatchFolderCore, AnInputThatCannotBeDeletedIsProcessedOnceAndToldOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting a file immutable (chattr +i) needs root";

    const auto dropped = drop (makeTone ("take.wav", -23.0f));
    const auto chattr = [&dropped] (const char* flag)
    {
        juce::ChildProcess process;
        return process.start (juce::StringArray{"chattr", flag, dropped.getFullPathName()}, 0) && process.waitForProcessToFinish (20000) && process.getExitCode() == 0;
    };

    if (!chattr ("+i"))
        GTEST_SKIP() << "this file system keeps no immutable flag";

    const juce::ScopeGuard mutableAgain{[&chattr]
                                        { chattr ("-i"); }};
    const auto toldAboutTheTake = [this]
    {
        int n = 0;
        for (const auto& message : sink.messages)
            n += message.message.contains ("take.wav") ? 1 : 0;
        return n;
    };

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([&]
                          { return runs.runsStarted == 1 && settled() && toldAboutTheTake() > 0; }));

    ASSERT_EQ (runs.seen.size(), 1u);
    EXPECT_FALSE (runs.seen[0]->hasErrorsOccured()) << "done, not failed: " << runs.seen[0]->getFailureReason();
    EXPECT_TRUE (runs.seen[0]->hasStateBit (JobState::analyzed));
    EXPECT_TRUE (dropped.existsAsFile());
    EXPECT_EQ (filesIn (output, true, "*.wav").size(), 1);

    ASSERT_EQ (toldAboutTheTake(), 1);
    const auto told = sink.messages.back().message;
    EXPECT_TRUE (told.contains ("could not be deleted") && told.contains ("immutable") && told.contains ("chattr -i")) << told;

    ASSERT_TRUE (waitForListings (10));
    restartWatch();
    ASSERT_TRUE (waitForListings (40)) << "40 listings of 50 ms: past the longer wait";
    EXPECT_EQ (runs.runsStarted, 1) << "processed again";
    EXPECT_EQ (toldAboutTheTake(), 1) << "told again";
    EXPECT_EQ (filesIn (output, true, "*.wav").size(), 1);

    // A new version (its flag taken off, its time set anew) is a new file, which goes.
    ASSERT_TRUE (chattr ("-i"));
    ASSERT_TRUE (dropped.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    ASSERT_TRUE (waitFor ([&]
                          { return !dropped.exists() && settled(); }));
    EXPECT_EQ (runs.runsStarted, 2);
    EXPECT_EQ (filesIn (output, true, "*.wav").size(), 2);
    ASSERT_TRUE (waitForListings (2));
    EXPECT_TRUE (KeptInputs::read (input).empty()) << "the record forgets a file that left";
}

//==============================================================================
// A share that reconnects while a job reads one of its files (a new mount over the old one,
// whose server goes on serving the job's open file) shows the file under a new device and
// inode number. It is the same file: its job ends as any other's (one output, the input
// deleted), and no listing offers it again.
struct RenewedMountCase
{
    const char* name;
    bool normalize;
    float peakDb; // a mono tone: -23 dBFS does not comply (a scan copies it), -10 is normalised
};

class WatchFolderCoreRenewedMount : public WatchFolderCore,
                                    public ::testing::WithParamInterface<RenewedMountCase>
{
};

TEST_P (WatchFolderCoreRenewedMount, AFileSeenThroughARenewedMountIsProcessedOnce)
{
    const auto served = temp.file ("served");
    ASSERT_TRUE (served.createDirectory());
    test_support::TestFileSystemMount share (served, temp.file ("share"));

    if (const auto why = share.mount(); why.isNotEmpty())
        GTEST_SKIP() << why;

    // Long enough that its job still reads when the test sees it begin (the test acts within
    // a few milliseconds; the job reads for a second or more).
    const auto take = staging.getChildFile ("take.wav");
    ASSERT_TRUE (writeWav (take, 0x1, rate, 16, (juce::int64) (300.0 * rate), sine (rate, 997.0, GetParam().peakDb)));
    ASSERT_TRUE (take.copyFileTo (served.getChildFile ("take.wav")));

    // The path's view, not the watch folder's (which reads through the folder it holds).
    const auto dropped = share.getMountPoint().getChildFile ("take.wav");
    const auto versionAtPath = [&dropped]
    {
        struct stat status;
        return ::stat (dropped.getFullPathName().toRawUTF8(), &status) == 0 ? std::optional<FileVersion> (FileVersion::of (status)) : std::nullopt;
    };
    const auto before = versionAtPath();
    ASSERT_TRUE (before.has_value());

    io.setWatchfolderInputDir (share.getMountPoint());
    core.setProcessingWithNormalizing (GetParam().normalize);
    watchFolder->setIncompleteSettleMs (1000); // a share's files wait the longer wait
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (pumpUntilAScanHasBegun());

    test_support::TestFileSystemMount renewed (served, share.getMountPoint());
    ASSERT_EQ (renewed.mount (1000000), juce::String());
    const auto after = versionAtPath();
    ASSERT_TRUE (after.has_value());
    ASSERT_NE (after->device, before->device) << "the renewed mount is a new device";
    ASSERT_NE (after->inode, before->inode);

    EXPECT_TRUE (waitFor ([this, &served]
                          { return !served.getChildFile ("take.wav").exists() && settled(); },
                          4 * settleTimeoutMs))
        << "the input is deleted as the file its job read";
    EXPECT_TRUE (waitForListings (5));
    EXPECT_EQ (runs.runsStarted, 1) << "offered again";

    const auto outputs = filesIn (output, true, "*.wav");
    ASSERT_EQ (outputs.size(), 1);
    EXPECT_EQ (readBack (outputs[0]).lengthInSamples, (juce::int64) (300.0 * rate));

    // The watch lets go of the mount before it goes.
    core.setWatchfolderEnabled (false);
}

INSTANTIATE_TEST_SUITE_P (Modes, WatchFolderCoreRenewedMount,
                          ::testing::Values (RenewedMountCase{"ScanCopy", false, -23.0f},
                                             RenewedMountCase{"Normalise", true, -10.0f}),
                          [] (const ::testing::TestParamInfo<RenewedMountCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
// Copy tools write a file under another name and rename it onto its own: a new take renamed
// onto one whose job is reading it is left in the folder, then taken as a file of its own.
// The take read lost its name, which changed its change time: nothing is published under its
// measure (its job fails outside its input), and nothing it did not read is deleted.
TEST_F (WatchFolderCore, AFileRenamedOntoAnInputWhileItsJobReadsItIsTakenAfterwards)
{
    // Long enough that its job is still reading when the test sees it begin (the test acts
    // within a few milliseconds; the job reads for a second or more); loud, so that
    // normalising writes a pass and deletes the input only at the end.
    constexpr double firstSeconds = 600.0;
    const auto first = staging.getChildFile ("take.wav");
    ASSERT_TRUE (writeWav (first, 0x1, rate, 16, (juce::int64) (firstSeconds * rate), sine (rate, 997.0, -10.0f)));
    const auto second = makeTone ("take-second.wav", -10.0f, 2.0);
    const auto dropped = input.getChildFile ("take.wav");
    ASSERT_TRUE (first.moveFileTo (dropped));

    core.setProcessingWithNormalizing (true);
    core.setWatchfolderEnabled (true);

    ASSERT_TRUE (pumpUntilAScanHasBegun());
    ASSERT_EQ (std::rename (second.getFullPathName().toRawUTF8(), dropped.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); },
                          4 * settleTimeoutMs));

    const auto lengthOf = [this] (const char* name)
    { return probeAudioFile (output.getChildFile (name)).info.lengthInSamples; };

    EXPECT_EQ (lengthOf ("take_Compliant.wav"), (juce::int64) (2.0 * rate));
    EXPECT_FALSE (output.getChildFile ("take_Compliant (2).wav").exists());
}

// A file replaced by one of the same size and modification time (`cp -p`, `rsync -t`) is
// another file: it is offered again, though the one before it was refused.
TEST_F (WatchFolderCore, AReplacementOfTheSameSizeAndTimeIsOfferedAgain)
{
    const auto good = makeTone ("take.wav", -23.0f);
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));

    // What lies in the folder first is not audio, but as large and as old as the good take.
    const auto dropped = input.getChildFile ("take.wav");
    juce::MemoryBlock notAudio (goodBytes.getSize());
    notAudio.fillWith ('x');
    ASSERT_TRUE (dropped.replaceWithData (notAudio.getData(), notAudio.getSize()));
    const juce::Time modified (2024, 2, 29, 12, 0, 0, 0, false);
    ASSERT_TRUE (dropped.setLastModificationTime (modified));
    ASSERT_TRUE (good.setLastModificationTime (modified));

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitForListings (4));
    ASSERT_TRUE (dropped.existsAsFile()) << "a refused file stays where it is";
    ASSERT_EQ (runs.runsStarted, 0);

    ASSERT_EQ (std::rename (good.getFullPathName().toRawUTF8(), dropped.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (dropped.getSize(), (juce::int64)notAudio.getSize());
    ASSERT_EQ (dropped.getLastModificationTime(), modified);

    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));

    juce::MemoryBlock copied;
    ASSERT_TRUE (output.getChildFile ("take_Compliant.wav").loadFileAsData (copied));
    EXPECT_EQ (copied, goodBytes);
    EXPECT_EQ (runs.runsStarted, 1);
}

//==============================================================================
// When the outputs cannot be written, every input stays where it is, unchanged: its failure
// is told once, naming the file and the cause, and it is tried again after a while until the
// outputs can be written. A file that fails for its own content is neither told nor retried.
struct BlockedOutputCase
{
    const char* name;
    bool readOnlyFolder; // else a plain file lies where the output folder should be
};

class WatchFolderCoreBlockedOutput : public WatchFolderCore,
                                     public ::testing::WithParamInterface<BlockedOutputCase>
{
protected:
    bool block()
    {
        if (!GetParam().readOnlyFolder)
            return output.deleteRecursively() && output.replaceWithText ("in the way");

        return output.getChildFile ("non_compliant").createDirectory() && ::chmod (output.getChildFile ("non_compliant").getFullPathName().toRawUTF8(), 0555) == 0 && ::chmod (output.getFullPathName().toRawUTF8(), 0555) == 0;
    }

    bool unblock()
    {
        if (!GetParam().readOnlyFolder)
            return output.deleteFile() && output.createDirectory();

        return ::chmod (output.getChildFile ("non_compliant").getFullPathName().toRawUTF8(), 0755) == 0 && ::chmod (output.getFullPathName().toRawUTF8(), 0755) == 0;
    }
};

using test_support::CapturedLog;

TEST_P (WatchFolderCoreBlockedOutput, InputsStayAreToldOnceAndAreRetriedUntilTheOutputCanBeWritten)
{
    if (GetParam().readOnlyFolder && ::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";

    ASSERT_TRUE (block());
    CapturedLog log;

    const auto good = makeTone ("good.wav", -23.0f);
    const auto loud = makeTone ("loud.wav", -10.0f);
    const auto nanFile = staging.getChildFile ("notanumber.wav");
    const auto tone = sine (rate, 997.0, -23.0f);
    ASSERT_TRUE (writeWav (nanFile, 0x3, rate, 32, (juce::int64)rate, [&tone] (int ch, juce::int64 frame)
                           { return frame == 30000 ? std::numeric_limits<float>::quiet_NaN() : tone (ch, frame); }));
    const auto droppedGood = drop (good);
    const auto droppedLoud = drop (loud);
    const auto droppedNan = drop (nanFile);

    watchFolder->setRetryIntervalMs (300);
    core.setWatchfolderEnabled (true);

    // A file at the output folder's path is no folder to use: nothing is read from the input
    // until a folder is there, told once; then every file goes through.
    if (!GetParam().readOnlyFolder)
    {
        const auto toldWaiting = [this]
        {
            int n = 0;

            for (const auto& message : sink.messages)
                n += message.message.startsWith ("The watch folder takes no files") ? 1 : 0;

            return n;
        };

        ASSERT_TRUE (waitFor ([&]
                              { return toldWaiting() > 0; }));
        keepRunningFor (10 * testRescanIntervalMs);
        EXPECT_EQ (toldWaiting(), 1);
        EXPECT_EQ (runs.runsStarted, 0);
        EXPECT_TRUE (droppedGood.hasIdenticalContentTo (good));
        ASSERT_TRUE (unblock());
        ASSERT_TRUE (waitFor ([&]
                              { return !droppedGood.exists() && !droppedLoud.exists() && settled(); }));
        return;
    }

    // The first run and two retries, each failing for the same cause.
    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted >= 3 && settled(); }));

    EXPECT_TRUE (droppedGood.hasIdenticalContentTo (good));
    EXPECT_TRUE (droppedLoud.hasIdenticalContentTo (loud));
    EXPECT_TRUE (droppedNan.hasIdenticalContentTo (nanFile));

    std::map<juce::String, int> told;
    std::map<juce::String, int> timesShown;

    for (const auto& message : sink.messages)
    {
        ++timesShown[message.title + ": " + message.message];

        if (message.title != WatchFolder::messageTitle)
            continue; // the reports that could not be written either, told at the run's end

        // The output's failure, or the content's, which keeps the file until it changes.
        EXPECT_TRUE (message.message.contains ("could not be") || message.message.contains ("until it changes")) << message.message;

        for (const auto* name : {"good.wav", "loud.wav", "notanumber.wav"})
            if (message.message.startsWith (name))
                ++told[name];
    }

    for (const auto& [text, times] : timesShown)
        EXPECT_EQ (times, 1) << "told again: " << text;

    EXPECT_EQ (told["good.wav"], 1) << "told once, however often it was tried";
    EXPECT_EQ (told["loud.wav"], 1);
    EXPECT_EQ (told["notanumber.wav"], 1) << "a file failing for its content is told once, as staying";
    EXPECT_EQ (log.countContaining ("Watch folder: good.wav was not processed"), 1);
    EXPECT_EQ (log.countContaining ("Worker: notanumber"), 1) << "a file failing for its content is not retried";

    // Once the outputs can be written, the next retry takes them.
    ASSERT_TRUE (unblock());
    ASSERT_TRUE (waitFor ([&]
                          { return !droppedGood.exists() && !droppedLoud.exists() && settled(); }));

    EXPECT_TRUE (output.getChildFile ("good_Compliant.wav").hasIdenticalContentTo (good));
    EXPECT_TRUE (output.getChildFile ("non_compliant/loud.wav").hasIdenticalContentTo (loud));
    EXPECT_TRUE (droppedNan.hasIdenticalContentTo (nanFile)) << "a file failing for its content stays";
}

INSTANTIATE_TEST_SUITE_P (Cases, WatchFolderCoreBlockedOutput,
                          ::testing::Values (BlockedOutputCase{"ReadOnlyFolder", true},
                                             BlockedOutputCase{"PlainFileInTheWay", false}),
                          [] (const ::testing::TestParamInfo<BlockedOutputCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
/** Sets an environment variable for the life of the object. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameToSet, const juce::String& value)
        : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            oldValue = juce::String (old);

        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (oldValue.has_value())
            ::setenv (name, oldValue->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<juce::String> oldValue;
};

// A try that fails for a cause outside the input (here its pass file, on a full disk) leaves
// nothing in the watch output: no report, no staging file, no number taken. The retries fail
// alike though each names another pass file, and the cause is told once. Once the disk has
// room, the take gets the first number, as if the failed tries had never been.
TEST_F (WatchFolderCore, ATryThatFailedOutsideTheInputLeavesNothingAndTheRetryKeepsTheNumber)
{
    const auto passFolder = temp.file ("pass");
    ASSERT_TRUE (passFolder.createDirectory());
    auto small = ScopedMount::tmpfs (passFolder, "size=64k"); // a 2 s stereo 24-bit pass file needs 576 kB
    juce::String whyNot;

    if (!small.made (whyNot))
        GTEST_SKIP() << whyNot.toStdString();

    const ScopedEnvironment tmpdir ("TMPDIR", passFolder.getFullPathName());
    core.setProcessingWithNormalizing (true);
    const auto loud = makeTone ("loud.wav", -10.0f, 2.0);
    const auto dropped = drop (loud);

    watchFolder->setRetryIntervalMs (300);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted >= 3 && settled(); }));

    int told = 0;

    for (const auto& message : sink.messages)
        told += message.title == WatchFolder::messageTitle && message.message.startsWith ("loud.wav was not processed") ? 1 : 0;

    EXPECT_EQ (told, 1) << "the same cause, whatever pass file its text names";
    EXPECT_TRUE (dropped.hasIdenticalContentTo (loud));
    EXPECT_EQ (filesIn (output, true).size(), 0) << "a failed try leaves nothing: " << filesIn (output, true).getFirst().getFullPathName();

    ASSERT_TRUE (small.remount ("size=16m"));
    ASSERT_TRUE (waitFor ([&]
                          { return !dropped.exists() && settled(); }));

    juce::StringArray found;

    for (const auto& f : filesIn (output, true))
        found.add (f.getRelativePathFrom (output));

    found.sort (false);
    EXPECT_EQ (found, (juce::StringArray{"loud_Compliant.txt", "loud_Compliant.wav", "non_compliant/loud.txt"}))
        << found.joinIntoString (", ");
    EXPECT_EQ (filesIn (passFolder, false, "*.sonoTemp").size(), 0);
}

//==============================================================================
// The watch output taken away during a run (its share unmounted, or the folder renamed) is
// missing: it is not made again, nothing is read from the input meanwhile, that is told once,
// and the takes go to the folder once it is back.
struct TakenAwayCase
{
    const char* name;
    bool bindMount; // else the folder is renamed away and back
};

void PrintTo (const TakenAwayCase& c, std::ostream* os)
{
    *os << c.name;
}

class WatchFolderCoreTakenAway : public WatchFolderCore,
                                 public ::testing::WithParamInterface<TakenAwayCase>
{
};

TEST_P (WatchFolderCoreTakenAway, TheOutputIsNotMadeAgainAndTheTakesWaitUntilItIsBack)
{
    const auto share = temp.file ("share");
    const auto mountPoint = temp.file ("mnt");
    ASSERT_TRUE (share.getChildFile ("out").createDirectory());
    ASSERT_TRUE (mountPoint.createDirectory());
    std::optional<ScopedMount> mounted;
    auto watchOutput = output;

    if (GetParam().bindMount)
    {
        mounted.emplace (ScopedMount::bind (share, mountPoint));
        juce::String whyNot;

        if (!mounted->made (whyNot))
            GTEST_SKIP() << whyNot.toStdString();

        watchOutput = mountPoint.getChildFile ("out");
        io.setWatchfolderOutputDir (watchOutput); // chosen while the share is there
    }

    const auto away = temp.file ("away");
    const auto takeAway = [&]
    { return GetParam().bindMount ? mounted->unmount() : watchOutput.moveFileTo (away); };
    const auto bringBack = [&]
    {
        if (!GetParam().bindMount)
            return away.moveFileTo (watchOutput);

        mounted.reset();
        mounted.emplace (ScopedMount::bind (share, mountPoint));
        juce::String whyNot;
        return mounted->made (whyNot);
    };

    watchFolder->setRetryIntervalMs (300);
    core.setWatchfolderEnabled (true);
    drop (makeTone ("first.wav", -23.0f));
    ASSERT_TRUE (waitFor ([this]
                          { return inputEmptyAndSettled(); }));
    ASSERT_TRUE (watchOutput.getChildFile ("first_Compliant.wav").existsAsFile());

    ASSERT_TRUE (takeAway());
    const auto second = drop (makeTone ("second.wav", -23.0f));
    const auto missing = ConfiguredFolders::missingText (IOProvider::watchOutputFolderLabel, watchOutput);

    const auto told = [&]
    {
        int n = 0;

        for (const auto& message : sink.messages)
            n += message.message.contains (missing) ? 1 : 0;

        return n;
    };

    // Nothing is read from the input while its output is missing: told once, and waited for.
    ASSERT_TRUE (waitFor ([&]
                          { return told() > 0; }));
    keepRunningFor (10 * testRescanIntervalMs);

    EXPECT_TRUE (second.existsAsFile()) << "kept for the retry";
    EXPECT_FALSE (watchOutput.exists()) << "made again";
    EXPECT_EQ (told(), 1) << (sink.messages.empty() ? juce::String() : sink.messages.back().message);

    ASSERT_TRUE (bringBack());
    ASSERT_TRUE (waitFor ([&]
                          { return !second.exists() && settled(); }));
    const auto outFolder = GetParam().bindMount ? share.getChildFile ("out") : watchOutput;
    EXPECT_TRUE (outFolder.getChildFile ("second_Compliant.wav").existsAsFile());
    EXPECT_TRUE (outFolder.getChildFile ("first_Compliant.wav").existsAsFile());
    core.setWatchfolderEnabled (false);
}

INSTANTIATE_TEST_SUITE_P (Cases, WatchFolderCoreTakenAway,
                          ::testing::Values (TakenAwayCase{"FolderRenamedAway", false},
                                             TakenAwayCase{"ShareUnmounted", true}),
                          [] (const ::testing::TestParamInfo<TakenAwayCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
// The input folder reached through a link of the program's own user (or root's: the tests run
// as either) is watched through it; an input folder its owner renames and makes again is the
// folder watched from then on, and the one renamed away is read no more.
struct InputPathCase
{
    const char* name;
    bool ownLink; // else the folder is renamed and made again during the run
};

void PrintTo (const InputPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class WatchFolderCoreInputPath : public WatchFolderCore,
                                 public ::testing::WithParamInterface<InputPathCase>
{
};

TEST_P (WatchFolderCoreInputPath, IsWatchedAsToday)
{
    const auto real = temp.file ("real-in");
    ASSERT_TRUE (real.createDirectory());

    if (GetParam().ownLink)
    {
        const auto link = temp.file ("in-link");
        ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        io.setWatchfolderInputDir (link);
    }

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (watchFolder->isWatching());
    const auto into = GetParam().ownLink ? real : input;
    ASSERT_TRUE (makeTone ("first.wav", -23.0f).copyFileTo (into.getChildFile ("first.wav")));
    ASSERT_TRUE (waitFor ([&]
                          { return output.getChildFile ("first_Compliant.wav").existsAsFile() && filesIn (into).isEmpty() && settled(); }));

    if (GetParam().ownLink)
        return;

    const auto old = temp.file ("in-old");
    ASSERT_TRUE (input.moveFileTo (old));
    ASSERT_TRUE (input.createDirectory());
    ASSERT_TRUE (makeTone ("left.wav", -23.0f).copyFileTo (old.getChildFile ("left.wav")));
    drop (makeTone ("second.wav", -23.0f));
    ASSERT_TRUE (waitFor ([&]
                          { return output.getChildFile ("second_Compliant.wav").existsAsFile() && inputEmptyAndSettled(); }));
    ASSERT_TRUE (waitForListings (2));
    EXPECT_TRUE (old.getChildFile ("left.wav").existsAsFile()) << "the folder renamed away was read";
    EXPECT_FALSE (output.getChildFile ("left_Compliant.wav").exists());
}

INSTANTIATE_TEST_SUITE_P (Cases, WatchFolderCoreInputPath,
                          ::testing::Values (InputPathCase{"OwnLink", true},
                                             InputPathCase{"RenamedAndMadeAgain", false}),
                          [] (const ::testing::TestParamInfo<InputPathCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
TEST_F (WatchFolderCore, UnreadableFilesOfTheSameNameBothSurvive)
{
    watchFolder->setIncompleteSettleMs (shortLongerWaitMs);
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
// A run that died (a crash, kill -9) left hidden copies in the watch output folders; the
// next start of the watch folder removes those of makers that ended here, and only those.
TEST_F (WatchFolderCore, StartRemovesTheStagingFilesOfRunsThatDied)
{
    fixtures::WaitingChild ended;
    const auto endedMaker = ended.maker();
    ended.end();
    ASSERT_TRUE (endedMaker.isKnown());

    auto endedElsewhere = endedMaker;
    endedElsewhere.host = "elsewhere";

    const auto stage = [] (const juce::File& folder, const juce::String& name)
    {
        EXPECT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("staged audio"));
        return file;
    };

    const auto nonCompliant = output.getChildFile ("non_compliant");
    const juce::File removed[] = {
        stage (output, StagingFileName::stagingCopyName ("take_Compliant.wav", endedMaker, 1)),
        stage (nonCompliant, StagingFileName::stagingCopyName ("take.wav", endedMaker, 2)),
    };
    const juce::File kept[] = {
        stage (output, StagingFileName::makeStagingCopyName ("take_Compliant.wav")), // this process runs
        stage (output, StagingFileName::stagingCopyName ("take_Compliant.wav", endedElsewhere, 3)),
        stage (output, ".take_Compliant.wav.18c2f3a4b5d-3.sonoTemp"), // no maker in the name
        stage (output.getChildFile (WatchFolder::unreadableFolderName), StagingFileName::stagingCopyName ("notes.txt", endedMaker, 4)),
    };

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (watchFolder->waitForStagingSweep (settleTimeoutMs));

    for (const auto& file : removed)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();

    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}

//==============================================================================
// Folders that would feed the outputs back in (or be the same place) stop the watch,
// and the user is told why; nothing in the input folder is touched.
// A program that could not make sure it runs alone (its single-instance lock could not be
// taken) never takes files from the watch folder, and says so once.
TEST_F (WatchFolderCore, ARefusedWatchFolderNeverStartsAndSaysWhyOnce)
{
    const auto waiting = drop (makeTone ("take.wav", -23.0f));
    core.refuseWatchFolder ("no lock");

    core.setWatchfolderEnabled (true);
    io.setWatchfolderInputDir (input); // a folder setting starts it too, when it may start
    core.setWatchfolderEnabled (false);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (test_support::deliverPosted (5000));

    EXPECT_FALSE (watchFolder->isWatching());
    ASSERT_EQ (sink.messages.size(), 1u);
    EXPECT_EQ (sink.messages[0].title, Core::watchFolderRefusedTitle);
    EXPECT_EQ (sink.messages[0].message, juce::String (Core::watchFolderRefusedText) + " no lock");
    EXPECT_TRUE (core.isWatchfolderEnabled()); // the user's switch is kept for the next start

    keepRunningFor (3 * testRescanIntervalMs); // nothing to wait for: no listing is made
    EXPECT_EQ (watchFolder->getNumListings(), 0);
    EXPECT_TRUE (waiting.existsAsFile());
    EXPECT_EQ (runs.runsStarted, 0);
}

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

//==============================================================================
// Nothing in the watch output is ever replaced: a result whose name is taken (by an earlier
// result, a user's file or a folder) takes the first free " (n)", and its report the same
// number; an input is deleted only once its own output is in place under the name its job
// shows. A user's batch whose output folder is the watch output writes there the same way.
namespace
{
/** Keeps every job of the Core it sees, so that a watch-folder job's names can be read after
    it left the list. */
struct JobRecorder : public Core::ChangeListener
{
    explicit JobRecorder (Core& c)
        : core (c)
    {
    }

    void coreChanged (int) override
    {
        for (const auto& job : core.getJobList().getSharedJobs())
            if (std::find (jobs.begin(), jobs.end(), job) == jobs.end())
                jobs.push_back (job);
    }

    /** The last job seen for the input; null when none. */
    JobList::JobPtr lastJobFor (const juce::File& input) const
    {
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
            if ((*it)->getInputFiles().contains (input.getFullPathName()))
                return *it;

        return {};
    }

    Core& core;
    std::vector<JobList::JobPtr> jobs;
};

// A job whose input was cut while its scan read it fails before it has a report to write:
// no report failed, and none is told (a message without a report's name helped no one),
// while a report that was due and failed is told with its name and cause.
TEST_F (WatchFolderCore, AJobWhoseInputChangedWhileReadTellsNoReportFailure)
{
    JobRecorder recorder (core);
    core.addListener (&recorder);

    constexpr double seconds = 600.0; // still being read when the test sees its scan begin
    const auto take = staging.getChildFile ("take.wav");
    ASSERT_TRUE (writeWav (take, 0x1, rate, 16, (juce::int64) (seconds * rate), sine (rate, 997.0, -10.0f)));
    const auto dropped = input.getChildFile ("take.wav");
    ASSERT_TRUE (take.moveFileTo (dropped));

    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (pumpUntilAScanHasBegun());
    ASSERT_EQ (::truncate (dropped.getFullPathName().toRawUTF8(), dropped.getSize() / 2), 0);

    JobList::JobPtr first;
    ASSERT_TRUE (waitFor ([&]
                          {
                              first = recorder.jobs.empty() ? nullptr : recorder.jobs.front();
                              return first != nullptr && first->hasErrorsOccured() && settled(); },
                          4 * settleTimeoutMs));
    ASSERT_TRUE (test_support::deliverPosted (5000));
    core.removeListener (&recorder);

    EXPECT_TRUE (first->getFailureReason().startsWith ("reading the audio failed")) << first->getFailureReason();
    EXPECT_EQ (first->getReportError(), "");

    for (const auto& message : sink.messages)
        EXPECT_NE (message.title, ReportTasks::fileReportTitle) << message.message;
}

struct DroppedFile
{
    const char* name;
    float peakDb;   // a stereo tone: -23 complies, -10 does not
    double seconds; // each output's length tells whose it is
};

struct ExpectedAudio
{
    const char* path; // relative to the output folder
    double seconds;
};

struct WatchNamesCase
{
    const char* name;
    bool normalize;
    std::vector<const char*> existing;             // in the output before: "x/" a folder, else a user's file
    std::vector<std::vector<DroppedFile>> rounds;  // each dropped together, once the one before settled
    std::vector<ExpectedAudio> audio;              // every audio file of the output in the end
    bool audioInAnyOrder;                          // files dropped together take their numbers as they end
    std::vector<const char*> reports;              // reports that must be there
    std::vector<DroppedFile> batch = {};           // then run as a user's batch into the watch output
    std::vector<const char*> batchFromOutput = {}; // files of the output that batch takes in too
};

void PrintTo (const WatchNamesCase& c, std::ostream* os)
{
    *os << c.name;
}

class WatchFolderCoreNames : public WatchFolderCore,
                             public ::testing::WithParamInterface<WatchNamesCase>
{
protected:
    /** The dropped file in the format of its extension (ffmpeg for MP3 and WMA). */
    juce::File makeDropped (const DroppedFile& dropped)
    {
        const juce::File target = staging.getChildFile (dropped.name);

        if (target.hasFileExtension ("wav"))
            return makeTone (dropped.name, dropped.peakDb, dropped.seconds);

        const auto source = makeTone (target.getFileNameWithoutExtension() + "-source.wav", dropped.peakDb, dropped.seconds);
        const juce::StringArray codec = target.hasFileExtension ("mp3") ? juce::StringArray{"-c:a", "libmp3lame", "-b:a", "256k"}
                                                                        : juce::StringArray{"-c:a", "wmav2", "-b:a", "192k"};
        juce::ChildProcess ffmpeg;
        juce::StringArray command{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.getFullPathName()};
        command.addArray (codec);
        command.add (target.getFullPathName());
        EXPECT_TRUE (ffmpeg.start (command, juce::ChildProcess::wantStdOut));
        ffmpeg.readAllProcessOutput();
        EXPECT_TRUE (ffmpeg.waitForProcessToFinish (60000) && ffmpeg.getExitCode() == 0) << dropped.name;
        return target;
    }
};

TEST_P (WatchFolderCoreNames, NothingInTheOutputIsReplaced)
{
    const auto& c = GetParam();
    JobRecorder recorder (core);
    core.addListener (&recorder);
    core.setProcessingWithNormalizing (c.normalize);

    juce::StringArray userFiles;

    for (const auto* path : c.existing)
    {
        const auto f = output.getChildFile (path);

        if (juce::String (path).endsWithChar ('/'))
        {
            ASSERT_TRUE (f.createDirectory());
        }
        else
        {
            ASSERT_TRUE (f.getParentDirectory().createDirectory());
            ASSERT_TRUE (f.replaceWithText ("the user's own file"));
            userFiles.add (f.getFullPathName());
        }
    }

    // A WMA (and a file of any other container that proves nothing) waits the longer wait.
    watchFolder->setIncompleteSettleMs (shortLongerWaitMs);
    core.setWatchfolderEnabled (true);
    std::map<juce::String, juce::MemoryBlock> earlierResults;

    for (const auto& round : c.rounds)
    {
        juce::Array<juce::File> dropped;

        for (const auto& d : round)
            dropped.add (drop (makeDropped (d)));

        // Checked at every turn of the loop: an input that is gone has its output in place.
        juce::String deletedTooEarly;

        ASSERT_TRUE (waitFor ([&]
                              {
                                  for (const auto& droppedFile : dropped)
                                  {
                                      const auto job = recorder.lastJobFor (droppedFile);

                                      if (! droppedFile.exists() && job != nullptr)
                                          for (const auto& out : job->getOutputFiles())
                                              if (! juce::File (out).existsAsFile())
                                                  deletedTooEarly = droppedFile.getFileName() + " before " + out;
                                  }

                                  return inputEmptyAndSettled(); }));

        EXPECT_TRUE (deletedTooEarly.isEmpty()) << deletedTooEarly;

        // What earlier rounds left is untouched.
        for (const auto& [path, bytes] : earlierResults)
        {
            juce::MemoryBlock now;
            EXPECT_TRUE (juce::File (path).loadFileAsData (now));
            EXPECT_EQ (now, bytes) << path;
        }

        for (const auto& f : filesIn (output, true))
            f.loadFileAsData (earlierResults[f.getFullPathName()]);
    }

    if (!c.batch.empty() || !c.batchFromOutput.empty())
    {
        io.setOutputDir (output);
        io.setOutputPathGenerationType (IOProvider::customNormalizedFolderWithModifiedFileName);
        core.getReportManager().setCreateReportPerFile (true);
        core.setDisableSavingCompliantsOnScan (false);

        for (const auto& d : c.batch)
        {
            const auto usersFile = temp.file ("user").getChildFile (d.name);
            ASSERT_TRUE (usersFile.getParentDirectory().createDirectory());
            ASSERT_TRUE (makeDropped (d).moveFileTo (usersFile));
            EXPECT_FALSE (core.importFiles (usersFile, false).isError());
        }

        for (const auto* path : c.batchFromOutput)
            EXPECT_FALSE (core.importFiles (output.getChildFile (path), false).isError());

        core.startProcessing (true);
        ASSERT_TRUE (waitFor ([this]
                              { return !core.isUserBatchRunning(); }));

        for (const auto& [path, bytes] : earlierResults)
        {
            juce::MemoryBlock now;
            EXPECT_TRUE (juce::File (path).loadFileAsData (now));
            EXPECT_EQ (now, bytes) << path << " was written over by the user's batch";
        }
    }

    core.removeListener (&recorder);

    // Every audio file of the output, and whose it is (by its length).
    juce::StringArray found, expected;
    std::vector<double> foundSeconds, expectedSeconds;

    for (const auto& f : filesIn (output, true))
    {
        if (!f.hasFileExtension ("txt") && !userFiles.contains (f.getFullPathName()))
        {
            found.add (f.getRelativePathFrom (output));
            foundSeconds.push_back ((double)readBack (f).lengthInSamples / rate);
        }
    }

    for (const auto& e : c.audio)
    {
        expected.add (e.path);
        expectedSeconds.push_back (e.seconds);
    }

    found.sort (false);
    expected.sort (false);
    EXPECT_EQ (found, expected) << found.joinIntoString (", ");

    if (c.audioInAnyOrder)
    {
        std::sort (foundSeconds.begin(), foundSeconds.end());
        std::sort (expectedSeconds.begin(), expectedSeconds.end());
    }
    else
    {
        for (size_t i = 0; i < c.audio.size(); ++i)
            expectedSeconds[(size_t)expected.indexOf (c.audio[i].path)] = c.audio[i].seconds;

        foundSeconds.clear();

        for (const auto& path : expected)
            foundSeconds.push_back ((double)readBack (output.getChildFile (path)).lengthInSamples / rate);
    }

    ASSERT_EQ (foundSeconds.size(), expectedSeconds.size());

    for (size_t i = 0; i < foundSeconds.size(); ++i)
        EXPECT_NEAR (foundSeconds[i], expectedSeconds[i], 0.05) << expected[(int)i];

    for (const auto* report : c.reports)
        EXPECT_TRUE (output.getChildFile (report).existsAsFile()) << report;

    for (const auto& path : userFiles)
        EXPECT_EQ (juce::File (path).loadFileAsString(), "the user's own file");

    // Each job names the files it wrote (a scan of a result names that file as its copy).
    juce::StringArray named;

    for (const auto& job : recorder.jobs)
        for (const auto& out : job->getOutputFiles())
            named.add (juce::File (out).getRelativePathFrom (output));

    named.removeDuplicates (false);
    named.sort (false);
    EXPECT_EQ (named, expected) << named.joinIntoString (", ");
    EXPECT_TRUE (sink.messages.empty());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, WatchFolderCoreNames,
    ::testing::Values (
        WatchNamesCase{"ALaterTakeOfTheSameName",
                       true,
                       {},
                       {{{"take.wav", -10.0f, 2.0}}, {{"take.wav", -10.0f, 3.0}}},
                       {{"take_Compliant.wav", 2.0}, {"take_Compliant (2).wav", 3.0}},
                       false,
                       {"take_Compliant.txt", "take_Compliant (2).txt", "non_compliant/take.txt", "non_compliant/take (2).txt"}},
        // Both sides of a compliant take comply: each report keeps a name of its own.
        WatchNamesCase{"ACompliantTakesTwoReports",
                       true,
                       {},
                       {{{"good.wav", -23.0f, 2.0}}, {{"good.wav", -23.0f, 3.0}}},
                       {{"good_Compliant.wav", 2.0}, {"good_Compliant (2).wav", 3.0}},
                       false,
                       {"good_Compliant.txt", "good_Compliant_input.txt", "good_Compliant (2).txt", "good_Compliant (2)_input.txt"}},
        WatchNamesCase{"Mp3AndWmaDroppedTogether",
                       true,
                       {},
                       {{{"a.mp3", -10.0f, 2.0}, {"a.wma", -10.0f, 2.5}}},
                       {{"a_Compliant.wav", 2.0}, {"a_Compliant (2).wav", 2.5}},
                       true,
                       {"a_Compliant.txt", "a_Compliant (2).txt", "non_compliant/a.txt", "non_compliant/a (2).txt"}},
        WatchNamesCase{"AUsersFileInNonCompliant",
                       false,
                       {"non_compliant/loud.wav"},
                       {{{"loud.wav", -10.0f, 2.0}}},
                       {{"non_compliant/loud (2).wav", 2.0}},
                       false,
                       {"non_compliant/loud (2).txt"}},
        WatchNamesCase{"AFolderUnderThePlainName",
                       false,
                       {"good_Compliant.wav/"},
                       {{{"good.wav", -23.0f, 2.0}}},
                       {{"good_Compliant (2).wav", 2.0}},
                       false,
                       {"good_Compliant (2).txt"}},
        // The audio and its report move on together.
        WatchNamesCase{"AUsersFileUnderTheReportsName",
                       true,
                       {"take_Compliant.txt"},
                       {{{"take.wav", -10.0f, 2.0}}},
                       {{"take_Compliant (2).wav", 2.0}},
                       false,
                       {"take_Compliant (2).txt"}},
        // The user's batch of another take.wav keeps the watch folder's result and report.
        WatchNamesCase{"AUsersBatchAfterAResult",
                       true,
                       {},
                       {{{"take.wav", -10.0f, 2.0}}},
                       {{"take_Compliant.wav", 2.0}, {"take_Compliant (2).wav", 3.0}},
                       false,
                       {"take_Compliant.txt", "non_compliant/take.txt", "take_Compliant (2).txt"},
                       {{"take.wav", -10.0f, 3.0}}},
        // A scan of a result in non_compliant, and of another loud.wav whose copy goes there:
        // the result's report and the result stay.
        WatchNamesCase{"AUsersScanOfAResult",
                       false,
                       {},
                       {{{"loud.wav", -10.0f, 2.0}}},
                       {{"non_compliant/loud.wav", 2.0}, {"non_compliant/loud (2).wav", 2.5}},
                       false,
                       {"non_compliant/loud.txt", "non_compliant/loud (2).txt"},
                       {{"loud.wav", -10.0f, 2.5}},
                       {"non_compliant/loud.wav"}}),
    [] (const ::testing::TestParamInfo<WatchNamesCase>& param)
    { return std::string (param.param.name); });
} // namespace

//==============================================================================
namespace
{
/** The lines of the watch folder's messages: a message of several files lists one a line
    below its first line. */
juce::StringArray toldLines (const std::vector<DialogMessage>& messages)
{
    juce::StringArray lines;

    for (const auto& message : messages)
    {
        if (message.title != WatchFolder::messageTitle)
            continue;

        auto parts = juce::StringArray::fromLines (message.message);

        if (parts.size() > 1)
            parts.remove (0);

        lines.addArray (parts);
    }

    return lines;
}

int countStartingWith (const juce::StringArray& lines, const juce::String& start)
{
    int n = 0;

    for (const auto& line : lines)
        n += line.startsWith (start) ? 1 : 0;

    return n;
}
} // namespace

// Every file the watch folder leaves in its input, or moves away, is told once per version
// with its cause; a folder that cannot be listed is told once, and once more when it is back.
TEST_F (WatchFolderCore, WhatIsLeftOrMovedIsToldOncePerVersionAndAMissingInputFolderTwice)
{
    CapturedLog log;
    juce::Random random (58);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    drop (makeText ("notes.txt", "not audio"));
    const auto noiseFile = input.getChildFile ("noise.wav");
    ASSERT_TRUE (noiseFile.replaceWithData (noise.getData(), noise.getSize()));
    const auto locked = drop (makeTone ("locked.wav", -23.0f));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);

    // The import runs on this (the message) thread: there the file's permissions bind.
    test_support::WithoutFileOverride permissionsBind;
    ASSERT_TRUE (permissionsBind.isActive()) << "file permissions cannot be made to bind this superuser";

    // None of them proves itself whole: each is judged after the longer wait.
    watchFolder->setIncompleteSettleMs (shortLongerWaitMs);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return toldLines (sink.messages).size() >= 3; }));
    ASSERT_TRUE (waitForListings (4));

    auto lines = toldLines (sink.messages);
    EXPECT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("notes.txt was moved to \"Unreadable\": unsupported file type")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("noise.wav stays in the input folder: unsupported audio format")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("locked.wav stays in the input folder: unsupported audio format (Permission denied)")) << lines.joinIntoString ("\n");
    EXPECT_EQ (log.countContaining ("Watch folder: noise.wav stays in the input folder"), 1);
    EXPECT_TRUE (noiseFile.existsAsFile());
    EXPECT_TRUE (locked.existsAsFile());

    // A new version is told again; the unchanged file is not.
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (noiseFile.appendData (noise.getData(), noise.getSize()));
    ASSERT_TRUE (waitFor ([this]
                          { return countStartingWith (toldLines (sink.messages), "noise.wav") == 2; }));
    ASSERT_TRUE (waitForListings (4));
    lines = toldLines (sink.messages);
    EXPECT_EQ (countStartingWith (lines, "noise.wav"), 2);
    EXPECT_EQ (countStartingWith (lines, "locked.wav"), 1);
    EXPECT_EQ (countStartingWith (lines, "notes.txt"), 1);

    // The input folder goes away for a few listings and comes back.
    const auto away = temp.file ("in-away");
    const auto toldBefore = sink.messages.size();
    ASSERT_TRUE (input.moveFileTo (away));
    ASSERT_TRUE (waitFor ([&]
                          { return sink.messages.size() > toldBefore; }));
    keepRunningFor (10 * testRescanIntervalMs);
    ASSERT_TRUE (away.moveFileTo (input));
    ASSERT_TRUE (waitFor ([&]
                          { return sink.messages.size() > toldBefore + 1; }));
    ASSERT_TRUE (waitForListings (4));

    ASSERT_EQ (sink.messages.size(), toldBefore + 2);
    EXPECT_EQ (sink.messages[toldBefore].message, "The input folder " + input.getFullPathName() + " cannot be listed: No such file or directory. "
                                                                                                  "Files put there are processed once it can be listed again.");
    EXPECT_EQ (sink.messages[toldBefore + 1].message, "The input folder " + input.getFullPathName() + " can be listed again: its files are processed.");
    ::chmod (locked.getFullPathName().toRawUTF8(), 0644);
}

//==============================================================================
namespace
{
/** Runs a system tool (mkfs, losetup, mount) to its end. @param output  what it printed, or
    why it did not start. @returns whether it ran and exited with 0. */
bool runTool (const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess process;

    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        output = command[0] + " cannot be started";
        return false;
    }

    output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

/** A vfat disk image made with mkfs.vfat and mounted on a folder through a loop device, for
    as long as it lives. Only root can mount one, and only where the kernel has vfat. */
class VfatMount
{
public:
    VfatMount (const juce::File& image, const juce::File& mountPoint)
        : folder (mountPoint)
    {
        if (::geteuid() != 0)
        {
            why = "only root can mount a disk image";
            return;
        }

        if (!run ({"truncate", "-s", "16M", image.getFullPathName()}) || !run ({"mkfs.vfat", image.getFullPathName()}))
        {
            why = "mkfs.vfat (dosfstools) cannot make an image: " + output;
            return;
        }

        mounted = run ({"mount", "-t", "vfat", "-o", "loop", image.getFullPathName(), mountPoint.getFullPathName()});

        if (!mounted)
            why = "the vfat image cannot be mounted on a loop device: " + output.trim();
    }

    ~VfatMount()
    {
        if (mounted && !run ({"umount", folder.getFullPathName()}))
            run ({"umount", "-l", folder.getFullPathName()});
    }

    bool isMounted() const noexcept { return mounted; }
    const juce::String& whyNot() const noexcept { return why; }

private:
    bool run (const juce::StringArray& command) { return runTool (command, output); }

    juce::File folder;
    bool mounted = false;
    juce::String output, why;
};

struct RefusedNameCase
{
    const char* name;
    std::string inputBaseName; // the dropped take, "<base>.wav"; a compliant one, copied as "<base>_Compliant.wav"
    bool outputOnVfat;
};

class WatchFolderCoreRefusedNames : public WatchFolderCore,
                                    public ::testing::WithParamInterface<RefusedNameCase>
{
};
} // namespace

// An output name the output's disk refuses is told once with the output's name, and its
// input stays, never tried again while it is unchanged: every try would fail the same way.
TEST_P (WatchFolderCoreRefusedNames, AreToldOnceWithTheOutputsNameAndNotRetried)
{
    const auto& c = GetParam();
    std::unique_ptr<VfatMount> vfat;

    if (c.outputOnVfat)
    {
        vfat = std::make_unique<VfatMount> (temp.file ("vfat.img"), output);

        if (!vfat->isMounted())
            GTEST_SKIP() << vfat->whyNot();
    }

    CapturedLog log;
    const juce::String base (c.inputBaseName);
    const auto dropped = drop (makeTone (base + ".wav", -23.0f));
    const auto outputName = base + "_Compliant.wav";

    watchFolder->setRetryIntervalMs (200);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return !toldLines (sink.messages).isEmpty() && settled(); }));

    // Many retry intervals later it was neither tried again nor told again.
    keepRunningFor (10 * 200);
    ASSERT_TRUE (waitForListings (3));
    ASSERT_TRUE (settled());

    const auto lines = toldLines (sink.messages);
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith (base + ".wav was not processed: the output " + outputName + " could not be written: the disk of " + output.getFullPathName() + " does not accept this name (too long, or characters such as : ? * \" < > | or a trailing dot or space)."))
        << lines[0];
    EXPECT_EQ (runs.runsStarted, 1);
    EXPECT_EQ (log.countContaining ("Worker: " + base), 1);
    EXPECT_TRUE (dropped.hasIdenticalContentTo (staging.getChildFile (base + ".wav")));
    EXPECT_TRUE (filesIn (output, true, "*.wav").isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Cases, WatchFolderCoreRefusedNames,
                          ::testing::Values (
                              // 245 bytes: the output's 259 are more than a name may have anywhere.
                              RefusedNameCase{"TooLongOnceCompliantIsAdded", std::string (245, 'a'), false},
                              RefusedNameCase{"CharactersVfatRefuses", "take: first?", true}),
                          [] (const ::testing::TestParamInfo<RefusedNameCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
namespace
{
/** An ext4 disk image on a loop device, mounted read-only on a folder, whose device can be
    cut short under a file it holds: reads of the file's blocks past the cut then fail with
    EIO, as a failing disk or share gives them, while the file stays as it was (size, time,
    inode). Only root can set one up. */
class FailingDisk
{
public:
    FailingDisk (const juce::File& imageToUse, const juce::File& mountPointToUse)
        : image (imageToUse)
        , mountPoint (mountPointToUse)
    {
    }

    ~FailingDisk()
    {
        // The watch may still hold the folder as the test ends: detach it all the same, so
        // that no mount outlives the test.
        if (mounted && !run ({"umount", mountPoint.getFullPathName()}))
            run ({"umount", "-l", mountPoint.getFullPathName()});

        if (device.isNotEmpty())
            run ({"losetup", "-d", device});
    }

    /** Makes the image, writes the file that write makes (given the folder) and mounts it
        again read-only, so that nothing of it is cached. @returns why not, or empty. */
    juce::String setUp (const std::function<bool (const juce::File& folder)>& write)
    {
        if (::geteuid() != 0)
            return "only root can mount a disk image";

        // Lazy initialisation off: nothing writes to the disk in the background.
        if (!run ({"truncate", "-s", "32M", image.getFullPathName()}) || !run ({"mkfs.ext4", "-q", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.getFullPathName()}))
            return "mkfs.ext4 cannot make an image: " + output;

        if (!run ({"losetup", "-f", "--show", image.getFullPathName()}))
            return "no loop device: " + output.trim();

        device = output.trim();

        if (!mountPoint.createDirectory() || !run ({"mount", device, mountPoint.getFullPathName()}))
            return "the image cannot be mounted: " + output.trim();

        mounted = true;

        if (!write (mountPoint) || !run ({"umount", mountPoint.getFullPathName()}))
            return "the file cannot be written to the image";

        mounted = run ({"mount", "-o", "ro", device, mountPoint.getFullPathName()});
        return mounted ? juce::String() : "the image cannot be mounted again: " + output.trim();
    }

    /** Cuts the device keepBytes after the start of the file's first block.
        @returns whether it could be done. */
    bool cutAfter (const juce::File& file, juce::int64 keepBytes)
    {
        const auto start = firstPhysicalByte (file);

        if (start <= 0)
            return false;

        const auto size = (start + keepBytes) / 512 * 512;
        return run ({"truncate", "-s", juce::String (size), image.getFullPathName()}) && run ({"losetup", "-c", device});
    }

private:
    /** Where the file's first block lies on the device (FIEMAP); -1 when unknown. */
    static juce::int64 firstPhysicalByte (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return -1;

        // The header and room for one extent after it.
        alignas (fiemap) char buffer[sizeof (fiemap) + sizeof (fiemap_extent)] = {};
        auto* map = reinterpret_cast<fiemap*> (buffer);
        map->fm_length = FIEMAP_MAX_OFFSET;
        map->fm_extent_count = 1;
        const bool found = ::ioctl (fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0;
        ::close (fd);
        return found ? (juce::int64)map->fm_extents[0].fe_physical : -1;
    }

    bool run (const juce::StringArray& command) { return runTool (command, output); }

    juce::File image, mountPoint;
    juce::String device, output;
    bool mounted = false;
};
} // namespace

// A read that fails on a file nobody changed is the disk's fault, not the file's: the job
// fails for a cause outside its input, naming the read and its cause, and the input is told
// once and tried again.
TEST_F (WatchFolderCore, AReadThatFailsOnAnUnchangedFileIsToldAndRetried)
{
    const auto disk = temp.file ("disk");
    FailingDisk failing (temp.file ("disk.img"), disk);

    if (const auto why = failing.setUp ([] (const juce::File& folder)
                                        { return writeWav (folder.getChildFile ("take.wav"), 0x3, rate, 24, (juce::int64) (20 * rate), sine (rate, 997.0, -23.0f)); });
        why.isNotEmpty())
        GTEST_SKIP() << why;

    // The header and the first 256 KiB of audio read; the rest gives EIO.
    const auto take = disk.getChildFile ("take.wav");
    ASSERT_TRUE (failing.cutAfter (take, 256 * 1024));

    JobRecorder recorder (core);
    core.addListener (&recorder);
    io.setWatchfolderInputDir (disk);
    watchFolder->setRetryIntervalMs (300);
    core.setWatchfolderEnabled (true);

    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted >= 2 && settled(); }));
    core.setWatchfolderEnabled (false);
    ASSERT_TRUE (test_support::deliverPosted (5000));
    core.removeListener (&recorder);

    ASSERT_FALSE (recorder.jobs.empty());
    const auto& first = recorder.jobs.front();
    EXPECT_EQ (first->getFailureReason().upToLastOccurrenceOf (" at ", false, false),
               "reading the audio failed: the file cannot be read any further (Input/output error)");
    EXPECT_TRUE (first->failedOutsideTheInput());
    const auto step = first->getFailedStep();
    EXPECT_EQ (step.step, FailedStep::Step::read);
    EXPECT_EQ (step.path, take.getFullPathName());
    EXPECT_EQ (step.errorNumber, EIO);

    const auto lines = toldLines (sink.messages);
    EXPECT_EQ (countStartingWith (lines, "take.wav was not processed: reading the audio failed: the file cannot be read any further"), 1)
        << lines.joinIntoString ("\n");
    // The read-only disk holds no lock file either, which is told too.
    for (const auto& line : lines)
    {
        if (line.startsWith ("take.wav"))
        {
            EXPECT_TRUE (line.contains ("is tried again")) << line;
        }
    }

    EXPECT_TRUE (take.existsAsFile());
}

// A folder whose entries cannot be synced (here: one its user may write but not read, so it
// cannot be opened) is the disk's fault, not the input's: the job fails for a cause outside
// its input, naming the sync and the folder, and the input is told once and tried again
// until the folder can be synced.
TEST_F (WatchFolderCore, AnOutputFolderThatCannotBeSyncedIsToldAndRetried)
{
    // The workers start after this, on this thread, and so keep permissions binding.
    test_support::WithoutFileOverride permissionsBind;
    ASSERT_TRUE (permissionsBind.isActive()) << "file permissions cannot be made to bind this superuser";
    ASSERT_EQ (::chmod (output.getFullPathName().toRawUTF8(), 0333), 0);

    CapturedLog log;
    JobRecorder recorder (core);
    core.addListener (&recorder);
    const auto dropped = drop (makeTone ("take.wav", -23.0f));

    watchFolder->setRetryIntervalMs (300);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted >= 2 && settled(); }));
    ASSERT_TRUE (dropped.existsAsFile());

    ASSERT_EQ (::chmod (output.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (waitFor ([&]
                          { return !dropped.exists() && settled(); }));
    ASSERT_TRUE (test_support::deliverPosted (5000));
    core.removeListener (&recorder);

    ASSERT_FALSE (recorder.jobs.empty());
    const auto& first = recorder.jobs.front();
    EXPECT_EQ (first->getFailureReason(), "the output folder could not be synced: " + output.getFullPathName() + ": Permission denied");
    EXPECT_TRUE (first->failedOutsideTheInput());
    const auto step = first->getFailedStep();
    EXPECT_EQ (step.step, FailedStep::Step::sync);
    EXPECT_EQ (step.getFolder(), output);
    EXPECT_EQ (step.errorNumber, EACCES);

    const auto lines = toldLines (sink.messages);
    EXPECT_EQ (countStartingWith (lines, "take.wav was not processed: the output folder could not be synced"), 1) << lines.joinIntoString ("\n");
    EXPECT_EQ (log.countContaining ("Watch folder: take.wav was not processed"), 1);
}

// A link at "Unreadable" (planted by someone who may write the output folder) is never
// followed: a file bound there stays in the input, is told once and is tried again, and is
// moved once "Unreadable" is a folder.
TEST_F (WatchFolderCore, AFileBoundForALinkedUnreadableStaysAndIsMovedOnceItIsAFolder)
{
    const auto elsewhere = temp.file ("private");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto unreadable = output.getChildFile ("Unreadable");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), unreadable.getFullPathName().toRawUTF8()), 0);
    const auto notes = drop (makeText ("notes.txt", "not audio"));

    watchFolder->setIncompleteSettleMs (shortLongerWaitMs);
    watchFolder->setRetryIntervalMs (200);
    core.setWatchfolderEnabled (true);

    ASSERT_TRUE (waitFor ([this]
                          { return toldLines (sink.messages).size() >= 1; }));
    ASSERT_TRUE (waitForListings (10)); // each a retry: told once for all of them
    EXPECT_TRUE (notes.existsAsFile());
    EXPECT_TRUE (filesIn (elsewhere).isEmpty());

    const auto lines = toldLines (sink.messages);
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("notes.txt was not processed: unsupported file type; it could not be moved to \"Unreadable\""));
    EXPECT_TRUE (lines[0].contains ("Unreadable is a link, not a folder")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("tried again")) << lines[0];

    ASSERT_TRUE (unreadable.deleteFile());
    ASSERT_TRUE (waitFor ([this]
                          { return filesIn (input).isEmpty(); }));
    EXPECT_TRUE (unreadable.getChildFile ("notes.txt").existsAsFile());
    EXPECT_TRUE (filesIn (elsewhere).isEmpty());
}
