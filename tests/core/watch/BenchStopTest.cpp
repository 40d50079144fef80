// sonorell-bench ends on time whatever holds it up: a FIFO or another user's report at a
// report name is left and the report takes another name while the other takes go through;
// SIGTERM and SIGINT stop a batch with the lines of its finished jobs printed whole, and a
// watch run as its time does; a watch run with a backlog ends at its time, its takes not
// started left in the input and every take it placed told; a take of another user that a job
// is placing as the run ends is placed once and loses its input, so that the next run
// publishes nothing twice; a watch input on a share that stopped answering does not hold up
// the end of the run.

#include "core/reports/ReportTextBlocks.h"
#include "core/watch/InputFolderLock.h"
#include "engine/naming/StagingFileName.h"

#include "core/support/WorkerFixtures.h"
#include "support/HeldFifo.h"
#include "support/InotifyWatches.h"
#include "support/OtherUsers.h"
#include "support/TestFileSystemMount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace bench_stop_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

constexpr double rate = 48000.0;

// Time for a run on a loaded machine, and for the sanitizer lanes, which run the program too.
constexpr int slackMs = 60000;

/** The exit status of a batch that SIGTERM or SIGINT stopped before its end (README). */
constexpr int stoppedBatchStatus = 3;

std::vector<std::string> benchCommand (const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{SONORELL_BENCH_PROGRAM};
    command.insert (command.end(), arguments.begin(), arguments.end());
    return command;
}

/** The JSON lines of jobs in the output (stdout and stderr), each parsed; a line that does
    not parse whole fails the test. */
juce::Array<juce::var> jobLines (const juce::String& output)
{
    juce::Array<juce::var> lines;

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (!line.startsWithChar ('{'))
            continue;

        const auto parsed = juce::JSON::parse (line);
        EXPECT_TRUE (parsed.isObject()) << "a line cut short: " << line;

        if (parsed.hasProperty ("file"))
            lines.add (parsed);
    }

    return lines;
}

juce::var lineOf (const juce::Array<juce::var>& lines, const juce::String& fileName)
{
    for (const auto& line : lines)
        if (line["file"].toString().endsWith ("/" + fileName))
            return line;

    return {};
}

class BenchStop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program runs as this process's own user, through setpriv as the other tests run it.
        ASSERT_TRUE (home.createDirectory());
    }

    /** A 2 s tone at -20 dBFS: its loudness is far from every target, so it is normalised. */
    juce::File writeTake (const juce::File& file, float peakDb = -20.0f)
    {
        EXPECT_TRUE (writeWav (file, 0x3, rate, 16, (juce::int64) (2.0 * rate), sine (rate, 997.0, peakDb)));
        return file;
    }

    std::unique_ptr<users::Process> startBench (const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> variables{"HOME=" + home.getFullPathName().toStdString(),
                                           "TMPDIR=" + home.getFullPathName().toStdString(),
                                           "XDG_STATE_HOME=" + home.getFullPathName().toStdString()};
        variables.insert (variables.end(), environment.begin(), environment.end());
        auto bench = std::make_unique<users::Process> (::geteuid(), benchCommand (arguments), variables);
        bench->closeInput();
        return bench;
    }

    TempFolder temp;
    juce::File home{temp.file ("home")};
};

bool isFifo (const juce::File& file)
{
    struct stat status;
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO (status.st_mode);
}

/** The summary line: the last JSON line without a file. */
juce::var summaryLine (const juce::String& output)
{
    const auto lines = juce::StringArray::fromLines (output.trim());

    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWithChar ('{'))
        {
            const auto parsed = juce::JSON::parse (lines[i]);
            return parsed.hasProperty ("file") ? juce::var() : parsed;
        }

    return {};
}

/** The files whose names begin with a dot in the folder, as staging files do. */
juce::StringArray hiddenFilesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName().startsWithChar ('.'))
            names.add (entry.getFile().getFileName());

    return names;
}

struct PlantedReport
{
    const char* what;
    bool fifo;             // else an old report of ours, of another user
    bool needsAnotherUser; // the file is given to another user id
};
} // namespace bench_stop_test

using namespace bench_stop_test;

// Something at the name a batch's report would take in --reports: a FIFO (which a blocking
// open would wait on for ever, holding up every other report) or a colleague's old report in
// a shared report folder. Either is left as it is, the report takes another name, and the
// other takes are reported as usual.
TEST_F (BenchStop, AnythingButOurOwnReportAtAReportNameIsLeftAndHoldsNothingUp)
{
    const PlantedReport cases[] = {
        {"a FIFO", true, false},
        {"another user's old report", false, true},
    };

    for (const auto& planted : cases)
    {
        SCOPED_TRACE (planted.what);

        if (planted.needsAnotherUser && ::geteuid() != 0)
        {
            std::cout << "skipped: " << planted.what << " needs root to give a file to another user\n";
            continue;
        }

        const auto folder = temp.file (juce::String (planted.fifo ? "fifo" : "other"));
        const auto inputs = folder.getChildFile ("in"), reports = folder.getChildFile ("reports"), output = folder.getChildFile ("out");
        ASSERT_TRUE (inputs.createDirectory() && reports.createDirectory());

        for (const auto* name : {"take.wav", "other1.wav", "other2.wav"})
            writeTake (inputs.getChildFile (name));

        const auto atName = reports.getChildFile ("take.txt");
        const auto colleagues = juce::String (ReportText::reportHeaderLine) + "\nthe colleague's words\n";

        if (planted.fifo)
        {
            ASSERT_EQ (::mkfifo (atName.getFullPathName().toRawUTF8(), 0666), 0);
        }
        else
        {
            // Begins as ours would, so that only its owner tells it apart.
            ASSERT_TRUE (atName.replaceWithData (colleagues.toRawUTF8(), colleagues.getNumBytesAsUTF8()));
            ASSERT_EQ (::chown (atName.getFullPathName().toRawUTF8(), 12345, 12345), 0);
        }

        auto bench = startBench ({"--mode", "normalize", "--workers", "2", "--output", output.getFullPathName().toStdString(),
                                  "--reports", reports.getFullPathName().toStdString(), inputs.getFullPathName().toStdString()});
        const auto status = bench->wait (slackMs);
        ASSERT_EQ (status, 0) << "the run did not end in time, or failed:\n"
                              << bench->output();

        const auto lines = jobLines (bench->output());
        ASSERT_EQ (lines.size(), 3) << bench->output();

        for (const auto* name : {"take.wav", "other1.wav", "other2.wav"})
        {
            const auto line = lineOf (lines, name);
            EXPECT_TRUE (line["error"].isVoid()) << name << ": " << bench->output();
            EXPECT_TRUE (line["reportError"].isVoid()) << name << ": " << bench->output();
        }

        for (const auto* name : {"other1.txt", "other2.txt", "Compliant/take.txt", "Compliant/other1.txt"})
            EXPECT_TRUE (reports.getChildFile (name).existsAsFile()) << name;

        // What was there is there still; the take's input report went under another name.
        if (planted.fifo)
            EXPECT_TRUE (isFifo (atName));
        else
            EXPECT_EQ (atName.loadFileAsString(), colleagues);

        const auto takeReports = reports.findChildFiles (juce::File::findFiles, false, "take*.txt");
        ASSERT_EQ (takeReports.size(), 2) << "the take's own report, beside what was there";
        bool found = false;

        for (const auto& report : takeReports)
            found = found || (report != atName && report.loadFileAsString().contains ("take.wav"));

        EXPECT_TRUE (found) << "no report of the take beside " << planted.what;
    }
}

// The watch output with FIFOs at every name a take's reports could take: the run ends on
// time with exit 0, and the other take is processed.
TEST_F (BenchStop, FifosAtReportNamesInTheWatchOutputHoldNothingUp)
{
    const auto input = temp.file ("in"), output = temp.file ("out");
    ASSERT_TRUE (input.createDirectory() && output.createDirectory() && output.getChildFile ("non_compliant").createDirectory());

    for (const auto* name : {"take.txt", "take_input.txt", "take_Compliant.txt", "take_Compliant_input.txt", "non_compliant/take.txt", "non_compliant/take_input.txt"})
        ASSERT_EQ (::mkfifo (output.getChildFile (name).getFullPathName().toRawUTF8(), 0666), 0) << name;

    // Written under hidden names and moved in, as a writer that is done does.
    for (const auto* name : {"take.wav", "other.wav"})
    {
        const auto staged = writeTake (input.getChildFile (juce::String (".") + name + ".part"));
        ASSERT_TRUE (staged.moveFileTo (input.getChildFile (name)));
    }

    constexpr int seconds = 20;
    const auto started = std::chrono::steady_clock::now();
    auto bench = startBench ({"--mode", "normalize", "--watch", input.getFullPathName().toStdString(),
                              output.getFullPathName().toStdString(), "--seconds", std::to_string (seconds)});
    const auto status = bench->wait (seconds * 1000 + slackMs);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ (status, 0) << bench->output();
    EXPECT_LT (tookMs, seconds * 1000 + 15000) << "the run's end waited " << tookMs - seconds * 1000 << " ms";

    const auto lines = jobLines (bench->output());
    EXPECT_TRUE (lineOf (lines, "other.wav").isObject()) << bench->output();
    EXPECT_TRUE (lineOf (lines, "take.wav").isObject()) << bench->output();

    for (const auto* name : {"take.txt", "take_input.txt", "take_Compliant.txt", "take_Compliant_input.txt", "non_compliant/take.txt", "non_compliant/take_input.txt"})
        EXPECT_TRUE (isFifo (output.getChildFile (name))) << name;
}

// SIGTERM to a batch writing its lines to a file: every job whose output was placed has its
// line, each line is whole, and the status says the batch was stopped before its end. Two
// signals end the run at once, with the status of the second.
TEST_F (BenchStop, ABatchStoppedBySignalPrintsTheLineOfEveryJobWhoseOutputWasPlaced)
{
    const auto inputs = temp.file ("in"), output = temp.file ("out");
    ASSERT_TRUE (inputs.createDirectory());
    constexpr int numTakes = 40;

    for (int i = 0; i < numTakes; ++i)
        writeTake (inputs.getChildFile ("take" + juce::String (i).paddedLeft ('0', 2) + ".wav"));

    const auto placedOutputs = [&output]
    {
        // Outputs appear whole under their names; staging files are hidden.
        return output.findChildFiles (juce::File::findFiles, false, "take*.wav");
    };

    auto bench = startBench ({"--mode", "normalize", "--workers", "2", "--output", output.getFullPathName().toStdString(),
                              inputs.getFullPathName().toStdString()});
    ASSERT_TRUE (users::pollUntil ([&]
                                   { return placedOutputs().size() >= 3; },
                                   slackMs))
        << bench->output();
    ASSERT_EQ (::kill (bench->processId(), SIGTERM), 0);
    const auto status = bench->wait (slackMs);
    ASSERT_EQ (status, stoppedBatchStatus) << bench->output();

    const auto lines = jobLines (bench->output());
    const auto placed = placedOutputs();
    EXPECT_LT (placed.size(), numTakes) << "the batch ended before the signal could stop it";

    for (const auto& file : placed)
    {
        bool told = false;

        for (const auto& line : lines)
            told = told || line["output"].toString() == file.getFullPathName();

        EXPECT_TRUE (told) << file.getFileName() << " was placed without its line:\n"
                           << bench->output();
    }

    // Every line printed is of a job that ended: no output named that is not there.
    for (const auto& line : lines)
        if (line["output"].isString())
        {
            EXPECT_TRUE (juce::File (line["output"].toString()).existsAsFile()) << line["output"].toString();
        }

    // Two signals: the second ends it at once. Both wait while it is stopped, so that they
    // arrive one after the other however busy the machine is.
    const auto second = temp.file ("out2");
    auto again = startBench ({"--mode", "normalize", "--workers", "1", "--output", second.getFullPathName().toStdString(),
                              inputs.getFullPathName().toStdString()});
    ASSERT_TRUE (users::pollUntil ([&second]
                                   { return second.findChildFiles (juce::File::findFiles, false, "take*.wav").size() >= 1; },
                                   slackMs))
        << again->output();
    ASSERT_EQ (::kill (again->processId(), SIGSTOP), 0);
    ASSERT_EQ (::kill (again->processId(), SIGTERM), 0);
    ASSERT_EQ (::kill (again->processId(), SIGINT), 0);
    ASSERT_EQ (::kill (again->processId(), SIGCONT), 0);
    const auto endedBy = again->wait (slackMs);
    EXPECT_TRUE (endedBy == 128 + SIGTERM || endedBy == 128 + SIGINT) << endedBy << "\n"
                                                                      << again->output();
    jobLines (again->output()); // each line whole
}

// SIGTERM ends a watch run as the end of its time does: exit 0, its lock file removed, the
// jobs done printed.
TEST_F (BenchStop, AWatchRunEndsOnSigtermAsAtTheEndOfItsTime)
{
    const auto input = temp.file ("in"), output = temp.file ("out");
    ASSERT_TRUE (input.createDirectory() && output.createDirectory());
    const auto staged = writeTake (input.getChildFile (".take.wav.part"));
    ASSERT_TRUE (staged.moveFileTo (input.getChildFile ("take.wav")));

    auto bench = startBench ({"--mode", "normalize", "--watch", input.getFullPathName().toStdString(),
                              output.getFullPathName().toStdString(), "--seconds", "3600"});

    // The take's output shows that the run watches and works.
    ASSERT_TRUE (users::pollUntil ([&output]
                                   { return !output.findChildFiles (juce::File::findFiles, false, "take*.txt").isEmpty(); },
                                   slackMs))
        << bench->output();
    ASSERT_EQ (::kill (bench->processId(), SIGTERM), 0);
    ASSERT_EQ (bench->wait (slackMs), 0) << bench->output();

    EXPECT_FALSE (input.getChildFile (InputFolderLock::lockFileName).exists());
    const auto summary = juce::JSON::parse (juce::StringArray::fromLines (bench->output().trim()).strings.getLast());
    EXPECT_TRUE (summary.hasProperty ("wallSeconds")) << bench->output();
}

// A backlog of takes in the watch input, more than the run's time lets three workers process:
// the run ends within its time (or the signal) and the workers' stop bound, the takes not
// started stay in the input as they were, with no output or staging file of theirs, every
// take placed or deleted has its line, each once, and the summary line follows.
TEST_F (BenchStop, AWatchRunWithABacklogEndsAtItsTimeAndTellsEveryTakeItPlaced)
{
    constexpr int numTakes = 1500;
    constexpr int seconds = 4; // the takes are taken at the second listing, after 3 s
    // The workers' bound (3 s) and the listing's (2 s): the README's bound on a run's end.
    constexpr int stopBoundMs = 5000;

    // Short tones far below every target: each is normalised, its output placed and its input deleted.
    const auto original = temp.file ("take.wav");
    ASSERT_TRUE (writeWav (original, 0x3, 8000.0, 16, 4000, sine (8000.0, 997.0, -30.0f)));
    juce::MemoryBlock originalBytes;
    ASSERT_TRUE (original.loadFileAsData (originalBytes));

    for (const bool bySignal : {false, true})
    {
        SCOPED_TRACE (bySignal ? "stopped by SIGTERM" : "ended by its time");
        const auto folder = temp.file (bySignal ? "signal" : "time");
        const auto input = folder.getChildFile ("in"), output = folder.getChildFile ("out");
        ASSERT_TRUE (input.createDirectory() && output.createDirectory());
        juce::StringArray names;

        for (int i = 0; i < numTakes; ++i)
        {
            names.add ("c" + juce::String (i).paddedLeft ('0', 5) + ".wav");
            ASSERT_TRUE (original.copyFileTo (input.getChildFile (names[i])));
        }

        const auto started = std::chrono::steady_clock::now();
        const auto sinceStartMs = [&started]
        {
            return (double)std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
        };
        auto bench = startBench ({"--mode", "normalize", "--workers", "3", "--watch", input.getFullPathName().toStdString(),
                                  output.getFullPathName().toStdString(), "--seconds", std::to_string (bySignal ? 3600 : seconds)});
        double stopAskedMs = seconds * 1000.0;

        if (bySignal)
        {
            ASSERT_TRUE (users::pollUntil ([&]
                                           { return input.getNumberOfChildFiles (juce::File::findFiles) < numTakes - 10; },
                                           slackMs))
                << bench->output();
            stopAskedMs = sinceStartMs();
            ASSERT_EQ (::kill (bench->processId(), SIGTERM), 0);
        }

        ASSERT_EQ (bench->wait (seconds * 1000 + slackMs), 0) << bench->output();

        // The run's own clock starts after the program's; time taken beyond the bound is time
        // spent on takes it was no longer to start.
        const auto summary = summaryLine (bench->output());
        ASSERT_TRUE (summary.hasProperty ("wallSeconds")) << "no summary line last:\n"
                                                          << bench->output();
        EXPECT_LT ((double)summary["wallSeconds"] * 1000.0, stopAskedMs + stopBoundMs) << "the run went on after it was to end";

        const auto lines = jobLines (bench->output());
        EXPECT_EQ ((int)summary["jobs"], lines.size());
        std::map<juce::String, juce::var> lineByName;

        for (const auto& line : lines)
            EXPECT_TRUE (lineByName.emplace (juce::File (line["file"].toString()).getFileName(), line).second) << "told twice: " << line["file"].toString();

        for (const auto& placed : output.findChildFiles (juce::File::findFiles, true, "*.wav"))
        {
            bool told = false;

            for (const auto& line : lines)
                told = told || line["output"].toString() == placed.getFullPathName();

            EXPECT_TRUE (told) << placed.getFileName() << " was placed without its line";
        }

        std::set<juce::String> stemsInOutput; // of the outputs and reports: "c00012_Compliant.txt" is c00012's

        for (const auto& file : output.findChildFiles (juce::File::findFiles, true))
            stemsInOutput.insert (file.getFileName().upToFirstOccurrenceOf ("_", false, false).upToFirstOccurrenceOf (".", false, false));

        int numStayed = 0;

        for (const auto& name : names)
        {
            const auto take = input.getChildFile (name);
            const bool told = lineByName.count (name) != 0;

            if (!take.exists())
            {
                EXPECT_TRUE (told) << name << " was deleted from the input without its line";
                continue;
            }

            // Not started, or stopped before it placed anything: as it was, with nothing of it in the output.
            ++numStayed;
            juce::MemoryBlock bytes;
            EXPECT_TRUE (take.loadFileAsData (bytes) && bytes == originalBytes) << name << " was changed";
            EXPECT_FALSE (told) << name << " stayed but was told";
            EXPECT_EQ (stemsInOutput.count (take.getFileNameWithoutExtension()), 0u) << name << " stayed but has files in the output";
        }

        EXPECT_GT (numStayed, 0) << "every take was processed before the run's end: nothing was left to stop";

        // A run ended by its time may have processed none where the machine is slow (the
        // sanitizer lanes); the signal came only after takes had left the input.
        if (bySignal)
        {
            EXPECT_FALSE (lines.isEmpty()) << bench->output();
        }

        for (const auto& hiddenIn : {input, output, output.getChildFile ("non_compliant")})
            EXPECT_TRUE (hiddenFilesIn (hiddenIn).isEmpty()) << hiddenIn.getFullPathName() << " holds " << hiddenFilesIn (hiddenIn).joinIntoString (", ");

        // The pass files of jobs stopped while they normalised went with them (TMPDIR is home).
        for (const auto& file : home.findChildFiles (juce::File::findFiles, false))
            EXPECT_FALSE (StagingFileName::parse (file.getFileName().toStdString()).has_value()) << file.getFileName() << " was left";
    }
}

// A watch input on a share that stopped answering (its server stopped with SIGSTOP): the run
// ends within a few seconds of its time, with exit 0, and the lock file on the share is left
// for the next start to take over.
TEST_F (BenchStop, AWatchRunOnAShareThatStoppedAnsweringEndsOnTime)
{
    ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0755), 0);
    const auto served = temp.file ("served"), output = temp.file ("out");
    ASSERT_TRUE (served.createDirectory() && output.createDirectory());
    test_support::TestFileSystemMount share (served, temp.file ("share"));

    if (const auto why = share.mount(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto staged = writeTake (served.getChildFile (".take.wav.part"));
    ASSERT_TRUE (staged.moveFileTo (served.getChildFile ("take.wav")));

    constexpr int seconds = 15;
    const auto started = std::chrono::steady_clock::now();
    // LeakSanitizer's check at exit stops every thread first, and one the stopped share
    // holds never stops: in the sanitizer lane that check would hold the end, not the program.
    auto bench = startBench ({"--mode", "normalize", "--watch", share.getMountPoint().getFullPathName().toStdString(),
                              output.getFullPathName().toStdString(), "--seconds", std::to_string (seconds)},
                             {"ASAN_OPTIONS=detect_leaks=0"});

    // Watching (its lock is on the share) and listing it (the take on a share waits to be
    // unchanged for a while, and says so): then the share stops answering.
    ASSERT_TRUE (users::pollUntil ([&]
                                   { return served.getChildFile (InputFolderLock::lockFileName).existsAsFile() && bench->output().contains ("take.wav waits until"); },
                                   seconds * 1000))
        << bench->output();

    // The kernel waits out a FLUSH (sent when a file of the share is closed) whatever signal
    // comes: a share that answers them and stops holds up any process's end, which no
    // program can help. The test's file system answers none (ENOSYS); one close tells the
    // kernel so, and from then on it sends none.
    {
        juce::FileInputStream read (share.getMountPoint().getChildFile ("take.wav"));
        ASSERT_TRUE (read.openedOk());
        read.readByte();
    }

    ASSERT_EQ (::kill (share.getProcessId(), SIGSTOP), 0);
    const juce::ScopeGuard answersAgain{[&share]
                                        { ::kill (share.getProcessId(), SIGCONT); }};

    // Its time, the listing's bound (2 s), the workers' (3 s) and the release's, and a loaded
    // machine's start: a run held by the share would wait until the share answers again.
    const auto status = bench->wait (seconds * 1000 + 20000);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
    ::kill (share.getProcessId(), SIGCONT);
    ASSERT_EQ (status, 0) << "the run did not end within 20 s of its time:\n"
                          << bench->output();
    EXPECT_LT (tookMs, seconds * 1000 + 20000);
    jobLines (bench->output()); // the summary line whole

    // The lock file was left on the share, unreleased by name; the next run takes it over.
    EXPECT_TRUE (served.getChildFile (InputFolderLock::lockFileName).existsAsFile());
    auto next = startBench ({"--mode", "normalize", "--watch", share.getMountPoint().getFullPathName().toStdString(),
                             output.getFullPathName().toStdString(), "--seconds", "1"});
    ASSERT_EQ (next->wait (slackMs), 0) << next->output();
    EXPECT_FALSE (next->output().contains ("did not start")) << next->output();
    EXPECT_FALSE (served.getChildFile (InputFolderLock::lockFileName).exists()) << "released by the run that answered";
}

//==============================================================================
namespace bench_stop_test
{
/** How a run over another user's takes ends, and what its jobs do then. */
struct EndCase
{
    const char* name;
    bool bySignal;     // SIGTERM; else its --seconds
    bool whilePlacing; // the first take placed pauses (the tests' variant of the program) until the run ended; else a backlog
};

/** One folder of takes that another user moved into the watch input, run over twice. */
struct TakesFolder
{
    juce::File input, output, staging;
    juce::StringArray names;
};

/** The audio files of the watch output (compliant and not), by the name of their take
    ("t0001_Compliant (2).wav" is "t0001 (2).wav"). */
juce::StringArray audioOutputsIn (const juce::File& output)
{
    juce::StringArray names;

    for (const auto& file : output.findChildFiles (juce::File::findFiles, true, "*.wav"))
        if (!file.getFileName().startsWithChar ('.') && file.getParentDirectory().getFileName() != "Unreadable")
            names.add (file.getFileName().replace ("_Compliant", ""));

    return names;
}

/** The takes that stand in the input beside an output of theirs: published, and published
    again by the next run. */
juce::StringArray inputsBesideTheirOutput (const TakesFolder& folder)
{
    const auto outputs = audioOutputsIn (folder.output);
    juce::StringArray both;

    for (const auto& name : folder.names)
        if (folder.input.getChildFile (name).existsAsFile() && outputs.contains (name))
            both.add (name);

    return both;
}
} // namespace bench_stop_test

class BenchStopOfAnotherUsersTakes : public BenchStop
{
protected:
    void SetUp() override
    {
        BenchStop::SetUp();

        if (const auto why = users::takeTwoIds (program, writer); why.isNotEmpty())
            GTEST_SKIP() << why;

        ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), program, program), 0);

        if (!users::can (program, "-x", juce::File (SONORELL_PAUSED_BENCH_PROGRAM)) || !users::can (program, "-x", juce::File (SONORELL_BENCH_PROGRAM)))
            GTEST_SKIP() << "another user cannot reach the programs here";
    }

    /** The case's folders, and its takes in the writer's own folder, ready to be moved in. */
    TakesFolder makeTakes (const juce::String& name, int numTakes)
    {
        TakesFolder folder;
        const auto root = temp.file (name);
        folder.input = root.getChildFile ("in");
        folder.output = root.getChildFile ("out");
        folder.staging = root.getChildFile ("writers");
        EXPECT_TRUE (root.createDirectory());

        for (const auto& made : {folder.input, folder.output, folder.staging})
        {
            EXPECT_TRUE (made.createDirectory());
            EXPECT_EQ (::chown (made.getFullPathName().toRawUTF8(), made == folder.staging ? writer : program, made == folder.staging ? writer : program), 0);
        }

        // The writer may put takes in, and the program may delete them.
        EXPECT_EQ (::chmod (folder.input.getFullPathName().toRawUTF8(), 0777), 0);

        // Short tones: a run of a few seconds processes hundreds of them.
        const auto original = temp.file ("tone.wav");

        if (!original.existsAsFile())
        {
            EXPECT_TRUE (writeWav (original, 0x1, 8000.0, 16, 4000, sine (8000.0, 997.0, -23.0f)));
        }

        for (int i = 0; i < numTakes; ++i)
        {
            folder.names.add ("t" + juce::String (i).paddedLeft ('0', 4) + ".wav");
            const auto take = folder.staging.getChildFile (folder.names[i]);
            EXPECT_TRUE (original.copyFileTo (take));
            EXPECT_EQ (::chown (take.getFullPathName().toRawUTF8(), writer, writer), 0);
        }

        return folder;
    }

    /** The writer renames its takes into the input at once. */
    void moveIn (const TakesFolder& folder)
    {
        const auto script = "find '" + folder.staging.getFullPathName().toStdString() + "' -name '*.wav' -print0 | xargs -0 mv -t '" + folder.input.getFullPathName().toStdString() + "'";
        ASSERT_EQ (users::run (writer, {"sh", "-c", script}, 60000), 0);
    }

    std::unique_ptr<users::Process> startAsProgram (const TakesFolder& folder, int seconds, const std::vector<std::string>& environment = {}, bool paused = false)
    {
        std::vector<std::string> variables{"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString(),
                                           "XDG_STATE_HOME=" + home.getFullPathName().toStdString()};
        variables.insert (variables.end(), environment.begin(), environment.end());
        auto bench = std::make_unique<users::Process> (program,
                                                       std::vector<std::string>{paused ? SONORELL_PAUSED_BENCH_PROGRAM : SONORELL_BENCH_PROGRAM, "--mode", "scan", "--workers", "3",
                                                                                "--watch", folder.input.getFullPathName().toStdString(), folder.output.getFullPathName().toStdString(),
                                                                                "--seconds", std::to_string (seconds)},
                                                       variables);
        bench->closeInput();
        return bench;
    }

    /** Whether a watch holds the folder's lock: it has takes of it in hand. */
    static bool holdsItsLock (const TakesFolder& folder) { return folder.input.getChildFile (InputFolderLock::lockFileName).exists(); }

    uid_t program = 0, writer = 0;
};

// Another user's takes (whose writers the program knows only from the folder's events, its
// lease refused) as a watch run ends, by its time or by SIGTERM: a job that is placing a take's
// output then (held there until the run has ended, by the tests' variant of the program)
// completes it and deletes its input, and so does any job of a backlog ended midway. Nothing
// stands in the input beside its output, and the next run (after the 60 s another user's
// takes present at its start wait) publishes every take left once, none of them again.
TEST_F (BenchStopOfAnotherUsersTakes, ATakePlacedAsTheRunEndsLosesItsInputAndIsNeverPublishedTwice)
{
    const EndCase cases[] = {
        {"placing, SIGTERM", true, true},
        {"placing, its time", false, true},
        {"a backlog, SIGTERM", true, false},
        {"a backlog, its time", false, false},
    };

    // The next runs end once they took every take: past the 60 s another user's takes present
    // at a start wait, and a backlog's rest, four runs side by side on a loaded machine.
    constexpr int nextRunBoundMs = 300000;
    std::vector<TakesFolder> folders;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto folder = makeTakes (juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzSIGTERM"), c.whilePlacing ? 3 : 300);

        test_support::HeldFifo placed (temp.file (juce::String ("placed-") + (c.bySignal ? "signal" : "time")), program);
        test_support::HeldFifo answer (placed.file.getSiblingFile (placed.file.getFileName() + ".answer"), program);

        // Its time: long enough for the first take to be placed before it, on a loaded machine.
        const int seconds = c.bySignal ? 3600 : (c.whilePlacing ? 25 : 7);
        const auto bench = startAsProgram (folder, seconds, c.whilePlacing ? std::vector<std::string>{"SONORELL_TEST_AFTER_PLACEMENT=" + placed.file.getFullPathName().toStdString()} : std::vector<std::string>{}, c.whilePlacing);
        ASSERT_TRUE (users::pollUntil ([&]
                                       { return test_support::watchesFolder (bench->processId(), folder.input); },
                                       slackMs))
            << bench->output();
        moveIn (folder);

        if (c.whilePlacing)
        {
            const auto line = placed.readLine (slackMs);
            ASSERT_TRUE (line.isNotEmpty()) << "no take was placed: " << bench->output();

            if (c.bySignal)
            {
                ASSERT_EQ (::kill (bench->processId(), SIGTERM), 0);
            }

            // The run has ended once its watch let the input go; the job placing goes on then.
            ASSERT_TRUE (users::pollUntil ([&]
                                           { return !holdsItsLock (folder); },
                                           seconds * 1000 + slackMs))
                << bench->output();
            ASSERT_TRUE (answer.write ("go\n"));
        }
        else if (c.bySignal)
        {
            ASSERT_TRUE (users::pollUntil ([&]
                                           { return folder.input.getNumberOfChildFiles (juce::File::findFiles) < folder.names.size() * 9 / 10; },
                                           slackMs))
                << bench->output();
            ASSERT_EQ (::kill (bench->processId(), SIGTERM), 0);
        }

        ASSERT_EQ (bench->wait (seconds * 1000 + slackMs), 0) << bench->output();
        EXPECT_TRUE (inputsBesideTheirOutput (folder).isEmpty()) << "left in the input beside their output: " << inputsBesideTheirOutput (folder).joinIntoString (", ") << "\n"
                                                                 << bench->output().substring (0, 4000);
        folders.push_back (folder);
    }

    // The next runs, side by side: each takes what its folder holds.
    std::vector<std::unique_ptr<users::Process>> nextRuns;

    for (const auto& folder : folders)
        nextRuns.push_back (startAsProgram (folder, 3600));

    const auto allTaken = [&folders]
    {
        for (const auto& folder : folders)
            for (const auto& name : folder.names)
                if (folder.input.getChildFile (name).exists())
                    return false;

        return true;
    };

    EXPECT_TRUE (users::pollUntil (allTaken, nextRunBoundMs)) << "the next runs did not take every take";

    for (size_t i = 0; i < folders.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto& folder = folders[i];
        ASSERT_EQ (::kill (nextRuns[i]->processId(), SIGTERM), 0);
        ASSERT_EQ (nextRuns[i]->wait (slackMs), 0) << nextRuns[i]->output().substring (0, 4000);

        const auto outputs = audioOutputsIn (folder.output);
        EXPECT_EQ (outputs.size(), folder.names.size()) << "outputs: " << outputs.joinIntoString (", ").substring (0, 2000);

        for (const auto& name : folder.names)
        {
            EXPECT_FALSE (folder.input.getChildFile (name).exists()) << name << " was not taken";
            EXPECT_TRUE (outputs.contains (name)) << name << " has no output";
        }

        for (const auto& output : outputs)
            EXPECT_FALSE (output.contains (" (")) << "published twice: " << output;
    }
}
