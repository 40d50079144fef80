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

// Runs of sonorell-bench under a limit, on inputs of their own.
class BenchUnderLimit : public ::testing::Test
{
protected:
    const juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const juce::File inputs = temp.folder.getChildFile ("in");
    juce::StringArray expected;

    // Starts sonorell-bench in normalize mode with 8 workers and these arguments, under the
    // limit, and within the time bound.
    static bool startBench (juce::ChildProcess& bench, const juce::String& kilobytes, const juce::StringArray& arguments)
    {
        // Not exec'd: the shell turns a crash into an exit status. timeout, told of the signal,
        // would end itself by it, and JUCE reads an exit status of 0 for a process a signal ended.
        const juce::String script = "ulimit -v \"$1\" && shift && \"$@\"; exit $?";
        juce::StringArray command{"timeout", "-s", "KILL", juce::String (timeBoundSeconds), "sh", "-c", script, "sh",
                                  kilobytes, SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--workers", "8"};
        command.addArray (arguments);
        return bench.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    // What a bench started so printed, stdout and stderr. It must end with status 0.
    static void finishBench (juce::ChildProcess& bench, juce::String& printed)
    {
        printed = bench.readAllProcessOutput();
        ASSERT_TRUE (bench.waitForProcessToFinish (10000)); // the output ended: so did the program
        // 137: killed at the time bound (a hang); 139 or 134: a crash.
        ASSERT_EQ (bench.getExitCode(), 0u) << printed.getLastCharacters (4000);
    }

    // Makes the inputs in `folder`, and notes them as expected.
    void writeInputs (const juce::File& folder)
    {
        ASSERT_TRUE (folder.createDirectory());

        // Loud: every job is normalised, which holds the larger chain and a pass file.
        for (int i = 0; i < numInputs; ++i)
        {
            const auto input = folder.getChildFile ("take" + juce::String (i) + ".wav");
            ASSERT_TRUE (CoreFixtures::writeTone (input, 20.0, -8.0f, 3, 48000.0, 400.0 + 50.0 * i));
            expected.add (input.getFullPathName());
        }

        expected.sort (false);
    }

    // One batch under the limit, into output and report folders of its own.
    void runBatch (const juce::String& kilobytes, int run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        const auto output = temp.folder.getChildFile ("out" + juce::String (run));
        const auto reports = temp.folder.getChildFile ("reports" + juce::String (run));

        for (const auto& folder : {output, reports})
            ASSERT_TRUE (folder.createDirectory());

        juce::ChildProcess bench;
        ASSERT_TRUE (startBench (bench, kilobytes, {"--output", output.getFullPathName(), "--reports", reports.getFullPathName(), inputs.getFullPathName()}));
        juce::String printed;
        finishBench (bench, printed);

        if (HasFatalFailure())
            return;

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

class BenchMemoryLimit : public BenchUnderLimit,
                         public ::testing::WithParamInterface<Limit>
{
};

TEST_P (BenchMemoryLimit, EveryInputEndsWithAResultOrNotEnoughMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#endif

    const auto& limit = GetParam();
    SCOPED_TRACE (limit.kilobytes);

    writeInputs (inputs);

    for (int run = 0; run < limit.numRuns && !HasFatalFailure(); ++run)
        runBatch (limit.kilobytes, run);
}

INSTANTIATE_TEST_SUITE_P (Limits, BenchMemoryLimit, ::testing::ValuesIn (makeLimits()),
                          [] (const ::testing::TestParamInfo<Limit>& param)
                          { return param.param.kilobytes == "unlimited" ? param.param.kilobytes : param.param.kilobytes + "kB"; });

// Watch runs where memory is short from the start: the folder's listing thread may not
// start, which was told to nobody (the run did nothing, silently, in one run of four to ten
// at this limit). Every input is processed, or stays in the input folder with a line saying
// why, or the run says that the folder is not watched yet. The runs go at once, as on a
// loaded machine.
using BenchWatchMemoryLimit = BenchUnderLimit;

TEST_F (BenchWatchMemoryLimit, AWatchRunDoesWhatItCanAndTellsWhatItCannot)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#endif

    constexpr int numRuns = 8;
    const juce::String kilobytes = "300000";
    const juce::String watchSeconds = "10";
    std::vector<std::unique_ptr<juce::ChildProcess>> benches;

    for (int run = 0; run < numRuns; ++run)
    {
        const auto input = temp.folder.getChildFile ("watch-in-" + juce::String (run));
        const auto output = temp.folder.getChildFile ("watch-out-" + juce::String (run));
        writeInputs (input);
        ASSERT_TRUE (output.createDirectory());
        benches.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (startBench (*benches.back(), kilobytes, {"--watch", input.getFullPathName(), output.getFullPathName(), "--seconds", watchSeconds}));
    }

    for (int run = 0; run < numRuns; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        juce::String printed;
        finishBench (*benches[(size_t)run], printed);

        if (HasFatalFailure())
            continue;

        int numLines = 0;

        for (const auto& text : juce::StringArray::fromLines (printed))
        {
            const auto line = juce::JSON::parse (text);

            if (!line.hasProperty ("file"))
                continue;

            ++numLines;
            const auto file = juce::File (line["file"].toString());
            const auto error = line["error"].toString();
            SCOPED_TRACE (text);
            EXPECT_TRUE (expected.contains (file.getFullPathName()));

            if (error.isEmpty())
                EXPECT_FALSE (file.exists()) << "processed, yet left in the input folder";
            else
                EXPECT_TRUE (error.contains ("not enough memory") && file.existsAsFile()) << "kept for the next try";
        }

        EXPECT_TRUE (numLines > 0 || printed.contains ("is not watched yet: there is not enough memory")) << printed.getLastCharacters (4000);
    }
}
} // namespace bench_memory_limit_test
