// What a watch run tells, each thing once: a file moved to "Unreadable" has a JSON line of its
// own that names where it went; a take judged without an output is told once (its message
// reaches standard error once, not once from the log and once more as a message), and not
// again by the next start; the takes left in the input when the run ends are counted in the
// summary line and told once. sonorell-bench runs through setpriv as an unused user id, with
// no capabilities; the files are another user's.

#include "core/support/WatchOfTwoUsers.h"
#include "core/support/WorkerFixtures.h"
#include "support/InotifyWatches.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace bench_told_once_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

constexpr double rate = 48000.0;

// Another user's files present at a start wait 60 s; then a few listings and the jobs, with
// room for a loaded machine and the sanitizer lanes.
constexpr int firstRunBoundMs = 180000;

/** One run's output, split. */
struct Printed
{
    juce::Array<juce::var> jobLines; ///< JSON lines with a file
    juce::var summary;
    juce::StringArray errorLines; ///< everything else: standard error
};

Printed split (const juce::String& output)
{
    Printed printed;

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.isEmpty())
            continue;

        if (!line.startsWithChar ('{'))
        {
            printed.errorLines.add (line);
            continue;
        }

        const auto parsed = juce::JSON::parse (line);

        if (parsed.hasProperty ("file"))
            printed.jobLines.add (parsed);
        else
            printed.summary = parsed;
    }

    return printed;
}

juce::Array<juce::var> linesOf (const Printed& printed, const juce::String& fileName)
{
    juce::Array<juce::var> lines;

    for (const auto& line : printed.jobLines)
        if (juce::File (line["file"].toString()).getFileName() == fileName)
            lines.add (line);

    return lines;
}

int linesContaining (const juce::StringArray& lines, const juce::String& text)
{
    int n = 0;

    for (const auto& line : lines)
        n += line.contains (text) ? 1 : 0;

    return n;
}

class BenchToldOnce : public WatchOfTwoUsers<>
{
protected:
    /** A file of the writer's in the input, there before the run starts. */
    void putAsWriter (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = input.getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), writer, writer), 0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
    }

    std::unique_ptr<users::Process> start (int seconds)
    {
        auto bench = std::make_unique<users::Process> (program,
                                                       std::vector<std::string>{SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--watch", input.getFullPathName().toStdString(),
                                                                                output.getFullPathName().toStdString(), "--seconds", std::to_string (seconds)},
                                                       std::vector<std::string>{"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString(),
                                                                                "XDG_STATE_HOME=" + home.getChildFile ("state").getFullPathName().toStdString()});
        bench->closeInput();
        return bench;
    }
};
} // namespace bench_told_once_test

using namespace bench_told_once_test;

// A text file, a silent take (judged without an output) and a take its writer keeps open,
// all another user's: the text file's line names where it went, the silent take is told once
// in the run and not at all by the next start, every line on standard error is there once,
// and the take left open is counted in the summary line and told once.
TEST_F (BenchToldOnce, EachFileIsToldOnceAndTheTakesLeftAreCounted)
{
    putAsWriter ("notes.txt", juce::MemoryBlock ("not audio\n", 10));
    const auto silentTake = temp.file ("silent.wav");
    ASSERT_TRUE (writeWav (silentTake, 0x3, rate, 24, (juce::int64) (2.0 * rate), [] (int, juce::int64)
                           { return 0.0f; }));
    juce::MemoryBlock silent;
    ASSERT_TRUE (silentTake.loadFileAsData (silent));
    putAsWriter ("silent.wav", silent);

    const auto heldTake = temp.file ("held.wav");
    ASSERT_TRUE (writeWav (heldTake, 0x3, rate, 24, (juce::int64) (2.0 * rate), sine (rate, 997.0, -23.0f)));
    juce::MemoryBlock held;
    ASSERT_TRUE (heldTake.loadFileAsData (held));

    auto first = start (3600);
    ASSERT_TRUE (users::pollUntil ([&]
                                   { return test_support::watchesFolder (first->processId(), input); },
                                   30000))
        << first->output();

    // Written whole once the program watches, and kept open: a writer the events see.
    users::Writer writing (writer, input.getChildFile ("held.wav"));
    ASSERT_TRUE (writing.write (held.getData(), held.getSize()));

    // Both files present at the start are taken after the 60 s another user's files wait.
    const auto toldBoth = [&first]
    {
        const auto printed = split (first->output());
        return linesOf (printed, "notes.txt").size() > 0 && linesOf (printed, "silent.wav").size() > 0;
    };

    ASSERT_TRUE (users::pollUntil (toldBoth, firstRunBoundMs)) << first->output();
    ASSERT_EQ (::kill (first->processId(), SIGTERM), 0);
    ASSERT_EQ (first->wait (60000), 0) << first->output();
    const auto run = split (first->output());

    // The text file: moved, and its line names the error and the new place.
    const auto notes = linesOf (run, "notes.txt");
    ASSERT_EQ (notes.size(), 1) << first->output();
    EXPECT_TRUE (notes[0]["error"].toString().containsIgnoreCase ("unsupported")) << juce::JSON::toString (notes[0]);
    const auto movedTo = output.getChildFile ("Unreadable").getChildFile ("notes.txt");
    EXPECT_EQ (notes[0]["output"].toString(), movedTo.getFullPathName()) << juce::JSON::toString (notes[0]);
    EXPECT_TRUE (movedTo.existsAsFile());
    EXPECT_FALSE (input.getChildFile ("notes.txt").exists());

    // The silent take: one line, its verdict told on one line of standard error.
    EXPECT_EQ (linesOf (run, "silent.wav").size(), 1) << first->output();
    EXPECT_EQ (linesContaining (run.errorLines, "silent.wav: Not normalized: the input is silence"), 1) << run.errorLines.joinIntoString ("\n");
    EXPECT_TRUE (input.getChildFile ("silent.wav").existsAsFile());

    // Every line of standard error once, whether it came from the log or as a message.
    std::map<juce::String, int> told;

    for (const auto& line : run.errorLines)
        ++told[line.fromFirstOccurrenceOf ("sonorell-bench: ", false, false).isNotEmpty() ? line.fromFirstOccurrenceOf ("sonorell-bench: ", false, false) : line];

    for (const auto& [line, times] : told)
        EXPECT_EQ (times, 1) << "told " << times << " times: " << line;

    // The take still open is left, counted and told once; the silent take is kept, not left.
    ASSERT_TRUE (run.summary.hasProperty ("left")) << first->output();
    EXPECT_EQ ((int)run.summary["left"], 1) << first->output();
    EXPECT_EQ (linesContaining (run.errorLines, "left in the input folder"), 1) << run.errorLines.joinIntoString ("\n");

    // The next start: the silent take, unchanged, is neither judged nor told again.
    auto second = start (10);
    ASSERT_EQ (second->wait (60000), 0) << second->output();
    const auto next = split (second->output());
    EXPECT_TRUE (linesOf (next, "silent.wav").isEmpty()) << second->output();
    EXPECT_EQ (linesContaining (next.errorLines, "silent.wav"), 0) << next.errorLines.joinIntoString ("\n");

    EXPECT_TRUE (writing.close());
}
