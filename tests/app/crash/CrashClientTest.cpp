// The client's promises beyond a single crash: no shell between it and the reporter, one
// record when threads crash together, the record kept when the reporter is missing, no
// handling under a debugger, the annotation table, and the unwinder of C++ exceptions.

#include "app/crash/CrashReporterClient.h"
#include "app/crash/support/CrashRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace crashtest;

namespace
{
TEST (CrashClient, CrashFolderWithShellCharactersReachesTheReporterVerbatim)
{
    HarnessSetup setup (HarnessSetup::Reporter::stub, "odd \"name\" $(touch x) 'folder'");
    const auto run = setup.run ("null-write");

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.signal, SIGSEGV);
    const auto calls = setup.reporterCalls();
    ASSERT_EQ (calls.size(), 1u) << run.output;
    ASSERT_GE (calls[0].size(), 2u);
    EXPECT_EQ (calls[0][1], "--dir=\"" + setup.crashFolder().getFullPathName().toStdString() + "\"");

    // Had a shell seen the path, "touch x" would have run in one of these.
    for (const auto& folder : {setup.work(), setup.scratchRoot(), setup.harness().getParentDirectory()})
        EXPECT_FALSE (folder.getChildFile ("x").exists()) << folder.getFullPathName();
}

TEST (CrashClient, ThreadsCrashingTogetherLeaveOneRecordAndOneReporter)
{
    HarnessSetup setup;
    const auto run = setup.run ("two-threads");

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.signal, SIGSEGV);
    EXPECT_EQ (setup.records().size(), 1);
    EXPECT_EQ (setup.reporterCalls().size(), 1u);
}

TEST (CrashClient, WithoutReporterTheRecordStaysAndTheStartEmptiedPending)
{
    HarnessSetup setup (HarnessSetup::Reporter::none);
    const auto leftOver = setup.pending().getChildFile ("1-1.crash");
    setup.pending().createDirectory();
    leftOver.replaceWithText ("from an earlier run");

    const auto run = setup.run ("null-write");

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.signal, SIGSEGV);
    const auto records = setup.records();
    ASSERT_EQ (records.size(), 1);
    EXPECT_NE (records[0], leftOver);
    EXPECT_TRUE (records[0].loadFileAsString().contains ("signal=11 SIGSEGV"));
}

TEST (CrashClient, UnderATracerNothingIsHandled)
{
    HarnessSetup setup;
    const auto leftOver = setup.pending().getChildFile ("kept.crash");
    setup.pending().createDirectory();
    leftOver.replaceWithText ("from an earlier run");

    const auto run = setup.runTraced ("null-write");

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 128 + SIGSEGV) << run.output; // the tracer's account of the harness's end
    EXPECT_NE (run.output.find ("While debugging no CrashReporter is available."), std::string::npos) << run.output;
    EXPECT_TRUE (leftOver.existsAsFile());
    EXPECT_EQ (setup.records(), juce::Array<juce::File>{leftOver});
    EXPECT_TRUE (setup.reporterCalls().empty());
}

TEST (CrashClient, AnnotationChangedAfterTheStartAndSecondSetUpReachTheReporter)
{
    // The harness sets "OS" after the start and runs the set-up once more before it
    // crashes: "os" keeps its first place with the new value, and "Pending" is not
    // emptied a second time.
    HarnessSetup setup;
    const auto run = setup.run ("annotations");

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.signal, SIGSEGV);
    const auto calls = setup.reporterCalls();
    ASSERT_EQ (calls.size(), 1u) << run.output;
    ASSERT_EQ (calls[0].size(), 2 + expectedAnnotationKeys().size());
    EXPECT_EQ (calls[0][2], "--annotation=os=\"Linux, changed\"");
    EXPECT_TRUE (setup.pending().getChildFile ("kept.txt").existsAsFile());
    EXPECT_EQ (setup.records().size(), 1);
}

TEST (CrashClient, AnnotationTableReplacesKeysIgnoringCaseAndAppendsNewOnes)
{
    setCrashAnnotation ("first", "1");
    setCrashAnnotation ("second", 2);
    setCrashAnnotation ("FIRST", 1.5);
    setCrashAnnotation ("third", true);

    const auto table = getCrashAnnotations();
    const auto& keys = table.getAllKeys();
    const auto first = keys.indexOf ("first");

    ASSERT_GE (first, 0);
    EXPECT_EQ (keys.indexOf ("FIRST", true, first + 1), -1); // no second entry in the other spelling
    EXPECT_EQ (keys.indexOf ("second"), first + 1);
    EXPECT_EQ (keys.indexOf ("third"), first + 2);
    EXPECT_EQ (table["first"], "1.5");
    EXPECT_EQ (table["second"], "2");
    EXPECT_EQ (table["third"], "1"); // a bool var's text
}

TEST (CrashClient, ExceptionsStillUnwindWithLibgccS)
{
    // libunwind exports _Unwind_* without versions; linked before libgcc_s it would take
    // over every C++ exception of the program.
    HarnessSetup setup;
    RunOptions options;
    options.environment = {{"LD_DEBUG", "bindings"}, {"LD_BIND_NOW", "1"}};
    const auto run = setup.run ("exit", options);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0);
    // "binding file .../libstdc++.so.6 [0] to .../libgcc_s.so.1 [0]: normal symbol `_Unwind_RaiseException' [GCC_3.0]"
    const auto lines = juce::StringArray::fromLines (juce::String (run.output));
    const auto bindsToLibgccS = std::any_of (lines.begin(), lines.end(), [] (const juce::String& line)
                                             { return line.contains ("libstdc++.so.6 [0] to ") && line.contains ("/libgcc_s.so.1 [0]: normal symbol `_Unwind_RaiseException'"); });
    EXPECT_TRUE (bindsToLibgccS);
}
} // namespace
