// An input rewritten in place while its normalise pass reads it, through the real Core on a
// real file: `dd conv=notrunc` writes other audio into it, then `touch -r` puts its old
// modification time back. The file, its size and its modification time are those the job
// opened; only the status change time, which no tool can set back, tells. The job fails
// naming the change, and no output holds the old audio and the new.

#include "core/support/CoreFixtures.h"

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace CoreFixtures;

namespace core_rewritten_input_test
{
class CoreRewrittenInput : public CoreTestBase
{
};

/** Runs a command to its end. @returns whether it ran and exited with 0. */
bool runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, 0) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

struct timespec changeTimeOf (const juce::File& file)
{
    struct stat status = {};
    ::stat (file.getFullPathName().toRawUTF8(), &status);
    return status.st_ctim;
}

bool isLater (const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

TEST_F (CoreRewrittenInput, ARewriteWhoseModificationTimeIsPutBackFailsTheJob)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    // Loud, so that it is normalised; the other audio has the same format and length, so the
    // same size and the same place for each frame. Long enough for the pass to outlast the
    // rewrite, which takes a few milliseconds.
    constexpr double seconds = 120.0;
    constexpr juce::int64 bytesPerSecond = 48000 * 2 * 3; // 24-bit stereo
    const auto input = file ("take.wav");
    const auto other = file ("other.wav");
    const auto stamp = file ("stamp");
    ASSERT_TRUE (writeTone (input, seconds, -10.0f));
    ASSERT_TRUE (writeTone (other, seconds, -20.0f, 3, 48000.0, 440.0));
    ASSERT_EQ (input.getSize(), other.getSize());
    ASSERT_TRUE (stamp.create());
    ASSERT_TRUE (runCommand ({"touch", "-r", input.getFullPathName(), stamp.getFullPathName()}));
    const auto modifiedBefore = input.getLastModificationTime();

    // A file system that keeps whole seconds would give the rewrite the input's own change
    // time: the test waits until its clock has moved on (at once where it keeps nanoseconds).
    const auto probe = file ("probe");
    ASSERT_TRUE (pumpUntil ([&]
                            { return probe.replaceWithText ("tick") && isLater (changeTimeOf (probe), changeTimeOf (input)); },
                            5000));

    import (input);
    const auto jobs = c.getJobList().getSharedJobs();
    ASSERT_EQ (jobs.size(), 1u);
    const auto job = jobs.front();

    // One second into its normalise pass, the bytes of its middle second are rewritten (far
    // ahead of the read), and the old modification time is put back.
    std::atomic<bool> rewritten{false}, duringThePass{false};
    std::atomic<bool> stop{false};
    std::thread rewriter ([&]
                          {
                              while (!stop.load() && !(job->hasStateBit (JobState::normalizing) && job->getNormalizeProgress() * seconds >= 1.0))
                                  std::this_thread::yield();

                              if (stop.load())
                                  return;

                              const auto block = "bs=" + juce::String (bytesPerSecond);
                              rewritten = runCommand ({"dd", "if=" + other.getFullPathName(), "of=" + input.getFullPathName(), block, "skip=60", "seek=60", "count=1", "conv=notrunc", "status=none"})
                                          && runCommand ({"touch", "-r", stamp.getFullPathName(), input.getFullPathName()});
                              duringThePass = job->hasStateBit (JobState::normalizing) && job->getNormalizeProgress() < 1.0f; });

    const bool ended = runBatch (true, 300000);
    stop = true;
    rewriter.join();
    ASSERT_TRUE (ended);
    ASSERT_TRUE (rewritten);
    ASSERT_TRUE (duringThePass) << "the pass ended before the rewrite did";

    // Only the change time tells.
    EXPECT_EQ (input.getSize(), other.getSize());
    EXPECT_EQ (input.getLastModificationTime(), modifiedBefore);

    const auto reason = job->getFailureReason();
    EXPECT_TRUE (job->hasErrorsOccured());
    EXPECT_TRUE (reason.contains ("the file changed while it was read")) << reason;
    EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
    EXPECT_TRUE (file ("out").findChildFiles (juce::File::findFiles, true).isEmpty());
}
} // namespace core_rewritten_input_test
