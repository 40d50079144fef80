// A job whose output, copy or pass file cannot be written names the cause the system gave,
// after the text that says what failed: in its JSON line (the job's error, which the row's
// details line shows too) and in the summary report. sonorell-bench runs on real small file
// systems: a tmpfs mounted in a user and mount namespace of its own (unshare -Urm), full or
// read-only.

#include "core/support/CoreFixtures.h"

#include <sys/stat.h>
#include <unistd.h>

namespace bench_full_file_system_test
{
constexpr int runTimeoutMs = 300000; // generous: the sanitizer lanes run the program too

/** Whether this system lets an unprivileged process make a user and mount namespace and
    mount a tmpfs on folder in it; why not in reason. */
bool namespacesAllowed (const juce::File& folder, juce::String& reason)
{
    juce::ChildProcess probe;

    if (!probe.start (juce::StringArray{"unshare", "-Urm", "sh", "-c", "mount -t tmpfs -o size=64k none \"$1\"", "sh", folder.getFullPathName()},
                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        reason = "unshare cannot be started";
        return false;
    }

    reason = probe.readAllProcessOutput().trim();
    return probe.waitForProcessToFinish (runTimeoutMs) && probe.getExitCode() == 0;
}

enum class Folder
{
    output,
    temporary
};

struct Case
{
    const char* what;
    const char* input;        // "loud" is normalised, "quiet" complies and is copied
    Folder mounted;           // the folder on the small file system
    const char* mountOptions; // of the tmpfs, remounted read-only with ",ro"
    bool otherOwner;          // the output folder belongs to another user (no mount)
    const char* expected;     // the job's error holds it
};

const Case cases[] = {
    // The pass file lies on another disk than the output: it is copied there, and the copy fails.
    {"output folder full", "loud", Folder::output, "size=128k", false,
     "the output file could not be written (the finished file could not be copied to its output name: No space left on device)"},
    {"output folder full, compliant input copied", "quiet", Folder::output, "size=128k", false,
     "the input could not be copied to its output name: No space left on device"},
    {"output folder read-only", "loud", Folder::output, "size=4m,ro", false,
     "the output file could not be written (the finished file could not be copied to its output name: Read-only file system)"},
    {"temporary folder full", "loud", Folder::temporary, "size=128k", false, "writing failed: No space left on device"},
    // On the pass file's own disk it is renamed into place, and the rename fails.
    {"output folder of another user", "loud", Folder::output, "", true,
     "the output file could not be written (the finished file could not be moved to its output name: Permission denied)"},
};

class BenchFullFileSystem : public ::testing::TestWithParam<Case>
{
protected:
    const juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
};

TEST_P (BenchFullFileSystem, AWriteThatFailsNamesItsCause)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.what);
    juce::String refusal;

    if (!namespacesAllowed (temp.folder, refusal))
        GTEST_SKIP() << "this system refuses a user and mount namespace with a tmpfs (unshare -Urm): " << refusal;

    if (c.otherOwner && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give the output folder to another user";

    const auto input = temp.folder.getChildFile (juce::String (c.input) + ".wav");
    const auto output = temp.folder.getChildFile ("out");
    const auto temporary = temp.folder.getChildFile ("tmp");
    const auto reports = temp.folder.getChildFile ("reports");

    // Three seconds of 24-bit stereo: 864 kB, more than the small file system holds.
    ASSERT_TRUE (CoreFixtures::writeTone (input, 3.0, juce::String (c.input) == "loud" ? -10.0f : -23.0f));

    for (const auto& folder : {output, temporary, reports})
        ASSERT_TRUE (folder.createDirectory());

    const auto mountPoint = c.mounted == Folder::output ? output : temporary;
    juce::String mount;

    if (*c.mountOptions != 0)
    {
        const auto options = juce::String (c.mountOptions);
        const bool readOnly = options.endsWith (",ro");
        mount = "mount -t tmpfs -o " + options.upToLastOccurrenceOf (",ro", false, false) + " none \"$1\" && " + (readOnly ? "mount -o remount,ro \"$1\" && " : "");
    }

    // Inside the namespace root is this test's user: a folder of an unmapped user is another's.
    if (c.otherOwner)
    {
        ASSERT_EQ (::chown (output.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }

    // What is left on the small file system is listed before the namespace (and it) ends.
    const auto script = mount + "env TMPDIR=\"$2\" \"$3\" --mode normalize --workers 1 --output \"$4\" --reports \"$5\" \"$6\"; "
                                "status=$?; ls -A \"$1\" | sed 's/^/left: /'; exit $status";

    juce::ChildProcess bench;
    ASSERT_TRUE (bench.start (juce::StringArray{"unshare", "-Urm", "sh", "-c", script, "sh", mountPoint.getFullPathName(),
                                                temporary.getFullPathName(), SONORELL_BENCH_PROGRAM, output.getFullPathName(),
                                                reports.getFullPathName(), input.getFullPathName()},
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    const auto printed = bench.readAllProcessOutput();
    ASSERT_TRUE (bench.waitForProcessToFinish (runTimeoutMs));
    EXPECT_EQ (bench.getExitCode(), 0u) << printed;

    juce::var line;
    juce::StringArray left;

    for (const auto& text : juce::StringArray::fromLines (printed))
    {
        if (text.startsWith ("left: "))
            left.add (text.fromFirstOccurrenceOf ("left: ", false, false));
        else if (const auto parsed = juce::JSON::parse (text); parsed.hasProperty ("file"))
            line = parsed;
    }

    ASSERT_TRUE (line.hasProperty ("error")) << printed;
    const auto error = line["error"].toString();
    EXPECT_TRUE (error.contains (c.expected)) << error;
    EXPECT_TRUE (line["output"].isVoid()) << printed;

    // Nothing half-written stays on the small file system: no output, no staging copy, no pass file.
    EXPECT_TRUE (left.isEmpty()) << left.joinIntoString (", ");

    // The summary tells the same cause.
    const auto summaries = reports.findChildFiles (juce::File::findFiles, false, "Sonorell_*Summary_*.txt");
    ASSERT_EQ (summaries.size(), 1) << printed;
    EXPECT_TRUE (summaries[0].loadFileAsString().contains (c.expected)) << summaries[0].loadFileAsString();
}

INSTANTIATE_TEST_SUITE_P (Cases, BenchFullFileSystem, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& param)
                          { return "case" + std::to_string (param.index); });
} // namespace bench_full_file_system_test
