// The program as an ordinary user, over two starts: a watch input it may not delete (another
// user's file in a sticky folder; a folder it may not write to) is processed once, is told
// once with its cause and what to do, and is not taken again by the next start.
// sonorell-bench runs through setpriv as an unused user id, with no capabilities; the input
// is written by a second one.

#include "core/support/WorkerFixtures.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bench_kept_inputs_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

// Longer than the watch folder's longer wait (60 s) plus a few listings of 3 s and the job:
// another user's file present at a start may wait that long before it is taken.
constexpr int watchSeconds = 75;

struct KeptCase
{
    const char* name;
    bool sticky;       // a sticky folder everyone writes to; else the writer's own folder
    const char* cause; // words of the told cause
    const char* hint;  // words of what to do
};

/** What one start printed about the take: its JSON lines and the messages to the user
    naming it. */
struct StartResult
{
    int exitCode = -1;
    juce::Array<juce::var> jobLines;
    juce::StringArray messages;
    juce::String output;
};

class BenchKeptInputs : public ::testing::TestWithParam<KeptCase>
{
protected:
    void SetUp() override
    {
        if (const auto why = users::takeTwoIds (program, writer); why.isNotEmpty())
            GTEST_SKIP() << why;

        ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0755), 0);

        for (const auto& folder : {home, output})
        {
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), program, program), 0);
        }

        ASSERT_TRUE (input.createDirectory());

        if (GetParam().sticky)
            ASSERT_EQ (::chmod (input.getFullPathName().toRawUTF8(), 01777), 0);
        else
            ASSERT_EQ (::chown (input.getFullPathName().toRawUTF8(), writer, writer), 0);

        if (!users::can (program, "-x", juce::File (SONORELL_BENCH_PROGRAM)) || !users::can (program, "-r", input))
            GTEST_SKIP() << "another user cannot reach the program or the test's folders here";
    }

    /** The take, written by the writer's user: copied under a hidden name and moved in. */
    void dropTake()
    {
        const auto staged = temp.file ("take.wav");
        ASSERT_TRUE (writeWav (staged, 0x3, 48000.0, 24, 48000, sine (48000.0, 997.0, -23.0f)));
        ASSERT_EQ (::chmod (staged.getFullPathName().toRawUTF8(), 0644), 0);
        const auto hidden = input.getChildFile (".take.wav.part");
        ASSERT_EQ (users::run (writer, {"cp", staged.getFullPathName().toStdString(), hidden.getFullPathName().toStdString()}), 0);
        ASSERT_EQ (users::run (writer, {"mv", hidden.getFullPathName().toStdString(), take.getFullPathName().toStdString()}), 0);
        ASSERT_TRUE (take.existsAsFile());
    }

    StartResult start()
    {
        users::Process bench (program,
                              {SONORELL_BENCH_PROGRAM, "--mode", "scan", "--watch", input.getFullPathName().toStdString(),
                               output.getFullPathName().toStdString(), "--seconds", std::to_string (watchSeconds)},
                              {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString(),
                               "XDG_STATE_HOME=" + home.getChildFile (".local/state").getFullPathName().toStdString()});
        bench.closeInput();

        StartResult result;
        result.exitCode = bench.wait ((watchSeconds + 120) * 1000);
        result.output = bench.output();

        for (const auto& line : juce::StringArray::fromLines (result.output))
        {
            if (line.startsWithChar ('{') && line.contains ("take.wav"))
                result.jobLines.add (juce::JSON::parse (line));
            else if (line.startsWith ("sonorell-bench: ") && line.contains ("take.wav"))
                result.messages.add (line); // shown to the user (the log says it too)
        }

        return result;
    }

    int audioOutputs() const
    {
        int n = 0;

        for (const auto& file : output.findChildFiles (juce::File::findFiles, true, "*.wav"))
            n += file.getFileName().startsWithChar ('.') ? 0 : 1;

        return n;
    }

    TempFolder temp;
    juce::File home{temp.file ("home")}, output{temp.file ("out")}, input{temp.file ("in")};
    juce::File take{input.getChildFile ("take.wav")};
    uid_t program = 0, writer = 0;
};
} // namespace bench_kept_inputs_test

using namespace bench_kept_inputs_test;

TEST_P (BenchKeptInputs, AnInputThatCannotBeDeletedIsProcessedAndToldOnceOverTwoStarts)
{
    dropTake();
    const auto first = start();
    ASSERT_EQ (first.exitCode, 0) << first.output;
    ASSERT_EQ (first.jobLines.size(), 1) << first.output;
    EXPECT_TRUE (first.jobLines[0]["error"].isVoid()) << "done, not failed: " << first.output;
    EXPECT_EQ (audioOutputs(), 1);
    EXPECT_TRUE (take.existsAsFile());

    ASSERT_EQ (first.messages.size(), 1) << first.output;
    EXPECT_TRUE (first.messages[0].contains ("could not be deleted")) << first.messages[0];
    EXPECT_TRUE (first.messages[0].contains (GetParam().cause)) << first.messages[0];
    EXPECT_TRUE (first.messages[0].contains (GetParam().hint)) << first.messages[0];

    const auto second = start();
    ASSERT_EQ (second.exitCode, 0) << second.output;
    EXPECT_TRUE (second.jobLines.isEmpty()) << "processed again: " << second.output;
    EXPECT_TRUE (second.messages.isEmpty()) << "told again: " << second.output;
    EXPECT_EQ (audioOutputs(), 1);
    EXPECT_TRUE (take.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Causes, BenchKeptInputs,
                          ::testing::Values (KeptCase{"AnotherUsersFileInAStickyFolder", true, "sticky bit lets only a file's owner delete it", "chmod -t"},
                                             KeptCase{"AFolderTheProgramMayNotWrite", false, "is not writable for user id", "write permission"}),
                          [] (const ::testing::TestParamInfo<KeptCase>& param)
                          { return std::string (param.param.name); });
