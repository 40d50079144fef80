// The crash-report program, run on what a real crash of the harness left behind, and its
// parts: the command line, the record and the folder name.

#include "app/crash/support/CrashRun.h"
#include "app/reporter/CrashRecord.h"
#include "app/reporter/CrashReportFiler.h"
#include "app/reporter/ReporterArguments.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace crashtest;

namespace
{
ProgramRun runReporter (const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{SONORELL_CRASH_REPORTER};
    command.insert (command.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.environment = {{"DISPLAY", std::nullopt}};
    // Without a display the program shows nothing, so it ends on its own at once.
    options.timeoutMs = 20000;
    return runProgram (command, options);
}

TEST (CrashReporterProgram, FilesTheRecordWithAnnotationsAndAReadableStack)
{
    HarnessSetup setup;
    const auto crash = setup.run ("null-write");
    ASSERT_EQ (crash.signal, SIGSEGV) << crash.output;
    const auto calls = setup.reporterCalls();
    ASSERT_EQ (calls.size(), 1u);
    const auto recordName = setup.records()[0].getFileName();

    const std::vector<std::string> arguments (calls[0].begin() + 1, calls[0].end());
    const auto run = runReporter (arguments);

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    // The dated folder, printed on stdout: "<yyyy-mm-dd_hh-mm-ss>_<pid>".
    const auto pid = recordName.upToFirstOccurrenceOf ("-", false, false);
    const juce::File folder (juce::String (run.output).trimEnd());
    EXPECT_EQ (folder.getParentDirectory(), setup.crashFolder());
    EXPECT_TRUE (hasForm (folder.getFileName().toStdString(), "####-##-##_##-##-##_" + pid.toStdString()))
        << folder.getFileName();

    // The record moved out of "Pending", with the two texts beside it.
    EXPECT_TRUE (setup.records().isEmpty());
    EXPECT_TRUE (folder.getChildFile (recordName).existsAsFile());

    juce::StringArray expectedAnnotations;

    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const auto annotation = splitAnnotationArgument (arguments[i]);
        ASSERT_TRUE (annotation.has_value());
        expectedAnnotations.add (juce::String (annotation->first) + ": " + juce::String (annotation->second));
    }

    EXPECT_EQ (juce::StringArray::fromLines (folder.getChildFile ("annotations.txt").loadFileAsString().trimEnd()), expectedAnnotations);

    const auto report = folder.getChildFile ("report.txt").loadFileAsString();
    EXPECT_TRUE (report.contains ("Signal: 11 SIGSEGV")) << report;
    EXPECT_TRUE (report.contains ("Fault address: 0x0")) << report;

    // The first frame, "<harness>+0x<offset>", symbolised as a developer would.
    const auto lines = juce::StringArray::fromLines (report);
    juce::String frame;

    for (const auto& line : lines)
        if (line.startsWith ("#00 "))
            frame = line.fromFirstOccurrenceOf (" ", false, false);

    const auto module = frame.upToLastOccurrenceOf ("+0x", false, false);
    const auto offset = frame.fromLastOccurrenceOf ("+", false, false);
    EXPECT_EQ (module, setup.harness().getFullPathName()) << report;

    juce::ChildProcess addr2line;
    ASSERT_TRUE (addr2line.start (juce::StringArray{"addr2line", "-f", "-C", "-e", module, offset}));
    const auto symbol = addr2line.readAllProcessOutput();
    EXPECT_TRUE (symbol.contains ("crashWithNullWrite")) << symbol;
}

TEST (CrashReporterProgram, MalformedCommandLinesEndWithCode2)
{
    ScratchFolder scratch;
    const auto dir = "--dir=\"" + scratch.get().getFullPathName().toStdString() + "\"";
    const std::vector<std::vector<std::string>> commandLines{
        {},                                                         // no crash folder
        {"--dir=" + scratch.get().getFullPathName().toStdString()}, // folder without quotes
        {"--dir=\"relative/folder\""},
        {dir, dir},
        {dir, "--annotation=key"},
        {dir, "--annotation==\"value\""},
        {dir, "--annotation=key=value"},
        {dir, "--annotation=key=\"value"},
        {dir, "--verbose"},
    };

    for (const auto& commandLine : commandLines)
    {
        const auto run = runReporter (commandLine);
        EXPECT_TRUE (run.finished);
        EXPECT_EQ (run.exitCode, 2) << (commandLine.empty() ? std::string() : commandLine.back()) << "\n"
                                    << run.output;
        EXPECT_TRUE (juce::String (run.output).contains ("CrashReporter:")) << run.output;
    }

    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (CrashReporterProgram, CrashFolderThatCannotBeMadeIsAnErrorNotASuccess)
{
    ScratchFolder scratch;
    const auto notAFolder = scratch.get().getChildFile ("file");
    notAFolder.replaceWithText ("a file where the crash folder should be");

    const auto run = runReporter ({"--dir=\"" + notAFolder.getFullPathName().toStdString() + "\""});

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (juce::String (run.output).contains ("Could not make")) << run.output;
}

TEST (ReporterArguments, ValuesKeepQuotesEqualsSignsAndSpaces)
{
    ReporterArguments parsed;
    const auto result = parseReporterArguments ({"--annotation=cpu=\"  Brand \"X\" CPU \"", "--dir=\"/tmp/a \"b\" $(c)\"",
                                                 "--annotation=expr=\"a=b\"", "--annotation=empty=\"\""},
                                                parsed);

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (parsed.crashFolder.getFullPathName(), "/tmp/a \"b\" $(c)");
    ASSERT_EQ (parsed.annotations.size(), 3u);
    EXPECT_EQ (parsed.annotations[0], std::make_pair (juce::String ("cpu"), juce::String ("  Brand \"X\" CPU ")));
    EXPECT_EQ (parsed.annotations[1], std::make_pair (juce::String ("expr"), juce::String ("a=b")));
    EXPECT_EQ (parsed.annotations[2], std::make_pair (juce::String ("empty"), juce::String()));
}

TEST (CrashReportFiler, FolderTimeStamps)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2025-01-31T14:05:09.123+01:00", "2025-01-31_14-05-09"},
        {"1999-12-31T23:59:59.999Z", "1999-12-31_23-59-59"},
        {"2025-01-31 14:05:09", ""}, // no "T"
        {"2025-1-31T14:05:09", ""},
        {"", ""},
    };

    for (const auto& [iso, expected] : cases)
        EXPECT_EQ (folderTimeStamp (iso), expected) << iso;
}

TEST (CrashRecord, AddressesResolveToModuleOffsets)
{
    const juce::String text = "Sonorell crash record\n"
                              "signal=11 SIGSEGV\ncode=1\naddress=0x0000000000000010\nthread=7\nprocess=5\n"
                              "[stack]\n0x0000555500001234\n0x00007f0000002345\n0x0000000000000008\n0x00007ffd00000100\n"
                              "[maps]\n"
                              "555500000000-555500001000 r--p 00000000 08:01 42 /opt/my app/Sonorell\n"
                              "555500001000-555500005000 r-xp 00001000 08:01 42 /opt/my app/Sonorell\n"
                              "7f0000000000-7f0000001000 r--p 00000000 08:01 43 /usr/lib/libc.so.6\n"
                              "7f0000001000-7f0000003000 r-xp 00001000 08:01 43 /usr/lib/libc.so.6\n"
                              "7ffd00000000-7ffd00001000 rw-p 00000000 00:00 0 \n"
                              "[annotations]\nos=Linux\nodd=a=b\n[end]\n";
    CrashRecord record;
    ASSERT_TRUE (parseCrashRecord (text, record));
    EXPECT_TRUE (record.complete);
    EXPECT_EQ (record.signal, 11);
    EXPECT_EQ (record.address, std::optional<uint64_t> (0x10));
    EXPECT_EQ (record.process, 5);
    ASSERT_EQ (record.stack.size(), 4u);

    struct Expected
    {
        const char* module;
        uint64_t offset;
    };
    const Expected expected[] = {
        {"/opt/my app/Sonorell", 0x1234}, // counted from the module's first mapping
        {"/usr/lib/libc.so.6", 0x2345},
        {"", 0}, // in no mapping
        {"", 0}, // an anonymous mapping
    };

    for (size_t i = 0; i < record.stack.size(); ++i)
    {
        const auto where = record.locate (record.stack[i]);
        EXPECT_EQ (where.module, expected[i].module) << i;
        EXPECT_EQ (where.offset, expected[i].offset) << i;
    }

    ASSERT_EQ (record.annotations.size(), 2u);
    EXPECT_EQ (record.annotations[1].second, "a=b");

    CrashRecord truncated;
    ASSERT_TRUE (parseCrashRecord (text.upToFirstOccurrenceOf ("[annotations]", false, false), truncated));
    EXPECT_FALSE (truncated.complete);
    EXPECT_FALSE (parseCrashRecord ("something else\n", truncated));
}
} // namespace
