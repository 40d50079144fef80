// A take changed while the watch folder's job reads it, or after the job placed its copy,
// without a byte of its audio changed: its modification time set through its name (`touch -c
// -m`: no description of it open), its mode (`chmod`) and its owner (`chown`), none of which
// the program's lease can see on another user's file. The try
// fails naming what changed and leaves nothing; the new version is taken at the next
// listings that show it unchanged, so every take is published once in the run, as the bytes
// it holds. sonorell-bench runs through setpriv as an unused user id, with no capabilities;
// the take is written by a second one, under a hidden name, and renamed in.

#include "core/support/WatchOfTwoUsers.h"
#include "core/support/WorkerFixtures.h"
#include "support/HeldFifo.h"
#include "support/InotifyWatches.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench_changed_take_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

constexpr double rate = 48000.0;

// A run's stages on a loaded machine and in the sanitizer lanes: the take is judged at the
// second listing (6 s), read, changed, seen anew and judged twice more, and read again.
constexpr int stageMs = 90000;

enum class Change
{
    modificationTime, // touch -c -m by the take's owner
    mode,             // chmod by the take's owner
    owner             // chown by root, to a third user id
};

struct ChangeCase
{
    const char* name;
    Change change;
    bool atPlacement; // after its copy was placed (the tests' variant of the program pauses there); else while read
    const char* told; // what the failure of the try names
};

void PrintTo (const ChangeCase& changeCase, std::ostream* os)
{
    *os << changeCase.name;
}

/** How far the process has read the file through a descriptor of it; -1 while it holds none. */
juce::int64 readPositionOf (pid_t process, const juce::File& file)
{
    const juce::File descriptors ("/proc/" + juce::String (process) + "/fd");
    juce::int64 furthest = -1;

    for (const auto& entry : juce::RangedDirectoryIterator (descriptors, false, "*", juce::File::findFilesAndDirectories))
    {
        char target[4096];
        const auto n = ::readlink (entry.getFile().getFullPathName().toRawUTF8(), target, sizeof (target) - 1);

        if (n <= 0 || juce::String (juce::CharPointer_UTF8 (target), (size_t)n) != file.getFullPathName())
            continue;

        const auto info = juce::File ("/proc/" + juce::String (process) + "/fdinfo/" + entry.getFile().getFileName()).loadFileAsString();
        furthest = juce::jmax (furthest, info.fromFirstOccurrenceOf ("pos:", false, false).trim().getLargeIntValue());
    }

    return furthest;
}

class BenchChangedTake : public WatchOfTwoUsers<::testing::TestWithParam<ChangeCase>>
{
protected:
    BenchChangedTake()
        : WatchOfTwoUsers (SONORELL_PAUSED_BENCH_PROGRAM)
    {
    }

    /** Changes the take as the case says, leaving every byte of it as it was: its owner's
        `touch -c -m` or `chmod`, root's `chown`. Within a job's read the test makes the same
        calls itself (as root), so that they come before the read ends. */
    void change (const juce::File& take, bool withinARead) const
    {
        const auto path = take.getFullPathName().toStdString();

        if (!withinARead)
        {
            switch (GetParam().change)
            {
                case Change::modificationTime:
                    ASSERT_EQ (users::run (writer, {"touch", "-c", "-m", path}), 0);
                    break;
                case Change::mode:
                    ASSERT_EQ (users::run (writer, {"chmod", "0664", path}), 0);
                    break;
                case Change::owner:
                    ASSERT_EQ (::system (("chown " + std::to_string (thirdUser) + " '" + path + "'").c_str()), 0);
                    break;
            }

            return;
        }

        const struct timespec modifiedNow[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};

        switch (GetParam().change)
        {
            case Change::modificationTime:
                ASSERT_EQ (::utimensat (AT_FDCWD, path.c_str(), modifiedNow, 0), 0);
                break;
            case Change::mode:
                ASSERT_EQ (::chmod (path.c_str(), 0664), 0);
                break;
            case Change::owner:
                ASSERT_EQ (::chown (path.c_str(), thirdUser, writer), 0);
                break;
        }
    }
};
} // namespace bench_changed_take_test

using namespace bench_changed_take_test;

TEST_P (BenchChangedTake, IsTakenAgainAndPublishedOnceAsTheBytesItHolds)
{
    const auto& c = GetParam();

    // 80 s of stereo: long enough a read to be met halfway.
    const auto original = temp.file ("take.wav");
    ASSERT_TRUE (writeWav (original, 0x3, rate, 16, (juce::int64) (80.0 * rate), sine (rate, 997.0, -23.0f)));
    ASSERT_EQ (::chmod (original.getFullPathName().toRawUTF8(), 0644), 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (original.loadFileAsData (bytes));

    test_support::HeldFifo placed (temp.file ("placed"), program), answer (temp.file ("placed.answer"), program);
    std::vector<std::string> environment{"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString(),
                                         "XDG_STATE_HOME=" + home.getFullPathName().toStdString()};

    if (c.atPlacement)
        environment.push_back ("SONORELL_TEST_AFTER_PLACEMENT=" + placed.file.getFullPathName().toStdString());

    users::Process bench (program,
                          {c.atPlacement ? SONORELL_PAUSED_BENCH_PROGRAM : SONORELL_BENCH_PROGRAM, "--mode", "scan", "--watch", input.getFullPathName().toStdString(),
                           output.getFullPathName().toStdString(), "--seconds", "3600"},
                          environment);
    bench.closeInput();
    ASSERT_TRUE (users::pollUntil ([&]
                                   { return test_support::watchesFolder (bench.processId(), input); },
                                   stageMs))
        << bench.output();

    // Written under a hidden name in the folder and renamed, as the README asks of writers.
    const auto take = input.getChildFile ("take.wav"), hidden = input.getChildFile (".take.wav.part");
    ASSERT_EQ (users::run (writer, {"cp", original.getFullPathName().toStdString(), hidden.getFullPathName().toStdString()}), 0);
    ASSERT_EQ (users::run (writer, {"mv", hidden.getFullPathName().toStdString(), take.getFullPathName().toStdString()}), 0);

    if (c.atPlacement)
    {
        ASSERT_TRUE (placed.readLine (stageMs).isNotEmpty()) << "the copy was never placed: " << bench.output();
        change (take, false);
        ASSERT_TRUE (answer.write ("go\n"));
    }
    else
    {
        // A megabyte into the job's read. A host that stalls this thread past the whole read
        // leaves nothing to test: the job has ended by then.
        const auto caught = [&]
        { return readPositionOf (bench.processId(), take) > (1 << 20); };
        ASSERT_TRUE (users::pollUntil ([&]
                                       { return caught() || bench.output().contains ("\"file\""); },
                                       stageMs, 1))
            << "the take was never read: " << bench.output();

        if (!caught())
            GTEST_SKIP() << "the whole read ran between two looks at it";

        change (take, true);
    }

    const auto published = [this]
    {
        return !output.findChildFiles (juce::File::findFiles, true, "take*.wav").isEmpty();
    };

    const bool taken = users::pollUntil ([&]
                                         { return !take.exists() && published(); },
                                         2 * stageMs);
    ASSERT_EQ (::kill (bench.processId(), SIGTERM), 0);
    ASSERT_EQ (bench.wait (60000), 0) << bench.output();
    ASSERT_TRUE (taken) << "not taken again in the run: " << bench.output();

    // Published once, as the bytes the take holds.
    const auto copies = output.findChildFiles (juce::File::findFiles, true, "take*.wav");
    ASSERT_EQ (copies.size(), 1) << bench.output();
    juce::MemoryBlock copied;
    ASSERT_TRUE (copies[0].loadFileAsData (copied));
    EXPECT_TRUE (copied == bytes) << copies[0].getFullPathName();

    // One try that failed, naming what changed, and one that published.
    int failed = 0, done = 0;

    for (const auto& line : juce::StringArray::fromLines (bench.output()))
    {
        if (!line.startsWith ("{\"file\""))
        {
            EXPECT_FALSE (line.contains ("still open for writing")) << line;
            continue;
        }

        const auto job = juce::JSON::parse (line);

        if (job["error"].isVoid())
        {
            ++done;
            EXPECT_EQ (job["output"].toString(), copies[0].getFullPathName()) << line;
            EXPECT_NEAR ((double)job["durationSeconds"], 80.0, 0.001) << line;
            continue;
        }

        ++failed;
        EXPECT_TRUE (job["error"].toString().contains (c.told)) << line;
        EXPECT_FALSE (job["error"].toString().contains ("written to")) << line;
        EXPECT_TRUE (job["output"].isVoid()) << line;
    }

    EXPECT_EQ (done, 1) << bench.output();
    EXPECT_EQ (failed, 1) << bench.output();

    // Nothing of the failed try stays beside the copy: its reports went back with it.
    for (const auto& report : output.findChildFiles (juce::File::findFiles, true, "*.txt"))
        EXPECT_FALSE (report.loadFileAsString().contains ("it was read")) << report.getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (
    Changes, BenchChangedTake,
    ::testing::Values (ChangeCase{"ModificationTimeWhileRead", Change::modificationTime, false, "its modification time changed"},
                       ChangeCase{"ModeWhileRead", Change::mode, false, "its mode changed"},
                       ChangeCase{"OwnerWhileRead", Change::owner, false, "its owner changed"},
                       ChangeCase{"ModificationTimeAtPlacement", Change::modificationTime, true, "its modification time changed"},
                       ChangeCase{"ModeAtPlacement", Change::mode, true, "its mode changed"},
                       ChangeCase{"OwnerAtPlacement", Change::owner, true, "its owner changed"}),
    [] (const ::testing::TestParamInfo<ChangeCase>& param)
    { return std::string (param.param.name); });
