// The JSON line sonorell-bench prints for a job, for jobs the real Core normalised from real
// files: "output" names what the job wrote, the channel files of a split-mono group as an
// array, a single file as a path, and nothing as null.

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
} // namespace core_bench_job_line_test
