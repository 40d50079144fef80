// sonorell-bench expands a folder given on its command line as the window's import does:
// the program itself is run on a folder that links back to itself.

#include "core/support/CoreFixtures.h"

#include <gtest/gtest.h>

namespace
{
TEST (BenchFolderWalk, AFolderThatLinksBackToItselfGivesEachFileOneJob)
{
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const auto folder = temp.folder.getChildFile ("takes");

    ASSERT_TRUE (folder.createDirectory());
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE (CoreFixtures::writeTone (folder.getChildFile ("take " + juce::String (i) + ".wav"), 0.5));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), true));

    juce::ChildProcess bench;
    ASSERT_TRUE (bench.start (juce::StringArray{SONORELL_BENCH_PROGRAM, "--mode", "scan", "--workers", "2", folder.getFullPathName()},
                              juce::ChildProcess::wantStdOut));

    // Five jobs print five short lines; far more would fill the pipe and stall the program,
    // which the time limit ends as well.
    const bool finished = bench.waitForProcessToFinish (120000);
    if (!finished)
        bench.kill();
    ASSERT_TRUE (finished);

    int numJobLines = 0;
    int jobsInSummary = -1;

    for (const auto& line : juce::StringArray::fromLines (bench.readAllProcessOutput()))
    {
        const auto parsed = juce::JSON::parse (line);

        if (parsed.hasProperty ("file"))
            ++numJobLines;
        else if (parsed.hasProperty ("jobs"))
            jobsInSummary = parsed["jobs"];
    }

    EXPECT_EQ (numJobLines, 5);
    EXPECT_EQ (jobsInSummary, 5);
    EXPECT_EQ (bench.getExitCode(), 0u);
}
} // namespace
