// A sonorell-bench normalise killed with SIGKILL mid-way leaves its staging files (pass
// files, hidden copies of outputs and reports); the next start of sonorell-bench removes
// them and leaves everything else: the program itself, run twice on real files, with the
// system's temporary folder pointed at a test folder.

#include "core/support/CoreFixtures.h"
#include "engine/naming/StagingFileName.h"

#include <gtest/gtest.h>

namespace bench_staging_sweep_test
{
constexpr int runTimeoutMs = 300000; // generous: the sanitizer lanes run the program too

/** sonorell-bench with TMPDIR set to temporaryFolder (the test's own environment stays). */
bool startBench (juce::ChildProcess& bench, const juce::File& temporaryFolder, const juce::StringArray& arguments)
{
    juce::StringArray command{"env", "TMPDIR=" + temporaryFolder.getFullPathName(), SONORELL_BENCH_PROGRAM};
    command.addArray (arguments);
    return bench.start (command, juce::ChildProcess::wantStdOut);
}

/** The files of folder (hidden ones too, not in subfolders) ending in ".sonoTemp". */
juce::Array<juce::File> stagingFilesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.sonoTemp");
}

juce::File stage (const juce::File& folder, const juce::String& name)
{
    EXPECT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (file.replaceWithText ("staged audio"));
    return file;
}

TEST (BenchStagingSweep, ANewStartRemovesTheStagingFilesOfARunThatWasKilled)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const auto temporary = temp.folder.getChildFile ("tmp");
    const auto output = temp.folder.getChildFile ("out");
    const auto nonCompliant = output.getChildFile ("non_compliant");
    ASSERT_TRUE (temporary.createDirectory());

    // Ten minutes at -10 dBFS: too loud, so it is normalised, through a pass file that
    // exists for a good while before its output is committed.
    const auto longTake = temp.folder.getChildFile ("long take.wav");
    ASSERT_TRUE (CoreFixtures::writeTone (longTake, 600.0, -10.0f, 0x4));

    juce::ChildProcess killed;
    ASSERT_TRUE (startBench (killed, temporary, {"--mode", "normalize", "--workers", "1", "--output", output.getFullPathName(), longTake.getFullPathName()}));

    // Killed once its pass file holds audio: the file the writer opens (and reopens) to
    // write the header is not the one to wait for.
    const auto passUnderWay = [&]
    {
        for (const auto& file : stagingFilesIn (temporary))
            if (file.getSize() > (1 << 20))
                return true;

        return false;
    };

    const bool waited = CoreFixtures::pumpUntil ([&]
                                                 { return passUnderWay() || !killed.isRunning(); },
                                                 runTimeoutMs);
    const bool endedEarly = !killed.isRunning();
    killed.kill(); // SIGKILL
    ASSERT_TRUE (killed.waitForProcessToFinish (runTimeoutMs));
    ASSERT_TRUE (waited);
    ASSERT_FALSE (endedEarly) << "the run ended before its pass was under way, exit code " << (int)killed.getExitCode() << ":\n"
                              << killed.readAllProcessOutput();

    const auto leftBehind = stagingFilesIn (temporary);
    ASSERT_FALSE (leftBehind.isEmpty()) << "the killed run left no pass file";
    const auto killedMaker = StagingFileName::parse (leftBehind.getFirst().getFileName().toStdString());
    ASSERT_TRUE (killedMaker.has_value()) << leftBehind.getFirst().getFileName();
    EXPECT_EQ (StagingFileName::check (*killedMaker), StagingFileName::Liveness::ended);

    // Beside them: hidden copies the killed run could have been writing into the output
    // folders, and files that must stay.
    auto elsewhere = *killedMaker;
    elsewhere.host = "elsewhere";
    juce::Array<juce::File> removed (leftBehind);
    removed.add (stage (output, StagingFileName::stagingCopyName ("long take_Compliant.wav", *killedMaker, 1000)));
    removed.add (stage (nonCompliant, StagingFileName::stagingCopyName ("long take.wav", *killedMaker, 1001)));

    // Reports are written under staging names too: the killed run's in the report folders.
    const auto reports = temp.folder.getChildFile ("reports");
    removed.add (stage (reports, StagingFileName::stagingCopyName ("long take.txt", *killedMaker, 1004)));
    removed.add (stage (reports.getChildFile ("Compliant"), StagingFileName::stagingCopyName ("long take.txt", *killedMaker, 1005)));

    const juce::Array<juce::File> kept{
        stage (temporary, StagingFileName::makePassFileName()), // this test runs
        stage (output, StagingFileName::makeStagingCopyName ("long take_Compliant.wav")),
        stage (temporary, StagingFileName::passFileName (elsewhere, 1002)),
        stage (output, StagingFileName::stagingCopyName ("long take_Compliant.wav", elsewhere, 1003)),
        stage (temporary, "temp_1a2b3c4d.sonoTemp"),
        stage (output, ".long take_Compliant.wav.18c2f3a4b5d-3.sonoTemp"),
        stage (reports, StagingFileName::stagingCopyName ("long take.txt", elsewhere, 1006)),
    };

    // The next start, on a short file: its own batch runs as usual.
    const auto shortTake = temp.folder.getChildFile ("short take.wav");
    ASSERT_TRUE (CoreFixtures::writeTone (shortTake, 2.0, -10.0f));

    juce::ChildProcess next;
    ASSERT_TRUE (startBench (next, temporary, {"--mode", "normalize", "--output", output.getFullPathName(), "--reports", reports.getFullPathName(), shortTake.getFullPathName()}));
    const auto printed = next.readAllProcessOutput();
    ASSERT_TRUE (next.waitForProcessToFinish (runTimeoutMs));
    EXPECT_EQ (next.getExitCode(), 0u) << printed;
    EXPECT_TRUE (output.getChildFile ("short take_Compliant.wav").existsAsFile()) << printed;

    for (const auto& file : removed)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();

    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

    // And nothing else: the second run left none of its own.
    auto remaining = stagingFilesIn (temporary);
    remaining.addArray (stagingFilesIn (output));
    remaining.addArray (stagingFilesIn (nonCompliant));
    remaining.addArray (stagingFilesIn (reports));
    remaining.addArray (stagingFilesIn (reports.getChildFile ("Compliant")));
    EXPECT_EQ (remaining.size(), kept.size());
}
} // namespace bench_staging_sweep_test
