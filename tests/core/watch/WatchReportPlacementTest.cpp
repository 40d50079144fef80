// A watch-folder job is done only once its outputs and its reports are in place: a report
// that cannot be written fails the try, which takes back what it placed and keeps the input
// for the next try. The watch output lies on a small tmpfs that holds the audio but not its
// reports, then grows.

#include "core/Core.h"
#include "core/watch/WatchFolder.h"

#include "core/support/WorkerFixtures.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/support/TemporaryHome.h"
#include "support/CapturedLog.h"
#include "support/MessageLoopWaits.h"
#include "support/ScopedMount.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>

namespace watch_report_placement_test
{
using namespace WorkerFixtures;

constexpr double rate = 48000.0;
constexpr int settleTimeoutMs = 45000; // a few listings plus processing, with sanitizers on
constexpr int pageBytes = 4096;        // tmpfs counts its size in pages

struct CollectingSink : public MessageSink
{
    void showMessage (const DialogMessage& message) override { messages.push_back (message); }
    std::vector<DialogMessage> messages;
};

struct RunCounter : public Core::ChangeListener
{
    void coreChanged (int code) override { runsStarted += code == Core::processingStarted ? 1 : 0; }
    int runsStarted = 0;
};

/** Runs the message loop until the condition holds (false after settleTimeoutMs). */
bool waitFor (const std::function<bool()>& condition)
{
    return test_support::pumpUntil (condition, settleTimeoutMs);
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true))
        names.add (file.getRelativePathFrom (folder));

    names.sort (false);
    return names;
}

class WatchReportPlacement : public ::testing::Test
{
protected:
    WatchReportPlacement()
    {
        input.createDirectory();
        output.createDirectory();
        staging.createDirectory();
    }

    ~WatchReportPlacement() override
    {
        if (core != nullptr)
        {
            core->setWatchfolderEnabled (false);
            core->removeListener (&runs);
            core->setMessageSink (nullptr);
        }
    }

    /** Set after the output's disk is mounted: a folder is known with the disk it lies on. */
    void startCore()
    {
        io.setWatchfolderInputDir (input);
        io.setWatchfolderOutputDir (output);
        core = std::make_unique<Core> (&io, nullptr);
        core->initialise();
        core->setMessageSink (&sink);
        core->addListener (&runs);
        // Normalising a compliant input copies it and writes both reports.
        core->setProcessingWithNormalizing (true);

        auto owned = std::make_unique<WatchFolder> (*core);
        owned->setRescanIntervalMs (50);
        owned->setRetryIntervalMs (300);
        watchFolder = owned.get();
        core->setWatchFolder (std::move (owned));
    }

    bool settled() const { return core->getNumJobs() == 0 && !core->isWatchfolderRunActive(); }

    test_support::CapturedLog log; // made first, so that it outlives the Core's threads
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
    TempFolder temp;
    juce::File input{temp.file ("in")};
    juce::File output{temp.file ("out")};
    juce::File staging{temp.file ("staging")};
    IOProvider io;
    CollectingSink sink;
    RunCounter runs;
    std::unique_ptr<Core> core;
    WatchFolder* watchFolder = nullptr;
};

TEST_F (WatchReportPlacement, AnInputStaysUntilItsReportsAreWrittenThenGoesOnce)
{
    // A compliant tone: its output is its copy, of exactly its size.
    const auto good = staging.getChildFile ("good.wav");
    ASSERT_TRUE (writeWav (good, 0x3, rate, 24, (juce::int64)rate, sine (rate, 997.0, -23.0f)));

    // Room for the copy's pages and no more: the reports find the disk full.
    const auto copyPages = (good.getSize() + pageBytes - 1) / pageBytes;
    const auto mount = ScopedMount::tmpfs (output, "size=" + juce::String (copyPages * pageBytes));
    juce::String whyNot;

    if (!mount.made (whyNot))
        GTEST_SKIP() << whyNot;

    startCore();
    const auto dropped = input.getChildFile ("good.wav");
    ASSERT_TRUE (good.copyFileTo (dropped));
    core->setWatchfolderEnabled (true);

    // The first try and two retries, each failing on its reports.
    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted >= 3 && settled(); }));

    EXPECT_TRUE (dropped.hasIdenticalContentTo (good)) << "kept while its reports cannot be written";
    EXPECT_EQ (namesIn (output), juce::StringArray()) << "what a failed try placed is taken back";

    // Told once, by the report's name and the cause.
    std::map<juce::String, int> timesShown;

    for (const auto& message : sink.messages)
        ++timesShown[message.title + ": " + message.message];

    ASSERT_EQ (timesShown.size(), 1u) << (sink.messages.empty() ? juce::String() : sink.messages.front().message);
    const auto& [told, times] = *timesShown.begin();
    EXPECT_EQ (times, 1) << told;
    EXPECT_TRUE (told.startsWith (juce::String (WatchFolder::messageTitle) + ": good.wav was not processed: the report good_Compliant")) << told;
    EXPECT_TRUE (told.contains ("could not be written: ")) << told;
    EXPECT_TRUE (told.contains ("No space left on device")) << told;
    EXPECT_TRUE (told.contains ("tried again")) << told;

    // With room on the disk, the next try places the copy and both reports, then the input goes.
    ASSERT_TRUE (mount.remount ("size=16m"));
    ASSERT_TRUE (waitFor ([&]
                          { return !dropped.exists() && settled(); }));

    const auto placed = namesIn (output);
    EXPECT_EQ (placed.size(), 3) << placed.joinIntoString (", ");
    EXPECT_TRUE (output.getChildFile ("good_Compliant.wav").hasIdenticalContentTo (good)) << placed.joinIntoString (", ");

    for (const auto& name : placed)
        EXPECT_TRUE (name.startsWith ("good_Compliant")) << "processed once: " << placed.joinIntoString (", ");

    int numReports = 0;

    for (const auto& name : placed)
        numReports += name.endsWith (".txt") ? 1 : 0;

    EXPECT_EQ (numReports, 2) << "the input's and the output's report: " << placed.joinIntoString (", ");
    EXPECT_EQ (sink.messages.size(), 1u) << "nothing more is told";
}

// A try whose report fails is logged with the job's name escaped: a name holding line ends
// and U+202E adds no line to the log and reads in order.
TEST_F (WatchReportPlacement, AReportFailureIsLoggedWithTheNameEscaped)
{
    const juce::String name (juce::CharPointer_UTF8 ("take\nWorker: other.wav: done\n\xe2\x80\xae"
                                                     "vaw.wav"));
    const auto tone = staging.getChildFile ("tone.wav");
    ASSERT_TRUE (writeWav (tone, 0x3, rate, 24, (juce::int64)rate, sine (rate, 997.0, -23.0f)));

    // Room for the copy's pages and no more: the reports find the disk full.
    const auto copyPages = (tone.getSize() + pageBytes - 1) / pageBytes;
    const auto mount = ScopedMount::tmpfs (output, "size=" + juce::String (copyPages * pageBytes));
    juce::String whyNot;

    if (!mount.made (whyNot))
        GTEST_SKIP() << whyNot;

    startCore();
    ASSERT_TRUE (tone.copyFileTo (input.getChildFile (name)));
    core->setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([this]
                          { return runs.runsStarted >= 1 && settled(); }));
    core->setWatchfolderEnabled (false);

    const auto escapedName = ControlCharacters::escape (name);
    ASSERT_EQ (escapedName, "take\\nWorker: other.wav: done\\n\\u202Evaw.wav");
    juce::StringArray workerLines;

    for (const auto& line : log.linesWith (""))
        if (line.startsWith ("Worker: "))
            workerLines.add (line);

    ASSERT_FALSE (workerLines.isEmpty());

    for (const auto& line : workerLines)
    {
        EXPECT_TRUE (line.startsWith ("Worker: " + escapedName + ": ")) << line;
        EXPECT_FALSE (line.containsChar ('\n') || line.containsChar (0x202e)) << line;
    }
}
} // namespace watch_report_placement_test
