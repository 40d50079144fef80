// A flood of takes moved into the watch folder at once by another user: the folder's events
// are read as they come, so the kernel's queue never overflows between two listings, the
// takes are taken at the next listings instead of after the 60 s that a take whose writer
// cannot be told waits, and standard error gets a few lines, not one per take.
// sonorell-bench runs through setpriv as an unused user id, with no capabilities; the takes
// are moved in by a second one.

#include "core/support/WatchOfTwoUsers.h"
#include "core/support/WorkerFixtures.h"
#include "support/InotifyWatches.h"
#include "support/MessageLoopWaits.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench_flood_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

/** More takes than the kernel queues events of (fs.inotify.max_queued_events, 16384 by default). */
constexpr int numTakes = 20000;

/** The first take's line after the move ended, at most. The release build takes about 7 s
    (the next listing sees the takes, the one after judges them ready); the bound leaves room
    for the sanitizer lanes and a loaded host, and stays far below the 60 s every take waited
    where the kernel dropped the events of the flood. */
constexpr double firstLineBoundSeconds = 30.0;

/** Lines on standard error at most: a few messages, not one per take. */
constexpr int maxErrorLines = 10;

class BenchFlood : public WatchOfTwoUsers<>
{
protected:
    void SetUp() override
    {
        WatchOfTwoUsers::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        // The writer's own folder on the same disk, from which its takes are renamed in.
        ASSERT_TRUE (users::makeFoldersOf (writer, {staging}));
    }

    juce::File staging{temp.file ("writers")};
};

/** The lines of standard error in the output (stdout and stderr together): those that are not
    JSON. */
juce::StringArray errorLines (const juce::String& output)
{
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.isNotEmpty() && !line.startsWithChar ('{'))
            lines.add (line);

    return lines;
}
} // namespace bench_flood_test

using namespace bench_flood_test;

// 20,000 short takes of another user moved in at once (`find | xargs mv -t IN`, as the README
// advises writers): the first is taken within seconds of the move, and standard error tells
// the run in a few lines.
TEST_F (BenchFlood, TakesMovedInAtOnceByAnotherUserAreTakenAtTheNextListings)
{
    // 0.1 s of 8 kHz mono: each take is its own file (a hard link would wait: its writer cannot
    // be told), written from one set of bytes.
    const auto original = temp.file ("take.wav");
    ASSERT_TRUE (writeWav (original, 0x1, 8000.0, 16, 800, sine (8000.0, 997.0, -23.0f)));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (original.loadFileAsData (bytes));

    for (int i = 0; i < numTakes; ++i)
    {
        const auto take = staging.getChildFile ("take" + juce::String (i).paddedLeft ('0', 5) + ".wav");
        const int fd = ::open (take.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0) << take.getFullPathName();
        ASSERT_EQ (::write (fd, bytes.getData(), bytes.getSize()), (ssize_t)bytes.getSize());
        ASSERT_EQ (::fchown (fd, writer, writer), 0);
        ::close (fd);
    }

    users::Process bench (program,
                          {SONORELL_BENCH_PROGRAM, "--mode", "scan", "--workers", "3", "--watch", input.getFullPathName().toStdString(),
                           output.getFullPathName().toStdString(), "--seconds", "600"},
                          {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString()});
    bench.closeInput();

    // Watching (its lock in the input), then the flood.
    ASSERT_TRUE (test_support::pumpUntil ([&]
                                          { return test_support::watchesFolder (bench.processId(), input); },
                                          30000))
        << bench.output();

    const auto script = "find '" + staging.getFullPathName().toStdString() + "' -name '*.wav' -print0 | xargs -0 mv -t '" + input.getFullPathName().toStdString() + "'";
    ASSERT_EQ (users::run (writer, {"sh", "-c", script}, 120000), 0);
    const auto moved = std::chrono::steady_clock::now();

    const auto hasJobLine = [&bench]
    {
        const auto printed = bench.output();
        return printed.startsWith ("{\"file\"") || printed.contains ("\n{\"file\"");
    };

    const bool taken = test_support::pumpUntil (hasJobLine, (int)(firstLineBoundSeconds * 1000.0));
    const auto firstLineSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - moved).count();
    ASSERT_EQ (::kill (bench.processId(), SIGTERM), 0);
    ASSERT_EQ (bench.wait (120000), 0) << errorLines (bench.output()).joinIntoString ("\n").substring (0, 4000);

    EXPECT_TRUE (taken) << "no take was taken within " << firstLineBoundSeconds << " s of the move";
    std::cout << "first line " << firstLineSeconds << " s after the move of " << numTakes << " takes\n";

    const auto errors = errorLines (bench.output());
    EXPECT_LT (errors.size(), maxErrorLines) << errors.size() << " lines on standard error, the first:\n"
                                             << errors.joinIntoString ("\n").substring (0, 4000);
}
