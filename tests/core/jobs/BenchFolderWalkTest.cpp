// sonorell-bench expands a folder given on its command line as the window's import does:
// the program itself is run on a folder that links back to itself, on folders that link
// into each other, and on names that are not UTF-8.

#include "core/support/CoreFixtures.h"
#include "engine/naming/PathBytes.h"
#include "support/IllFormedNames.h"

#include <gtest/gtest.h>

namespace
{
/** What a run of the program printed. */
struct BenchRun
{
    bool finished = false;
    juce::uint32 exitCode = 1;
    juce::Array<juce::var> jobLines; // every line with a "file"
    int jobsInSummary = -1;
};

/** Runs the program (through env when environment settings are given). */
BenchRun runBench (const juce::StringArray& paths, const juce::StringArray& environment = {}, const char* mode = "scan")
{
    juce::StringArray command;
    if (!environment.isEmpty())
        command.add ("/usr/bin/env");
    command.addArray (environment);
    command.addArray ({SONORELL_BENCH_PROGRAM, "--mode", mode, "--workers", "2"});
    command.addArray (paths);

    BenchRun run;
    juce::ChildProcess bench;
    if (!bench.start (command, juce::ChildProcess::wantStdOut))
        return run;

    // A few jobs print a few short lines; far more would fill the pipe and stall the
    // program, which the time limit ends as well.
    run.finished = bench.waitForProcessToFinish (120000);
    if (!run.finished)
    {
        bench.kill();
        return run;
    }

    for (const auto& line : juce::StringArray::fromLines (bench.readAllProcessOutput()))
    {
        const auto parsed = juce::JSON::parse (line);

        if (parsed.hasProperty ("file"))
            run.jobLines.add (parsed);
        else if (parsed.hasProperty ("jobs"))
            run.jobsInSummary = parsed["jobs"];
    }

    run.exitCode = bench.getExitCode();
    return run;
}

TEST (BenchFolderWalk, AFolderThatLinksBackToItselfGivesEachFileOneJob)
{
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const auto folder = temp.folder.getChildFile ("takes");

    ASSERT_TRUE (folder.createDirectory());
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE (CoreFixtures::writeTone (folder.getChildFile ("take " + juce::String (i) + ".wav"), 0.5));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), true));

    const auto run = runBench ({folder.getFullPathName()});

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.jobLines.size(), 5);
    EXPECT_EQ (run.jobsInSummary, 5);
    EXPECT_EQ (run.exitCode, 0u);
}

// Each PATH was walked with a walk of its own: a second folder that links to the first gave
// the first one's files twice.
TEST (BenchFolderWalk, AFolderReachedFromAnotherPathThroughALinkIsWalkedOnce)
{
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const auto first = temp.folder.getChildFile ("first");
    const auto second = temp.folder.getChildFile ("second");

    ASSERT_TRUE (first.createDirectory() && second.createDirectory());
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE (CoreFixtures::writeTone (first.getChildFile ("take " + juce::String (i) + ".wav"), 0.5));
    ASSERT_TRUE (CoreFixtures::writeTone (second.getChildFile ("own.wav"), 0.5));
    const auto link = second.getChildFile ("to first");
    ASSERT_TRUE (first.createSymbolicLink (link, true));

    const auto run = runBench ({first.getFullPathName(), second.getFullPathName()});
    link.deleteFile(); // before the clean-up, which follows links

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.jobLines.size(), 4);
    EXPECT_EQ (run.jobsInSummary, 4);
    EXPECT_EQ (run.exitCode, 0u);
}

// A PATH, or a name in a folder, that is not UTF-8 corrupted the heap (each argument was
// made into a string sized by the characters it decodes to) or was taken as another path.
// It gets an error line naming it with its bytes escaped, and the others are processed.
TEST (BenchFolderWalk, ANameThatIsNotUtf8GetsAnErrorLineAndTheRestRuns)
{
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const auto folder = temp.folder.getChildFile ("takes");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (CoreFixtures::writeTone (folder.getChildFile ("good.wav"), 0.5));
    ASSERT_TRUE (CoreFixtures::writeTone (temp.folder.getChildFile ("loose.wav"), 0.5));

    test_support::IllFormedFiles made;
    const auto inFolder = made.copy (folder.getChildFile ("good.wav"), folder, "a\xC0\x80"
                                                                               "b.wav");
    const auto given = made.copy (folder.getChildFile ("good.wav"), temp.folder, "voil\xE0 - take.wav");
    ASSERT_FALSE (inFolder.empty() || given.empty());

    const auto run = runBench ({test_support::stringOfBytes (given), folder.getFullPathName(),
                                temp.folder.getChildFile ("loose.wav").getFullPathName()});

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0u);
    EXPECT_EQ (run.jobsInSummary, 2);

    juce::StringArray refused;
    int numProcessed = 0;
    for (const auto& line : run.jobLines)
    {
        if (line["error"].isString() && line["format"].isVoid())
        {
            refused.add (line["file"].toString());
            EXPECT_EQ (line["error"].toString(), "unsupported audio format: the file name is not UTF-8");
        }
        else if (line["error"].isVoid())
        {
            ++numProcessed;
        }
    }

    EXPECT_EQ (numProcessed, 2);
    EXPECT_EQ (refused, juce::StringArray (PathBytes::escaped (test_support::stringOfBytes (given)),
                                           PathBytes::escaped (test_support::stringOfBytes (inFolder))));
}

// HOME and TMPDIR name the folders of the program's settings and its temporary files: a name
// that is not UTF-8 there aborted it, and a normalise's temporary files went to a folder cut
// at another byte than its "/".
TEST (BenchFolderWalk, HomeAndTemporaryFoldersNamedOutsideUtf8Work)
{
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    ASSERT_TRUE (CoreFixtures::writeTone (temp.folder.getChildFile ("take.wav"), 0.5));

    test_support::IllFormedFiles made;
    const auto otherHome = made.makeFolder (temp.folder.getFullPathName().toStdString(), "caf\xE9 home");
    const auto otherTemp = made.makeFolder (temp.folder.getFullPathName().toStdString(), "voil\xE0 - temporary files");
    ASSERT_FALSE (otherHome.empty() || otherTemp.empty());

    const auto run = runBench ({temp.folder.getChildFile ("take.wav").getFullPathName()},
                               {test_support::stringOfBytes ("HOME=" + otherHome),
                                test_support::stringOfBytes ("TMPDIR=" + otherTemp)},
                               "normalize");

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0u);
    EXPECT_EQ (run.jobsInSummary, 1);
    ASSERT_EQ (run.jobLines.size(), 1);
    EXPECT_TRUE (run.jobLines[0]["error"].isVoid()) << juce::JSON::toString (run.jobLines[0]);
}
} // namespace
