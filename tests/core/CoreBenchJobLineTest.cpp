// The JSON line sonorell-bench prints for a job, for jobs the real Core normalised from real
// files: "output" names what the job wrote, the channel files of a split-mono group as an
// array, a single file as a path, and nothing as null; "reportError" the reports that could
// not be written (the program itself is run for it).

#include "bench/sonorell-bench/JobLine.h"
#include "core/support/CoreFixtures.h"

using namespace CoreFixtures;

namespace core_bench_job_line_test
{
class CoreBenchJobLineTest : public CoreTestBase
{
};

TEST_F (CoreBenchJobLineTest, OutputNamesTheFilesTheJobWrote)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    // Mono tones at -13 dBFS read -16 LUFS, the stereo one at -16 dBFS too: all are written anew.
    ASSERT_TRUE (writeTone (file ("take_L.wav"), 2.0, -13.0f, 1));
    ASSERT_TRUE (writeTone (file ("take_R.wav"), 2.0, -13.0f, 1, 48000.0, 500.0));
    ASSERT_TRUE (writeTone (file ("single.wav"), 2.0, -16.0f));
    ASSERT_TRUE (writeTone (file ("silent.wav"), 2.0, -200.0f));

    for (const auto* name : {"take_L.wav", "take_R.wav", "single.wav", "silent.wav"})
        import (file (name));

    ASSERT_EQ (c.getNumJobs(), 3);
    ASSERT_TRUE (runBatch (true));

    struct Case
    {
        const char* input;
        juce::StringArray expectedOutput; // relative to the test folder; empty: null
        bool array;
    };

    const Case cases[] = {
        {"take_L.wav", {"out/take_Compliant_L.wav", "out/take_Compliant_R.wav"}, true},
        {"single.wav", {"out/single_Compliant.wav"}, false},
        {"silent.wav", {}, false},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.input);
        const auto* job = c.getJobList().getJobByInputFile (file (testCase.input));
        ASSERT_NE (job, nullptr);

        // Through the text, as the program prints it.
        const auto line = juce::JSON::parse (JobLine::toText (JobLine::forJob (*job)));
        const auto output = line.getProperty ("output", {});

        if (testCase.expectedOutput.isEmpty())
        {
            EXPECT_TRUE (output.isVoid());
            EXPECT_TRUE (line.getProperty ("outIntegrated", {}).isVoid());
            continue;
        }

        juce::StringArray named;

        if (testCase.array)
        {
            ASSERT_TRUE (output.isArray());

            for (const auto& path : *output.getArray())
                named.add (path.toString());
        }
        else
        {
            ASSERT_TRUE (output.isString());
            named.add (output.toString());
        }

        juce::StringArray expected;

        for (const auto& path : testCase.expectedOutput)
            expected.add (file (path).getFullPathName());

        EXPECT_EQ (named, expected);

        for (const auto& path : named)
            EXPECT_TRUE (juce::File (path).existsAsFile()) << path;

        // The other output values stay one per job, measured on the whole group.
        EXPECT_TRUE ((bool)line.getProperty ("outCompliant", false));
        EXPECT_NEAR ((double)line.getProperty ("outIntegrated", 0.0), -23.0, 1.0);
    }
}

// A normalise that ends without an output says why in "error", as the report does; silence
// and a file too short to measure are no fault and keep a null error.
TEST_F (CoreBenchJobLineTest, ANormaliseWithoutAnOutputSaysWhy)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    // 8 Hz lies far below the loudness weighting's pass band: any gain that brings it to
    // -23 LUFS puts its peak far over -1 dBTP, and the limiter cannot mend it within the passes.
    constexpr double rate = 48000.0;
    ASSERT_TRUE (WorkerFixtures::writeWav (file ("sine8.wav"), 4, rate, 32, (juce::int64) (10.0 * rate), WorkerFixtures::sine (rate, 8.0, -0.1f)));
    ASSERT_TRUE (writeTone (file ("silent.wav"), 2.0, -1000.0f));
    ASSERT_TRUE (writeTone (file ("short.wav"), 0.3, -20.0f)); // shorter than one 400 ms block

    struct Case
    {
        const char* input;
        MissingOutput reason;
        const char* error; // nullptr: null
    };

    const Case cases[] = {
        {"sine8.wav", MissingOutput::neverComplied, "Not normalized: no normalizing pass made the file compliant"},
        {"silent.wav", MissingOutput::silence, nullptr},
        {"short.wav", MissingOutput::tooShort, nullptr},
    };

    for (const auto& testCase : cases)
        import (file (testCase.input));

    ASSERT_TRUE (runBatch (true));

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.input);
        const auto* job = c.getJobList().getJobByInputFile (file (testCase.input));
        ASSERT_NE (job, nullptr);
        ASSERT_EQ (job->getMissingOutput(), testCase.reason);

        const auto line = juce::JSON::parse (JobLine::toText (JobLine::forJob (*job)));
        const auto error = line.getProperty ("error", {});
        EXPECT_EQ (error.isVoid(), testCase.error == nullptr);
        EXPECT_EQ (error.toString(), juce::String (testCase.error));
        EXPECT_TRUE (line.getProperty ("output", {}).isVoid());
        EXPECT_TRUE (line.getProperty ("outCompliant", {}).isVoid());
    }
}

// --reports below a plain file: every report fails with ENOTDIR, as root too. Each job keeps
// its output and names the reports it could not write; the summary's failure is told on
// stderr.
TEST_F (CoreBenchJobLineTest, ReportsThatCouldNotBeWrittenAreNamedAndTheOutputsStay)
{
    const auto blocker = file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    const auto reports = blocker.getChildFile ("reports");

    for (const auto* name : {"quiet.wav", "loud.wav"})
        ASSERT_TRUE (writeTone (file (name), 2.0, juce::String (name) == "quiet.wav" ? -35.0f : -10.0f));

    juce::ChildProcess bench;
    ASSERT_TRUE (bench.start (juce::StringArray{SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--output", file ("out").getFullPathName(),
                                                "--reports", reports.getFullPathName(), file ("quiet.wav").getFullPathName(),
                                                file ("loud.wav").getFullPathName()},
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    // Two jobs print two short lines; the time limit ends a program that hangs.
    const bool finished = bench.waitForProcessToFinish (120000);
    if (!finished)
        bench.kill();
    ASSERT_TRUE (finished);
    const auto output = bench.readAllProcessOutput();
    EXPECT_EQ (bench.getExitCode(), 0u) << output;

    int numJobLines = 0;
    juce::StringArray messages, reportsTold;

    for (const auto& text : juce::StringArray::fromLines (output))
    {
        if (text.startsWith ("sonorell-bench: "))
        {
            messages.add (text);
            continue;
        }

        // The lines of a message that lists the reports of one cause.
        if (text.startsWith ("The report "))
        {
            reportsTold.add (text);
            continue;
        }

        const auto line = juce::JSON::parse (text);

        if (!line.hasProperty ("file"))
            continue;

        ++numJobLines;
        const auto stem = juce::File (line["file"].toString()).getFileNameWithoutExtension();
        SCOPED_TRACE (stem);
        EXPECT_TRUE (line["error"].isVoid());
        EXPECT_TRUE (juce::File (line["output"].toString()).existsAsFile()) << text;
        EXPECT_EQ (line["reportError"].toString(),
                   "Input and output reports not written: " + blocker.getFullPathName() + " is a file, not a folder (" + reports.getChildFile (stem + ".txt").getFullPathName() + ", " + reports.getChildFile ("Compliant").getChildFile (stem + ".txt").getFullPathName() + ")");
    }

    EXPECT_EQ (numJobLines, 2) << output;

    // Each report is told by its name and cause (two jobs, an input and an output report
    // each), in one message for the one cause, then the summary's failure.
    juce::StringArray summaryMessages;

    for (const auto& message : messages)
    {
        if (message.startsWith ("sonorell-bench: Create file report: "))
            EXPECT_EQ (message, "sonorell-bench: Create file report: These reports could not be written:");
        else
            summaryMessages.add (message);
    }

    EXPECT_EQ (messages.size() - summaryMessages.size(), 1) << output;
    EXPECT_EQ (reportsTold.size(), 4) << output;

    for (const auto& line : reportsTold)
        EXPECT_TRUE (line.startsWith ("The report " + reports.getFullPathName() + "/") && line.endsWith (".txt could not be written: " + blocker.getFullPathName() + " is a file, not a folder")) << line;

    ASSERT_EQ (summaryMessages.size(), 1) << output;
    // The folder, the cause, and the summary's file by the name it would have had.
    const auto told = "sonorell-bench: Create summary report: The summary report could not be written to " + reports.getFullPathName() + ": " + blocker.getFullPathName() + " is a file, not a folder (" + reports.getFullPathName() + "/Sonorell_Normalize_Summary_";
    EXPECT_TRUE (summaryMessages[0].startsWith (told) && summaryMessages[0].endsWith (".txt)")) << summaryMessages[0];
}
} // namespace core_bench_job_line_test
