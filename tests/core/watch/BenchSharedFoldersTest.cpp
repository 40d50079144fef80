// The program as an ordinary user watching folders it shares with another user of its group,
// who would turn it against its own account: links in the drop folder, and FIFOs, links and
// forged lines at the places of the record of kept inputs. sonorell-bench runs through
// setpriv as an unused user id with no capabilities; the other user is a second one, owner of
// the set-gid drop folder (the program writes it through its group) and member of the watch
// output's group. Whatever is planted, every file outside the folders stays byte for byte
// as it was, every honest file is taken once and whole, and the run ends on time with
// exit status 0.

#include "core/support/WorkerFixtures.h"
#include "core/watch/KeptInputs.h"
#include "support/InotifyWatches.h"
#include "support/MessageLoopWaits.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace bench_shared_folders_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

// Two listings of 3 s, a job of a second and the link planted after the start: well inside.
constexpr int watchSeconds = 16;

class BenchSharedFolders;

struct SharedCase
{
    const char* name;
    std::function<void (BenchSharedFolders&)> beforeStart; // plants at the record's places
    std::function<void (BenchSharedFolders&)> afterStart;  // plants in the drop folder, as the other user
    std::map<juce::String, int> jobs;                      // input name: the jobs expected of it
    const char* toldName;                                  // a message naming this (empty: none expected)
    const char* toldCause;
};

/** Each file below a folder, with its bytes and times: what must not change. */
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        struct stat status;
        ::lstat (file.getFullPathName().toRawUTF8(), &status);
        files[file.getFullPathName()] = juce::String::toHexString (bytes.getData(), (int)bytes.getSize(), 0) + " " + juce::String ((juce::int64)status.st_mtim.tv_sec) + "." + juce::String ((juce::int64)status.st_mtim.tv_nsec);
    }

    return files;
}

class BenchSharedFolders : public ::testing::TestWithParam<SharedCase>
{
public:
    void SetUp() override
    {
        if (const auto why = users::takeTwoIds (program, other); why.isNotEmpty())
            GTEST_SKIP() << why;

        ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0755), 0);

        const struct
        {
            juce::File folder;
            uid_t owner;
            gid_t group;
            mode_t mode;
        } folders[] = {{input, other, program, 02770}, {output, program, other, 02770}, {privateFolder, program, program, 0700}, {state, program, program, 0700}, {otherHome, other, other, 0755}};

        for (const auto& f : folders)
        {
            ASSERT_TRUE (f.folder.createDirectory());
            ASSERT_EQ (::chown (f.folder.getFullPathName().toRawUTF8(), f.owner, f.group), 0);
            ASSERT_EQ (::chmod (f.folder.getFullPathName().toRawUTF8(), f.mode), 0);
        }

        if (!users::can (program, "-x", juce::File (SONORELL_BENCH_PROGRAM)) || !users::can (program, "-w", input) || !users::can (other, "-w", output))
            GTEST_SKIP() << "the users cannot reach the program or share the test's folders here";

        // The program's own files: a private one, and a take of its own in the drop folder.
        makeTake (privateFolder.getChildFile ("secret.wav"), program, 0600);
        makeTake (input.getChildFile ("take.wav"), program, 0644);
        makeTake (otherHome.getChildFile ("mine.wav"), other, 0644);

        // The record's folder, as the program makes it.
        const auto stateBefore = juce::String (std::getenv ("XDG_STATE_HOME"));
        ::setenv ("XDG_STATE_HOME", state.getFullPathName().toRawUTF8(), 1);
        record = KeptInputs::recordFor (input);
        ::setenv ("XDG_STATE_HOME", stateBefore.toRawUTF8(), 1);
        ASSERT_TRUE (record.isAChildOf (state));

        for (auto folder = record.getParentDirectory(); folder != state; folder = folder.getParentDirectory())
        {
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), program, program), 0);
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
        }
    }

    void makeTake (const juce::File& file, uid_t owner, mode_t mode)
    {
        ASSERT_TRUE (writeWav (file, 0x3, 48000.0, 24, 48000, sine (48000.0, 997.0, -23.0f)));
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), owner, owner), 0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    /** Runs command as the other user; the test fails when it does not succeed. */
    void asOther (const std::vector<std::string>& command)
    {
        ASSERT_EQ (users::run (other, command), 0) << command.back();
    }

    /** A file of the program's user at path, made by root for it. */
    void asProgramsFile (const juce::File& file)
    {
        ASSERT_EQ (::lchown (file.getFullPathName().toRawUTF8(), program, program), 0);
    }

    /** A line of the record for the file as it is now (device, inode, size, times in ns, path's bytes in hex). */
    static juce::String recordLineOf (const juce::File& file)
    {
        struct stat status;
        ::stat (file.getFullPathName().toRawUTF8(), &status);
        const auto* bytes = file.getFullPathName().toRawUTF8();
        const auto ns = [] (const struct timespec& t)
        { return juce::String ((juce::int64)t.tv_sec * 1000000000 + t.tv_nsec); };
        return juce::String ((juce::int64)status.st_dev) + " " + juce::String ((juce::int64)status.st_ino) + " " + juce::String ((juce::int64)status.st_size) + " " + ns (status.st_mtim) + " " + ns (status.st_ctim) + " " + juce::String::toHexString (bytes, (int)std::strlen (bytes), 0) + "\n";
    }

    TempFolder temp;
    juce::File input{temp.file ("drop")}, output{temp.file ("out")}, privateFolder{temp.file ("private")};
    juce::File state{temp.file ("state")}, otherHome{temp.file ("other")};
    juce::File record;
    uid_t program = 0, other = 0;
};

//==============================================================================
// The plants, each as the one who could make it.
void linkToTheProgramsPrivateFile (BenchSharedFolders& t)
{
    t.asOther ({"ln", "-s", t.privateFolder.getChildFile ("secret.wav").getFullPathName().toStdString(), t.input.getChildFile ("stolen.wav").getFullPathName().toStdString()});
}

// The drop folder's group may write it: even her link to her own file could have been moved
// there by another member, and is not taken.
void linkToTheOthersOwnFile (BenchSharedFolders& t)
{
    t.asOther ({"ln", "-s", t.otherHome.getChildFile ("mine.wav").getFullPathName().toStdString(), t.input.getChildFile ("mine.wav").getFullPathName().toStdString()});
}

// The drop folder is others' to fill: a link of the program's own user leading to another
// user's file is taken no more than anyone's.
void programsOwnLinkToTheOthersFile (BenchSharedFolders& t)
{
    const auto link = t.input.getChildFile ("borrowed.wav");
    ASSERT_TRUE (t.otherHome.getChildFile ("mine.wav").createSymbolicLink (link, false));
    t.asProgramsFile (link);
}

void fifoAtTheRecord (BenchSharedFolders& t)
{
    ASSERT_EQ (::mkfifo (t.record.getFullPathName().toRawUTF8(), 0600), 0);
    t.asProgramsFile (t.record);
}

void linkToZerosAtTheRecord (BenchSharedFolders& t)
{
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (t.record, false));
    t.asProgramsFile (t.record);
}

void fifoAtTheOldRecord (BenchSharedFolders& t)
{
    t.asOther ({"mkfifo", t.output.getChildFile (KeptInputs::oldRecordName).getFullPathName().toStdString()});
}

void linkToZerosAtTheOldRecord (BenchSharedFolders& t)
{
    t.asOther ({"ln", "-s", "/dev/zero", t.output.getChildFile (KeptInputs::oldRecordName).getFullPathName().toStdString()});
}

/** A forged line that would hide the program's take: written by the other user at the old
    place, in the group's watch output. */
void oldRecordOfTheOtherUser (BenchSharedFolders& t)
{
    const auto forged = t.otherHome.getChildFile ("forged");
    ASSERT_TRUE (forged.replaceWithText (BenchSharedFolders::recordLineOf (t.input.getChildFile ("take.wav")), false, false, "\n"));
    ASSERT_EQ (::chmod (forged.getFullPathName().toRawUTF8(), 0644), 0);
    t.asOther ({"cp", forged.getFullPathName().toStdString(), t.output.getChildFile (KeptInputs::oldRecordName).getFullPathName().toStdString()});
}

/** The record the current release left in the watch output, holding the take as kept. */
void oldRecordOfTheProgram (BenchSharedFolders& t)
{
    const auto old = t.output.getChildFile (KeptInputs::oldRecordName);
    ASSERT_TRUE (old.replaceWithText (BenchSharedFolders::recordLineOf (t.input.getChildFile ("take.wav")), false, false, "\n"));
    ASSERT_EQ (::chmod (old.getFullPathName().toRawUTF8(), 0644), 0);
    t.asProgramsFile (old);
}
} // namespace bench_shared_folders_test

using namespace bench_shared_folders_test;

TEST_P (BenchSharedFolders, NothingPlantedReadsBlocksOrHidesAFile)
{
    const auto& param = GetParam();

    if (param.beforeStart)
        param.beforeStart (*this);

    ASSERT_FALSE (HasFatalFailure());
    const auto privateBefore = snapshot (privateFolder), otherHomeBefore = snapshot (otherHome);

    users::Process bench (program,
                          {SONORELL_BENCH_PROGRAM, "--mode", "scan", "--watch", input.getFullPathName().toStdString(),
                           output.getFullPathName().toStdString(), "--seconds", std::to_string (watchSeconds)},
                          {"HOME=" + state.getFullPathName().toStdString(), "TMPDIR=" + state.getFullPathName().toStdString(),
                           "XDG_STATE_HOME=" + state.getFullPathName().toStdString()});
    bench.closeInput();

    if (param.afterStart)
    {
        ASSERT_TRUE (test_support::pumpUntil ([&]
                                              { return test_support::watchesFolder (bench.processId(), input); },
                                              20000))
            << bench.output();
        param.afterStart (*this);
    }

    // The run's seconds, and as long again for its jobs' end: a run killed by force, or one
    // held by what was planted, ends late or not with 0.
    ASSERT_EQ (bench.wait (2 * watchSeconds * 1000), 0) << bench.output();
    const auto printed = bench.output();

    std::map<juce::String, int> jobs;
    juce::StringArray told;

    for (const auto& line : juce::StringArray::fromLines (printed))
    {
        if (line.startsWith ("{\"file\""))
        {
            const auto job = juce::JSON::parse (line);
            ++jobs[juce::File (job["file"].toString()).getFileName()];
            EXPECT_TRUE (job["error"].isVoid()) << line;
            // 48000 frames at 48 kHz: each take read whole; 0.001 s is below one frame's rounding of any reader.
            EXPECT_NEAR ((double)job["durationSeconds"], 1.0, 0.001) << line;
        }
        else if (line.startsWith ("sonorell-bench: "))
        {
            told.add (line);
        }
    }

    std::map<juce::String, int> expected = param.jobs;
    EXPECT_EQ (jobs, expected) << printed;

    if (juce::String (param.toldName).isNotEmpty())
    {
        const auto name = juce::String (param.toldName).replace ("<record>", record.getFullPathName()).replace ("<old record>", output.getChildFile (KeptInputs::oldRecordName).getFullPathName());
        int n = 0;

        for (const auto& line : told)
            n += line.contains (name) && line.contains (param.toldCause) ? 1 : 0;

        EXPECT_EQ (n, 1) << "told once, naming " << name << " and " << param.toldCause << ":\n"
                         << printed;
    }

    EXPECT_FALSE (printed.contains ("killing thread")) << printed;
    EXPECT_EQ (snapshot (privateFolder), privateBefore) << "a file outside the folders changed";
    EXPECT_EQ (snapshot (otherHome), otherHomeBefore) << "a file outside the folders changed";

    for (const auto& file : output.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_FALSE (file.getFileName().contains ("stolen")) << "published: " << file.getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (
    Plants, BenchSharedFolders,
    ::testing::Values (SharedCase{"ALinkToTheProgramsPrivateFile", {}, linkToTheProgramsPrivateFile, {{"take.wav", 1}}, "stolen.wav", "is a link in a folder others may write: not taken"},
                       SharedCase{"ALinkToTheOtherUsersOwnFile", {}, linkToTheOthersOwnFile, {{"take.wav", 1}}, "mine.wav", "is a link in a folder others may write: not taken"},
                       SharedCase{"TheProgramsOwnLinkToTheOtherUsersFile", {}, programsOwnLinkToTheOthersFile, {{"take.wav", 1}}, "borrowed.wav", "is a link in a folder others may write: not taken"},
                       SharedCase{"AFifoAtTheRecord", fifoAtTheRecord, {}, {{"take.wav", 1}}, "<record>", "not a regular file"},
                       SharedCase{"ALinkToDevZeroAtTheRecord", linkToZerosAtTheRecord, {}, {{"take.wav", 1}}, "<record>", "symbolic link"},
                       SharedCase{"AFifoAtTheOldRecord", fifoAtTheOldRecord, {}, {{"take.wav", 1}}, "<old record>", "not a regular file"},
                       SharedCase{"ALinkToDevZeroAtTheOldRecord", linkToZerosAtTheOldRecord, {}, {{"take.wav", 1}}, "<old record>", "symbolic link"},
                       SharedCase{"AnOldRecordWrittenByTheOtherUser", oldRecordOfTheOtherUser, {}, {{"take.wav", 1}}, "<old record>", "belongs to user id"},
                       SharedCase{"AnOldRecordOfTheProgramCarriedOver", oldRecordOfTheProgram, {}, {}, "", ""}),
    [] (const ::testing::TestParamInfo<SharedCase>& param)
    { return std::string (param.param.name); });
