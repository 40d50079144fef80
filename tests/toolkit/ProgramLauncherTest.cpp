#include "toolkit/support/DesktopOpener.h"

#include "engine/support/UniqueTemporaryFolder.h"
#include "support/MessageLoopWaits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** A fresh temporary folder (mkdtemp) that is also the working folder during the test. */
class ProgramLauncherTest : public testing::Test
{
protected:
    ProgramLauncherTest() { folder.setAsCurrentWorkingDirectory(); }

    ~ProgramLauncherTest() override
    {
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    /** A shell script that writes its argument count and first argument into "args". */
    juce::File writeRecorder (const juce::String& name) const
    {
        const auto script = folder.getChildFile (name);
        script.replaceWithText ("#!/bin/sh\necho \"$#\" > '" + record().getFullPathName() + "'\nprintf '%s' \"$1\" >> '" + record().getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);
        return script;
    }

    juce::File record() const { return folder.getChildFile ("args"); }

    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    const juce::File folder = fixtures::createUniqueTemporaryFolder ("sonorell-launcher-");
};
} // namespace

TEST_F (ProgramLauncherTest, ProgramsAreFoundAsExecutableFilesOnly)
{
    ASSERT_TRUE (folder.isDirectory());
    const auto tool = writeRecorder ("tool");
    const auto plain = folder.getChildFile ("plain");
    ASSERT_TRUE (plain.replaceWithText ("not a program"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());

    struct Case
    {
        juce::String program;
        juce::String found;
    };

    const Case cases[] = {
        {tool.getFullPathName(), tool.getFullPathName()},
        {"./tool", tool.getFullPathName()}, // a "/" makes it a path from the working folder
        {"sub/../tool", tool.getFullPathName()},
        {"tool", {}}, // a bare name is looked for on PATH only, not in the working folder
        {plain.getFullPathName(), {}},
        {"./sub", {}},
        {folder.getChildFile ("missing").getFullPathName(), {}},
        {"sonorell-no-such-program-on-path", {}},
        {"", {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (quorix::findProgram (c.program), c.found) << c.program;
}

TEST_F (ProgramLauncherTest, AMissingProgramIsAFailedStart)
{
    quorix::SystemProgramLauncher launcher;
    const juce::StringArray missing[] = {
        {folder.getChildFile ("missing").getFullPathName(), "x"},
        {"sonorell-no-such-program-on-path", "x"},
        {"", "x"},
        {},
    };

    for (const auto& arguments : missing)
    {
        SCOPED_TRACE (arguments.joinIntoString ("|"));
        EXPECT_EQ (launcher.start (arguments), nullptr);
        EXPECT_FALSE (launcher.startDetached (arguments));
    }
    EXPECT_TRUE (launcher.waitForDetached (0));
}

TEST_F (ProgramLauncherTest, ADetachedHelperGetsItsArgumentsAsGivenAndIsWaitedFor)
{
    const auto tool = writeRecorder ("tool");
    quorix::SystemProgramLauncher launcher;

    ASSERT_TRUE (launcher.startDetached ({"./tool", "a $(touch x) b"}));
    ASSERT_TRUE (launcher.waitForDetached (10000)); // generous: a loaded CI machine

    EXPECT_EQ (record().loadFileAsString(), "1\na $(touch x) b");
    EXPECT_FALSE (folder.getChildFile ("x").exists());
}

TEST_F (ProgramLauncherTest, AFinishedHelperIsReapedSoonAndOtherChildrenKeepTheirExitCodes)
{
    // A child of the test process that is none of the launcher's: it ends at once with 7.
    const pid_t other = ::fork();
    if (other == 0)
        ::_exit (7);
    ASSERT_GT (other, 0);

    // The program's message loop, which runs the launcher's timer.
    juce::MessageManager::getInstance();
    quorix::SystemProgramLauncher launcher;
    const auto pidFile = folder.getChildFile ("pid");
    ASSERT_TRUE (launcher.startDetached ({"/bin/sh", "-c", "echo $$ > pid.tmp && mv pid.tmp pid"}));

    // Generous bounds: a loaded CI machine. The helper is reaped with no further start.
    ASSERT_TRUE (test_support::pumpUntil ([&pidFile]
                                          { return pidFile.existsAsFile(); },
                                          10000));
    const auto helper = (pid_t)pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (helper, 0);
    const auto procEntry = juce::File ("/proc/" + juce::String (helper));

    // A zombie keeps its /proc entry until its parent collects it.
    EXPECT_TRUE (test_support::pumpUntil ([&procEntry]
                                          { return !procEntry.exists(); },
                                          10000));
    errno = 0;
    EXPECT_EQ (::waitpid (helper, nullptr, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);

    int status = 0;
    ASSERT_EQ (::waitpid (other, &status, 0), other);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 7);
}

TEST_F (ProgramLauncherTest, TheDesktopOpenerReportsAMissingOpenerOrTarget)
{
    const auto tool = writeRecorder ("tool");
    const auto document = folder.getChildFile ("report.txt");
    ASSERT_TRUE (document.replaceWithText ("report"));

    quorix::SystemDesktopOpener absent (folder.getChildFile ("no-opener").getFullPathName());
    EXPECT_FALSE (absent.openDocument (document));
    EXPECT_FALSE (absent.openFolder (folder));
    EXPECT_FALSE (absent.openUrl ("https://www.quorix.example"));

    quorix::SystemDesktopOpener opener (tool.getFullPathName());
    EXPECT_FALSE (opener.openFolder (document)); // a file is no folder
    EXPECT_FALSE (opener.openFolder (folder.getChildFile ("missing")));
    EXPECT_FALSE (opener.openDocument (folder)); // nor is a folder a document
    ASSERT_TRUE (opener.waitForStartedOpeners (0));
    EXPECT_FALSE (record().exists());

    ASSERT_TRUE (opener.openFolder (folder));
    ASSERT_TRUE (opener.waitForStartedOpeners (10000)); // generous: a loaded CI machine
    EXPECT_EQ (record().loadFileAsString(), "1\n" + folder.getFullPathName());
}
