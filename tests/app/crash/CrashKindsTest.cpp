// Each way the program can crash leaves one record in "Pending" and starts the reporter
// with the crash folder and every annotation, and the program still ends by its signal.

#include "app/crash/support/CrashRun.h"
#include "app/reporter/CrashRecord.h"
#include "core/CommonHeaderConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <unistd.h>

using namespace crashtest;

namespace
{
/** Who raised the signal: the kernel at a fault, the process itself, or the test. */
enum class Sender
{
    kernel,
    itself,
    test
};

struct CrashKind
{
    const char* name;
    const char* kind;
    int signal;
    Sender sender;
};

const CrashKind crashKinds[] = {
    {"NullWriteOnMainThread", "null-write", SIGSEGV, Sender::kernel},
    {"Abort", "abort", SIGABRT, Sender::itself},
    {"StackOverflowOnMainThread", "stack-overflow", SIGSEGV, Sender::kernel},
    {"NullWriteOnSecondThread", "thread-null-write", SIGSEGV, Sender::kernel},
    {"UncaughtException", "uncaught-exception", SIGABRT, Sender::itself},
    {"SegvSentWithKill", "wait-for-signal", SIGSEGV, Sender::test},
};

/** The expected form of each annotation's value (see hasForm); nullopt: any text. */
std::optional<std::string> expectedValueForm (const std::string& key)
{
    static const std::map<std::string, std::optional<std::string>> forms{
        {"os", "Linux"},
        {"cpu", std::nullopt},
        {"JUCE", "JUCE v7.0.5"},
        {"is64Bit", "true"},
        {"prodId", "^^^^^^^^-^^^^-^^^^-^^^^-^^^^^^^^^^^^"},
        {"prod", "Sonorell"},
        {"prodVersion", std::nullopt}, // compared exactly below
        {"prodRevision", std::nullopt},
        {"processUptime", "* sec"},
        {"crashTime", "####-##-##T##:##:##.###Z|####-##-##T##:##:##.###+##:##|####-##-##T##:##:##.###-##:##"},
        {"cpuUsed", "*.## %"},
        {"cpuUsedByMe", "*.## %"},
    };

    if (const auto found = forms.find (key); found != forms.end())
        return found->second;

    return "* MB"; // "memory" and the memory figures measured at the crash
}

class CrashKindTest : public ::testing::TestWithParam<CrashKind>
{
};

TEST_P (CrashKindTest, LeavesOneRecordAndStartsTheReporterWithEveryAnnotation)
{
    const auto& crash = GetParam();
    HarnessSetup setup;
    RunOptions options;

    if (crash.sender == Sender::test)
        options.onReady = [] (pid_t pid)
        { ::kill (pid, SIGSEGV); };

    const auto run = setup.run (crash.kind, options);

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.signal, crash.signal) << run.output;
    EXPECT_NE (run.output.find ("ready"), std::string::npos) << run.output;

    // The record.
    const auto records = setup.records();
    ASSERT_EQ (records.size(), 1);
    CrashRecord record;
    ASSERT_TRUE (parseCrashRecord (records[0].loadFileAsString(), record));
    EXPECT_TRUE (record.complete);
    EXPECT_EQ (record.signal, crash.signal);
    EXPECT_EQ (record.address.has_value(), crash.sender == Sender::kernel);

    if (crash.sender != Sender::kernel)
    {
        ASSERT_TRUE (record.sender.has_value());
        EXPECT_EQ (*record.sender, crash.sender == Sender::itself ? record.process : (int)::getpid());
    }
    EXPECT_GE (record.stack.size(), 3u);
    EXPECT_FALSE (record.maps.empty());

    const auto harnessPath = setup.harness().getLinkedTarget().getFullPathName();
    const bool harnessOnStack = std::any_of (record.stack.begin(), record.stack.end(), [&] (uint64_t address)
                                             { return record.locate (address).module == harnessPath; });
    EXPECT_TRUE (harnessOnStack) << records[0].loadFileAsString();

    std::vector<std::string> recordKeys;

    for (const auto& annotation : record.annotations)
        recordKeys.push_back (annotation.first.toStdString());

    EXPECT_EQ (recordKeys, expectedAnnotationKeys());

    // The reporter's command line.
    const auto calls = setup.reporterCalls();
    ASSERT_EQ (calls.size(), 1u) << run.output;
    const auto& argv = calls[0];
    ASSERT_EQ (argv.size(), 2 + expectedAnnotationKeys().size());
    EXPECT_EQ (argv[0], setup.harness().getSiblingFile ("CrashReporter").getFullPathName().toStdString());
    EXPECT_EQ (argv[1], "--dir=\"" + setup.crashFolder().getFullPathName().toStdString() + "\"");

    for (size_t i = 0; i < expectedAnnotationKeys().size(); ++i)
    {
        const auto annotation = splitAnnotationArgument (argv[i + 2]);
        ASSERT_TRUE (annotation.has_value()) << argv[i + 2];
        const auto& [key, value] = *annotation;
        EXPECT_EQ (key, expectedAnnotationKeys()[i]);
        if (const auto form = expectedValueForm (key))
        {
            EXPECT_TRUE (hasForm (value, *form)) << key << ": " << value;
        }

        // The record and the command line tell the same.
        EXPECT_EQ (record.annotations[i].second.toStdString(), value) << key;
    }

    const auto version = CommonHeaderConstants::getApplicationVersion().toStdString();
    EXPECT_EQ (argv[9], "--annotation=prodVersion=\"" + version + "\"");
    EXPECT_EQ (argv[10], "--annotation=prodRevision=\"" + version.substr (version.find ('+') + 1) + "\"");
}

INSTANTIATE_TEST_SUITE_P (Crash, CrashKindTest, ::testing::ValuesIn (crashKinds),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
