// Files the program makes are made new: whatever already has a name (a file, a link, a dangling
// link, a FIFO) is passed over and left as it is, and a pass file opened again is this user's
// own regular file or nothing, and only at its first pass.

#include "engine/fs/NewFile.h"
#include "engine/io/AudioFileTarget.h"
#include "engine/io/FileWriteStream.h"
#include "engine/support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace new_file_test
{
enum class Planted
{
    nothing,
    file,
    link,
    danglingLink,
    fifo,
    otherUsersFile
};

struct PlantCase
{
    const char* name;
    Planted planted;
};

void PrintTo (const PlantCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewFileNames : public ::testing::TestWithParam<PlantCase>
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    /** Puts the case's plant at name; false when it cannot be made here. */
    bool plant (const juce::File& file)
    {
        const auto* path = file.getFullPathName().toRawUTF8();

        switch (GetParam().planted)
        {
            case Planted::nothing:
                return true;
            case Planted::file:
                return file.replaceWithText ("planted");
            case Planted::link:
                return ::symlink (victim.getFullPathName().toRawUTF8(), path) == 0;
            case Planted::danglingLink:
                return ::symlink (folder.getChildFile ("made through the link").getFullPathName().toRawUTF8(), path) == 0;
            case Planted::fifo:
                return ::mkfifo (path, 0666) == 0;
            case Planted::otherUsersFile:
                return file.replaceWithText ("planted") && (::geteuid() != 0 || ::chown (path, 61998, 61998) == 0);
        }

        return false;
    }

    /** The plant is as it was: nothing written through it, nothing made at its end. */
    void expectUntouched (const juce::File& file)
    {
        struct stat status;
        const auto planted = GetParam().planted;
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &status) == 0, planted != Planted::nothing);
        EXPECT_EQ (victim.loadFileAsString(), "the user's own");
        EXPECT_FALSE (folder.getChildFile ("made through the link").exists());

        if (planted == Planted::file || planted == Planted::otherUsersFile)
        {
            EXPECT_EQ (file.loadFileAsString(), "planted");
        }
    }

    juce::File folder{fixtures::createUniqueTemporaryFolder ("sonorell-new-file-")};
    juce::File victim{folder.getChildFile ("victim")};
};
} // namespace new_file_test

using namespace new_file_test;

TEST_P (NewFileNames, ATakenNameIsPassedOverAndLeftAsItIs)
{
    ASSERT_TRUE (victim.replaceWithText ("the user's own"));
    const auto first = folder.getChildFile ("name-1");
    ASSERT_TRUE (plant (first));

    int n = 0;
    const auto made = NewFile::createUnderFreeName (folder, [&n]
                                                    { return "name-" + juce::String (++n); });
    ASSERT_GE (made.descriptor, 0) << std::strerror (made.errorNumber);
    EXPECT_EQ (::write (made.descriptor, "new", 3), 3);
    ::close (made.descriptor);

    EXPECT_EQ (made.file, GetParam().planted == Planted::nothing ? first : folder.getChildFile ("name-2"));
    EXPECT_EQ (made.file.loadFileAsString(), "new");

    if (GetParam().planted == Planted::nothing)
        return;

    expectUntouched (first);

    // A stream made new fails on the name (EEXIST) without opening what has it.
    FileWriteStream stream (first, FileWriteStream::Mode::createNew);
    EXPECT_FALSE (stream.openedOk());
    EXPECT_EQ (stream.getErrorNumber(), EEXIST);
    expectUntouched (first);
}

// A pass file is opened again at the next pass: only this user's own regular file is, and
// emptied; anything else at the name fails without being opened (a FIFO would block).
TEST_P (NewFileNames, APassFileIsReusedOnlyWhenItIsThisUsersOwnFile)
{
    ASSERT_TRUE (victim.replaceWithText ("the user's own"));
    const auto pass = folder.getChildFile ("pass.sonoTemp");
    ASSERT_TRUE (plant (pass));
    const auto planted = GetParam().planted;
    const bool own = planted == Planted::nothing || planted == Planted::file;

    if (planted == Planted::otherUsersFile && ::geteuid() != 0)
        GTEST_SKIP() << "another user's file can be planted only as root";

    {
        FileWriteStream stream (pass, FileWriteStream::Mode::reuseOwn);
        ASSERT_EQ (stream.openedOk(), own) << stream.getStatus().getErrorMessage();

        EXPECT_TRUE (own ? stream.write ("pass 2", 6) : stream.getErrorNumber() == EEXIST);
    }

    if (!own)
        return expectUntouched (pass);

    EXPECT_EQ (pass.loadFileAsString(), "pass 2"); // emptied first
}

// A pass file is taken by name once, at the first pass, and held: the later passes empty it
// through that descriptor. What someone puts at its name between passes (in a temporary folder
// others may write) is never opened, and never fails the pass.
TEST_P (NewFileNames, LaterPassesWriteTheHeldPassFileAndOpenNoName)
{
    ASSERT_TRUE (victim.replaceWithText ("the user's own"));
    const auto pass = folder.getChildFile ("pass.sonoTemp");
    const auto movedAway = folder.getChildFile ("moved.sonoTemp");

    if (GetParam().planted == Planted::otherUsersFile && ::geteuid() != 0)
        GTEST_SKIP() << "another user's file can be planted only as root";

    StreamInfo info;
    info.sampleRate = 48000.0;
    info.bitsPerSample = 16;
    info.wavMultiChannelMask = 1;
    AudioFileTarget target (pass.getFullPathName(), info);
    juce::AudioBuffer<float> audio (1, 4800);
    audio.clear();

    ASSERT_TRUE (target.openWriter().wasOk());
    ASSERT_TRUE (target.write (audio.getArrayOfReadPointers(), 4800).wasOk());
    ASSERT_TRUE (target.flush().wasOk());
    const auto firstPassSize = pass.getSize();

    ASSERT_EQ (::rename (pass.getFullPathName().toRawUTF8(), movedAway.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (plant (pass));

    // The second pass is shorter: what the first wrote must not stay behind it.
    const auto second = target.openWriter();
    ASSERT_TRUE (second.wasOk()) << second.getErrorMessage();
    ASSERT_TRUE (target.write (audio.getArrayOfReadPointers(), 480).wasOk());
    ASSERT_TRUE (target.closeWriter().wasOk());

    expectUntouched (pass);
    EXPECT_EQ (movedAway.getSize(), firstPassSize - (4800 - 480) * 2) << "the held file holds the second pass alone";
}

INSTANTIATE_TEST_SUITE_P (Plants, NewFileNames,
                          ::testing::Values (PlantCase{"Nothing", Planted::nothing}, PlantCase{"AFile", Planted::file},
                                             PlantCase{"ALink", Planted::link}, PlantCase{"ADanglingLink", Planted::danglingLink},
                                             PlantCase{"AFifo", Planted::fifo}, PlantCase{"AnotherUsersFile", Planted::otherUsersFile}),
                          [] (const ::testing::TestParamInfo<PlantCase>& param)
                          { return std::string (param.param.name); });
