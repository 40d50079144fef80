// Report files through the Core and sonorell-bench, on real folders: a report appears under
// its name only whole (renamed there from a staging name, never written in place), a file
// name cannot add a line to a report, and a report folder on a full file system is told
// with the system's cause and the report's name.

#include "bench/sonorell-bench/JobLine.h"
#include "core/reports/JobReport.h"
#include "core/support/CoreFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include <sys/inotify.h>
#include <unistd.h>

using namespace CoreFixtures;

namespace core_report_files_test
{
/** Records what happens to the names in some folders (inotify), read once asked. */
class FolderEvents
{
public:
    FolderEvents()
        : fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
    }
    ~FolderEvents() { ::close (fd); }

    bool watch (const juce::File& folder)
    {
        const auto descriptor = ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
        folders[descriptor] = folder;
        return descriptor >= 0;
    }

    /** Each path with the events it saw, in order ("create", "modify", "close", "moved-to"). */
    std::map<juce::String, juce::StringArray> read()
    {
        alignas (inotify_event) char buffer[1 << 16];

        for (ssize_t numRead; (numRead = ::read (fd, buffer, sizeof (buffer))) > 0;)
        {
            for (auto* at = buffer; at < buffer + numRead;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (at);
                at += sizeof (inotify_event) + event->len;

                if (event->len == 0 || (event->mask & IN_ISDIR) != 0)
                    continue;

                const auto path = folders[event->wd].getChildFile (juce::String::fromUTF8 (event->name)).getFullPathName();
                auto& list = seen[path];

                if ((event->mask & IN_CREATE) != 0)
                    list.add ("create");
                if ((event->mask & IN_MODIFY) != 0)
                    list.add ("modify");
                if ((event->mask & IN_CLOSE_WRITE) != 0)
                    list.add ("close");
                if ((event->mask & IN_MOVED_TO) != 0)
                    list.add ("moved-to");
            }
        }

        return seen;
    }

private:
    int fd;
    std::map<int, juce::File> folders;
    std::map<juce::String, juce::StringArray> seen;
};

class CoreReportFiles : public CoreTestBase
{
protected:
    Core& makeReportingCore()
    {
        auto& c = makeCore();
        EXPECT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
        auto& manager = c.getReportManager();
        manager.setCreateSummaryReport (true);
        manager.setSummaryReportPath (reports);
        manager.setCreateReportPerFile (true);
        manager.setUseReportPerFileCollectionPath (true);
        manager.setReportPerFileCollectionPath (perFile);
        // Each summary named one second after the last, so that two batches keep theirs.
        // The local start time is made once: making it converts through the time zone
        // (mktime), whose state several workers writing reports at once would share.
        const auto startMs = juce::Time (2030, 0, 1, 12, 0).toMilliseconds();
        manager.setClock ([this, startMs]
                          { return juce::Time (startMs + 1000 * ++clockTicks); });
        return c;
    }

    juce::File reports = file ("reports");
    juce::File perFile = reports.getChildFile ("per-file");
    std::atomic<int> clockTicks{0};
};

// A program that collects reports from a folder (as from the watch output) must never read
// one half written: each report name appears by a rename of a whole file, and no staging
// file stays behind.
TEST_F (CoreReportFiles, AReportAppearsUnderItsNameOnlyWhole)
{
    makeReportingCore();

    for (const auto& folder : {reports, perFile, perFile.getChildFile ("Compliant")})
        ASSERT_TRUE (folder.createDirectory());

    FolderEvents events;

    for (const auto& folder : {reports, perFile, perFile.getChildFile ("Compliant")})
        ASSERT_TRUE (events.watch (folder));

    // One normalised, one copied; the second batch replaces the per-file reports of the first.
    ASSERT_TRUE (writeTone (file ("loud.wav"), 2.0, -10.0f));
    ASSERT_TRUE (writeTone (file ("fine.wav"), 2.0, -23.0f));
    import (file ("loud.wav"));
    import (file ("fine.wav"));
    ASSERT_TRUE (runBatch (true));
    ASSERT_TRUE (core->resetJobStates());
    ASSERT_TRUE (runBatch (true));

    juce::StringArray reportPaths;

    for (const auto& [path, list] : events.read())
    {
        if (path.endsWith (".sonoTemp"))
            continue;

        reportPaths.add (path.fromFirstOccurrenceOf (reports.getFullPathName() + "/", false, false));
        auto inPlace = list;
        inPlace.removeString ("moved-to");
        EXPECT_TRUE (inPlace.isEmpty()) << path << ": " << list.joinIntoString (" ");
    }

    // A summary's name holds its time: the two batches' are two.
    reportPaths.sort (false);
    EXPECT_EQ (reportPaths.joinIntoString (", ").replace (reportPaths[0], "summary").replace (reportPaths[1], "summary"),
               "summary, summary, per-file/Compliant/fine.txt, per-file/Compliant/loud.txt, per-file/fine.txt, per-file/loud.txt");
    EXPECT_TRUE (reportPaths[0].startsWith ("Sonorell_Normalize_Summary_") && reportPaths[1].startsWith ("Sonorell_Normalize_Summary_"));

    for (const auto& folder : {reports, perFile, perFile.getChildFile ("Compliant")})
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.sonoTemp").isEmpty()) << folder.getFullPathName();

    EXPECT_TRUE (perFile.getChildFile ("loud.txt").loadFileAsString().contains ("\nfile: loud.wav\n"));
}

// A file name with a line feed (or another control character) is written escaped: the name
// cannot add a verdict of its choosing to the per-file report or to the summary.
TEST_F (CoreReportFiles, AFileNameCannotAddALineToAReport)
{
    makeReportingCore();
    const juce::String forged = "File is compliant to the \"EBU R128 (2011)\" profile";
    const auto name = "take\n" + forged + "\t" + juce::String::charToString (1) + ".wav";
    const auto input = file (name);
    ASSERT_TRUE (writeTone (input, 2.0, -10.0f)); // loud: not compliant
    import (input);
    ASSERT_TRUE (runBatch (false));

    const auto escapedName = "take\\n" + forged + "\\t\\x01.wav";
    const auto perFileReport = perFile.getChildFile (input.getFileNameWithoutExtension() + ".txt");
    ASSERT_TRUE (perFileReport.existsAsFile());
    auto summaries = reports.findChildFiles (juce::File::findFiles, false, "Sonorell_*_Summary_*.txt");
    ASSERT_EQ (summaries.size(), 1);

    for (const auto& report : {perFileReport, summaries[0]})
    {
        SCOPED_TRACE (report.getFileName());
        const auto text = report.loadFileAsString();
        juce::StringArray lines;
        lines.addLines (text);

        EXPECT_TRUE (lines.contains ("file: " + escapedName) || lines.contains ("0) file: " + escapedName)) << text;
        EXPECT_FALSE (lines.contains (forged)) << text;
        EXPECT_FALSE (text.containsChar ('\t') || text.containsChar (1));
    }

    EXPECT_TRUE (perFileReport.loadFileAsString().contains ("\nFile is NOT compliant to the \"EBU R128 (2011)\" profile\n"));
}

// Names that would show a report line's text in another order, hide in it or pass for an
// escape are written escaped in the per-file reports and in the summary; the joiners of
// ordinary Persian spelling stay as they are.
TEST_F (CoreReportFiles, ANameCannotReorderOrDisguiseAReportLine)
{
    makeReportingCore();
    const auto ch = [] (juce::juce_wchar c)
    { return juce::String::charToString (c); };

    struct Case
    {
        const char* what;
        juce::String stem;
        juce::String shown;
    };

    // Shown with the override, the first reads "take.wav verdict: compliant" backwards.
    const auto persian = juce::String::fromUTF8 ("\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85");
    const Case cases[] = {
        {"right-to-left override", "take" + ch (0x202e) + "tnailpmoc :tcidrev", "take\\u202Etnailpmoc :tcidrev"},
        {"isolates and marks", ch (0x2067) + "a" + ch (0x2069) + ch (0x200f) + "b" + ch (0x061c), "\\u2067a\\u2069\\u200Fb\\u061C"},
        {"invisible characters", "ta" + ch (0x200b) + "ke" + ch (0x2060) + ch (0xfeff), "ta\\u200Bke\\u2060\\uFEFF"},
        {"the two characters of an escape", "take\\nverdict", "take\\\\nverdict"},
        {"joiners of ordinary spelling", persian, persian},
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (writeTone (file (c.stem + ".wav"), 2.0, -10.0f)) << c.what;
        import (file (c.stem + ".wav"));
    }

    ASSERT_TRUE (runBatch (false));
    auto summaries = reports.findChildFiles (juce::File::findFiles, false, "Sonorell_*_Summary_*.txt");
    ASSERT_EQ (summaries.size(), 1);
    const auto summary = summaries[0].loadFileAsString();
    juce::StringArray summaryLines;
    summaryLines.addLines (summary);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto perFileReport = perFile.getChildFile (c.stem + ".txt");
        ASSERT_TRUE (perFileReport.existsAsFile());
        const auto text = perFileReport.loadFileAsString();
        juce::StringArray lines;
        lines.addLines (text);

        EXPECT_TRUE (lines.contains ("file: " + c.shown + ".wav")) << text;
        // Numbered in the order the jobs ended.
        EXPECT_TRUE (std::any_of (summaryLines.begin(), summaryLines.end(), [&c] (const juce::String& line)
                                  { return line.fromFirstOccurrenceOf (") ", false, false) == "file: " + c.shown + ".wav"; }))
            << summary;
    }

    // None of the escaped characters is left anywhere, in either report.
    for (const auto c : {0x202e, 0x2067, 0x2069, 0x200f, 0x061c, 0x200b, 0x2060, 0xfeff})
    {
        EXPECT_FALSE (summary.containsChar ((juce::juce_wchar)c)) << std::hex << c;

        for (const auto& testCase : cases)
            EXPECT_FALSE (perFile.getChildFile (testCase.stem + ".txt").loadFileAsString().containsChar ((juce::juce_wchar)c)) << std::hex << c;
    }
}

//==============================================================================
constexpr int benchTimeoutMs = 300000; // the sanitizer lanes run the program too

/** Whether this system lets an unprivileged user and mount namespace mount a tmpfs. */
bool canMountTmpfs (const juce::File& mountPoint)
{
    juce::ChildProcess probe;
    return probe.start (juce::StringArray{"unshare", "-Urm", "mount", "-t", "tmpfs", "-o", "size=64k", "sonorell-probe", mountPoint.getFullPathName()}) && probe.waitForProcessToFinish (benchTimeoutMs) && probe.getExitCode() == 0;
}

/** Runs sonorell-bench on the input in a mount namespace of its own, with its report folder
    on a small tmpfs that a filler has made full; prints the report folders' entries after
    the run. @returns the exit code of the run. */
int runWithFullReportFolder (const juce::File& mountPoint, const juce::File& output, const juce::File& input,
                             juce::String& stdOut, juce::String& stdErr)
{
    const auto script = juce::String (R"sh(set -e
mount -t tmpfs -o size=256k sonorell-full "$1"
mkdir -p "$1/reports/Compliant"
head -c 1M /dev/zero > "$1/filler" 2>/dev/null || true
"$2" --mode normalize --workers 1 --output "$3" --reports "$1/reports" "$4" 2>"$5"
echo "left: $(ls -A "$1/reports" | tr '\n' ' ')$(ls -A "$1/reports/Compliant" | tr '\n' ' ')"
)sh");

    const auto errors = mountPoint.getSiblingFile ("stderr.txt");
    juce::ChildProcess bench;
    const juce::StringArray command{"unshare", "-Urm", "sh", "-c", script, "sh", mountPoint.getFullPathName(),
                                    SONORELL_BENCH_PROGRAM, output.getFullPathName(), input.getFullPathName(), errors.getFullPathName()};

    if (!bench.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    stdOut = bench.readAllProcessOutput();
    bench.waitForProcessToFinish (benchTimeoutMs);
    stdErr = errors.loadFileAsString();
    return (int)bench.getExitCode();
}

// A report folder on a full file system: the job keeps its output, and its report error,
// its line's "reportError" and the summary's message name the reports and the system's
// cause; nothing half written stays.
TEST_F (CoreReportFiles, AFullReportFolderIsToldWithItsCause)
{
    const auto mountPoint = file ("full");
    const auto output = file ("out");
    const auto input = file ("take.wav");
    ASSERT_TRUE (mountPoint.createDirectory());
    ASSERT_TRUE (writeTone (input, 2.0, -10.0f));

    if (!canMountTmpfs (mountPoint))
        GTEST_SKIP() << "this system refuses a tmpfs in an unprivileged user and mount namespace (unshare -Urm)";

    juce::String out, err;
    ASSERT_EQ (runWithFullReportFolder (mountPoint, output, input, out, err), 0) << out << err;

    const auto reportsPath = mountPoint.getFullPathName() + "/reports";
    juce::var jobLine;

    for (const auto& line : juce::StringArray::fromLines (out))
        if (line.startsWith ("{") && line.contains ("\"file\""))
            jobLine = juce::JSON::parse (line);

    ASSERT_TRUE (jobLine.isObject()) << out << err;
    EXPECT_TRUE (jobLine.getProperty ("error", "absent").isVoid()) << out;
    EXPECT_TRUE (output.getChildFile ("take_Compliant.wav").existsAsFile());

    const auto expected = "Input and output reports not written: " + juce::String (JobReport::writeFailureText) + " No space left on device (" + reportsPath + "/take.txt, " + reportsPath + "/Compliant/take.txt)";
    EXPECT_EQ (jobLine.getProperty ("reportError", {}).toString(), expected) << out;
    EXPECT_TRUE (err.contains ("Create file report: " + expected + "\n")) << err;

    EXPECT_TRUE (err.contains ("The summary report could not be written to " + reportsPath + ": Failure on writing summary file. No space left on device (" + reportsPath + "/Sonorell_Normalize_Summary_"))
        << err;
    EXPECT_TRUE (out.contains ("\nleft: Compliant \n")) << out; // no staging file, no half report
}
} // namespace core_report_files_test
