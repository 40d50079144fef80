// Memory that runs out ends the jobs it hits with "not enough memory" and nothing else:
// sonorell-bench runs a batch under several address-space limits (ulimit -v) and must end
// normally within a time bound, with a line for every input that holds a result or that
// error. The sanitizers reserve far more address space than any limit here, so the test
// runs in the release lane only.

#include "core/support/CoreFixtures.h"

namespace bench_memory_limit_test
{
// A hang shows as the time bound running out. The unlimited batch of twelve 20-second files
// takes a few seconds; the bound leaves room for a loaded machine.
constexpr int timeBoundSeconds = 240;
constexpr int numInputs = 12;

struct Limit
{
    std::string kilobytes; // for ulimit -v
    int numRuns;
};

// The unlimited run is the control, whose every job succeeds. At 500000 kB some jobs' meters
// or buffers cannot be had and those jobs fail; at 200000 kB no worker thread can be started.
// Between about 300000 and 400000 kB a few workers start with so little left that any small
// allocation of theirs or of JUCE's containers may fail. Where in that band the failures fall
// depends on the machine (its threads' stacks and malloc's arenas) and on timing: where JUCE
// wrote through a failed allocation, a crash came in one run of fifty to one of four at the
// worst limit of one machine. The band is walked in small steps, each run three times.
std::vector<Limit> makeLimits()
{
    std::vector<Limit> limits{{"unlimited", 1}, {"500000", 1}, {"200000", 1}};

    for (int kilobytes = 300000; kilobytes <= 400000; kilobytes += 5000)
        limits.push_back ({std::to_string (kilobytes), 3});

    return limits;
}

class BenchMemoryLimit : public ::testing::TestWithParam<Limit>
{
protected:
    const juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const juce::File inputs = temp.folder.getChildFile ("in");
    juce::StringArray expected;

    // One batch under the limit, into output and report folders of its own.
    void runBatch (const juce::String& kilobytes, int run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        const auto output = temp.folder.getChildFile ("out" + juce::String (run));
        const auto reports = temp.folder.getChildFile ("reports" + juce::String (run));

        for (const auto& folder : {output, reports})
            ASSERT_TRUE (folder.createDirectory());

        // Not exec'd: the shell turns a crash into an exit status. timeout, told of the signal,
        // would end itself by it, and JUCE reads an exit status of 0 for a process a signal ended.
        const juce::String script = "ulimit -v \"$1\" && \"$2\" --mode normalize --workers 8 --output \"$3\" --reports \"$4\" \"$5\"; exit $?";
        juce::ChildProcess bench;
        ASSERT_TRUE (bench.start (juce::StringArray{"timeout", "-s", "KILL", juce::String (timeBoundSeconds), "sh", "-c", script, "sh",
                                                    kilobytes, SONORELL_BENCH_PROGRAM, output.getFullPathName(),
                                                    reports.getFullPathName(), inputs.getFullPathName()},
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

        const auto printed = bench.readAllProcessOutput();
        ASSERT_TRUE (bench.waitForProcessToFinish (10000)); // the output ended: so did the program
        // 137: killed at the time bound (a hang); 139 or 134: a crash.
        ASSERT_EQ (bench.getExitCode(), 0u) << printed.getLastCharacters (4000);

        int numFailed = 0;
        juce::StringArray accounted;

        for (const auto& text : juce::StringArray::fromLines (printed))
        {
            const auto line = juce::JSON::parse (text);

            if (!line.hasProperty ("file"))
                continue;

            const auto file = line["file"].toString();
            const auto error = line["error"].toString();
            SCOPED_TRACE (file);
            EXPECT_TRUE (expected.contains (file));
            EXPECT_FALSE (accounted.contains (file)) << "told twice";
            accounted.add (file);

            if (error.isEmpty())
            {
                // A result: the normalised output is in place.
                EXPECT_TRUE (juce::File (line["output"].toString()).existsAsFile()) << text;
            }
            else
            {
                // Memory, never the input, is blamed.
                EXPECT_TRUE (error.contains ("not enough memory")) << text;
                EXPECT_FALSE (error.contains ("input file could not be read")) << text;
                ++numFailed;
            }
        }

        accounted.sort (false);
        EXPECT_EQ (accounted, expected) << printed.getLastCharacters (4000);

        if (kilobytes == "unlimited")
        {
            EXPECT_EQ (numFailed, 0) << printed.getLastCharacters (4000);
        }

        // A worker thread that cannot be started is told once, not once per try.
        int numThreadMessages = 0;

        for (const auto& text : juce::StringArray::fromLines (printed))
            numThreadMessages += text.contains (Core::workerThreadFailedText) ? 1 : 0;

        EXPECT_LE (numThreadMessages, 1) << printed.getLastCharacters (4000);
    }
};

TEST_P (BenchMemoryLimit, EveryInputEndsWithAResultOrNotEnoughMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#endif

    const auto& limit = GetParam();
    SCOPED_TRACE (limit.kilobytes);

    ASSERT_TRUE (inputs.createDirectory());

    // Loud: every job is normalised, which holds the larger chain and a pass file.
    for (int i = 0; i < numInputs; ++i)
    {
        const auto input = inputs.getChildFile ("take" + juce::String (i) + ".wav");
        ASSERT_TRUE (CoreFixtures::writeTone (input, 20.0, -8.0f, 3, 48000.0, 400.0 + 50.0 * i));
        expected.add (input.getFullPathName());
    }

    expected.sort (false);

    for (int run = 0; run < limit.numRuns && !HasFatalFailure(); ++run)
        runBatch (limit.kilobytes, run);
}

INSTANTIATE_TEST_SUITE_P (Limits, BenchMemoryLimit, ::testing::ValuesIn (makeLimits()),
                          [] (const ::testing::TestParamInfo<Limit>& param)
                          { return param.param.kilobytes == "unlimited" ? param.param.kilobytes : param.param.kilobytes + "kB"; });
} // namespace bench_memory_limit_test
