// Staging files on a share (the tests' FUSE file system) that drops: one that cannot be
// removed when its try fails is removed at the retry, and a start's sweep removes those of
// runs of this host that ended whatever owner the share shows, as it never does on a local disk.

#include "core/support/WorkerFixtures.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/StagingFileSweeper.h"
#include "engine/naming/AudioFileLocationSet.h"
#include "engine/naming/StagingFileName.h"
#include "support/TestFileSystemMount.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace staging_on_share_test
{
using namespace WorkerFixtures;

class StagingOnShare : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (served.createDirectory());

        if (const auto why = share.mount(); why.isNotEmpty())
            GTEST_SKIP() << why;
    }

    juce::Array<juce::File> stagingFilesServed() const
    {
        return served.findChildFiles (juce::File::findFiles, false, "*.sonoTemp", juce::File::FollowSymlinks::no);
    }

    TempFolder temp;
    juce::File served{temp.file ("served")}, local{temp.file ("local")};
    test_support::TestFileSystemMount share{served, temp.file ("share")};
};
} // namespace staging_on_share_test

using namespace staging_on_share_test;

TEST_F (StagingOnShare, AStagingFileLeftByADroppedShareGoesAtTheRetry)
{
    ASSERT_TRUE (local.createDirectory());
    const auto input = local.getChildFile ("take.wav");
    ASSERT_TRUE (input.replaceWithText (juce::String::repeatedString ("audio ", 10000)));

    AudioFileLocationSet set (input.getFullPathName(), share.getMountPoint().getChildFile ("take_Compliant.wav").getFullPathName());

    // The share goes away after part of the copy is written: the staging file cannot be
    // removed then (ENOTCONN), nor even looked at.
    const auto copyThenDrop = [this] (const juce::File& from, const juce::File& copy, FailedStep* failure)
    {
        if (auto copied = FileTransfer::copy (from, copy, failure); copied.failed())
            return copied;

        share.drop();
        return juce::Result::fail ("Transport endpoint is not connected");
    };

    EXPECT_TRUE (set.copyInputsToOutputs (true, nullptr, copyThenDrop).failed());
    ASSERT_EQ (stagingFilesServed().size(), 1) << "the copy was not staged on the share";

    ASSERT_EQ (share.mount(), juce::String());
    AudioFileLocationSet::removeStagingLeftovers(); // as the retry's placement does first
    EXPECT_TRUE (stagingFilesServed().isEmpty()) << stagingFilesServed()[0].getFileName();
}

// A run of this host that ended, as a share shows its file: with another owner (a share maps
// owners as it likes). On a local disk the same file is another user's and stays.
TEST_F (StagingOnShare, TheStartSweepRemovesALeftoverOfThisHostWhateverOwnerAShareShows)
{
    auto ended = StagingFileName::thisProcess();
    ended.startTime += 1; // this process id with another start: a process that ended

    struct Place
    {
        juce::File listed, written;
        bool removed;
    };

    ASSERT_TRUE (local.createDirectory());

    for (const auto& place : {Place{share.getMountPoint(), served, true}, Place{local, local, false}})
    {
        SCOPED_TRACE (place.listed.getFullPathName());
        const auto name = StagingFileName::passFileName (ended, 7);
        const auto file = place.written.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("left by a run that died"));
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), 61999, 61999), 0); // an owner that is not this user

        StagingFileSweeper::sweepFolder (place.listed);
        EXPECT_EQ (!file.exists(), place.removed);
        file.deleteFile();
    }
}
