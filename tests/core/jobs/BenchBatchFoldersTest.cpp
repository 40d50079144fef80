// A batch's folders and inputs in a set-gid share that another member of its group writes too: a
// link she puts at their names (her own, or the user's or root's moved there: a rename needs no
// ownership), before the run or exchanged for the folders as the input is opened, never leads
// the inputs, outputs, reports or summary into a private folder of the program's user. Links
// the user or root made where nobody else may write are used as before.
// sonorell-bench runs through setpriv as an unused user id with no capabilities; the member is
// a second one, whose group owns the share.

#include "core/support/WorkerFixtures.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench_batch_folders_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

/** Every entry below folder: its kind, mode, owner and bytes. */
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::String> entries;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        const auto& file = entry.getFile();
        struct stat status;

        if (::lstat (file.getFullPathName().toRawUTF8(), &status) != 0)
            continue;

        entries[file.getRelativePathFrom (folder)] = juce::String ((int)status.st_mode) + " " + juce::String ((int)status.st_uid) + (S_ISREG (status.st_mode) ? " " + file.loadFileAsString() : juce::String());
    }

    return entries;
}

class BatchFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = users::takeTwoIds (program, member); why.isNotEmpty())
            GTEST_SKIP() << why;

        // Some stations run the program as root.
        if (runsAsRoot())
            program = 0;

        ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0755), 0);

        // The program user's own folders; the private one holds files named as the run's
        // outputs and reports would be.
        for (const auto& folder : {home, scratch, secret, inputs, mine})
            makeFolder (folder, program, program, folder == inputs || folder == mine ? 0755 : 0700);

        for (const auto& name : {"take.txt", "take_Compliant.wav", "take_Normalized.wav", "take_Normalized.txt"})
            makeFile (secret.getChildFile (name), program, 0600);

        // The share: the program user's, its group the member's, set-gid and group-writable.
        makeFolder (share, program, member, 02775);
        makeFolder (share.getChildFile ("OUT"), program, member, 02775);
        makeFolder (share.getChildFile ("REP"), program, member, 02775);

        ASSERT_TRUE (writeWav (inputs.getChildFile ("take.wav"), 0x3, 48000.0, 16, 96000, sine (48000.0, 997.0, -10.0f)));
        ASSERT_EQ (::chown (inputs.getChildFile ("take.wav").getFullPathName().toRawUTF8(), program, program), 0);

        if (!users::can (program, "-x", juce::File (SONORELL_BENCH_PROGRAM)) || !users::can (member, "-w", share))
            GTEST_SKIP() << "another user cannot reach the program or the test's folders here";

        privateBefore = snapshot (secret);
    }

    /** Whether the program runs as root instead of an ordinary user. */
    virtual bool runsAsRoot() const { return false; }

    void makeFolder (const juce::File& folder, uid_t owner, gid_t group, mode_t mode)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), owner, group), 0);
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), mode), 0);
    }

    void makeFile (const juce::File& file, uid_t owner, mode_t mode)
    {
        ASSERT_TRUE (file.replaceWithText ("the program user's own " + file.getFileName()));
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), owner, owner), 0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    /** A link of owner's at path to what. */
    void makeLink (const juce::File& path, const juce::File& what, uid_t owner)
    {
        const auto* at = path.getFullPathName().toRawUTF8();
        ASSERT_EQ (::symlink (what.getFullPathName().toRawUTF8(), at), 0) << path.getFullPathName();
        ASSERT_EQ (::lchown (at, owner, owner), 0);
    }

    /** The share's folder replaced by the member's link to the private folder. */
    void plantInPlaceOf (const juce::String& name)
    {
        ASSERT_TRUE (share.getChildFile (name).deleteRecursively());
        makeLink (share.getChildFile (name), secret, member);
    }

    struct Run
    {
        int exitCode = -1;
        juce::String output;
        juce::var jobLine; // the take's (the last job line)
        juce::Array<juce::var> jobLines;
    };

    /** Runs a normalising batch of the take (or of the paths given) into output, its reports
        and summary into reports, its command after prefix (a tracer); duringRun is called once
        it started. */
    Run runBatch (const juce::File& output, const juce::File& reports, const std::vector<std::string>& prefix = {},
                  const std::function<void()>& duringRun = {}, const std::vector<juce::File>& paths = {}, const char* mode = "normalize")
    {
        auto command = prefix;
        command.insert (command.end(), {SONORELL_BENCH_PROGRAM, "--mode", mode, "--output", output.getFullPathName().toStdString(), "--reports",
                                        reports.getFullPathName().toStdString()});

        for (const auto& path : paths.empty() ? std::vector<juce::File>{inputs.getChildFile ("take.wav")} : paths)
            command.push_back (path.getFullPathName().toStdString());

        users::Process bench (program, command, {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + scratch.getFullPathName().toStdString()});
        bench.closeInput();

        if (duringRun != nullptr)
            duringRun();

        Run run;
        run.exitCode = bench.wait (120000);
        run.output = bench.output();

        for (const auto& line : juce::StringArray::fromLines (run.output))
        {
            if (line.startsWith ("{\"file\""))
            {
                run.jobLine = juce::JSON::parse (line);
                run.jobLines.add (run.jobLine);
            }
        }

        return run;
    }

    /** Waits (up to a minute) until the file is first opened, then calls what. For a call of
        duringRun: the program's first open of its input. */
    static std::function<void()> atFirstOpenOf (const juce::File& file, std::atomic<bool>& done, std::function<void()> what)
    {
        const int watcher = ::inotify_init1 (IN_CLOEXEC);

        if (watcher < 0 || ::inotify_add_watch (watcher, file.getFullPathName().toRawUTF8(), IN_OPEN) < 0)
            return [watcher]
            {
                if (watcher >= 0)
                    ::close (watcher);
            };

        return [watcher, &done, what = std::move (what)]
        {
            struct pollfd ready
            {
                watcher, POLLIN, 0
            };

            if (::poll (&ready, 1, 60000) == 1)
            {
                what();
                done = true;
            }

            ::close (watcher);
        };
    }

    /** A WAV of the program's user at file, its mode given, a 997 Hz sine of that peak. */
    void writeTake (const juce::File& file, float peakDb, mode_t mode)
    {
        ASSERT_TRUE (writeWav (file, 0x3, 48000.0, 16, 48000, sine (48000.0, 997.0, peakDb)));
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), program, program), 0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    void expectPrivateUnchanged()
    {
        EXPECT_EQ (snapshot (secret), privateBefore);
    }

    TempFolder temp;
    juce::File home{temp.file ("home")}, scratch{temp.file ("scratch")}, secret{temp.file ("private")};
    juce::File inputs{temp.file ("inputs")}, mine{temp.file ("mine")}, share{temp.file ("share")};
    uid_t program = 0, member = 0;
    std::map<juce::String, juce::String> privateBefore;
};

TEST_F (BatchFolders, TheMembersLinksAtTheOutputAndReportFoldersAreRefusedNamingThem)
{
    plantInPlaceOf ("OUT");
    plantInPlaceOf ("REP");
    const auto run = runBatch (share.getChildFile ("OUT"), share.getChildFile ("REP"));

    const auto refusal = [this] (const juce::String& name)
    {
        return share.getChildFile (name).getFullPathName() + " is a link in " + share.getFullPathName() + ", which members of group id " + juce::String ((int)member) + " may write: not followed, as any of them could have moved it there; give the folder's real path";
    };

    ASSERT_TRUE (run.jobLine.isObject()) << run.output;
    EXPECT_TRUE (run.jobLine["error"].toString().contains (refusal ("OUT"))) << run.output;
    EXPECT_TRUE (run.jobLine["output"].isVoid()) << run.output;
    EXPECT_TRUE (run.output.contains (refusal ("REP"))) << run.output;
    expectPrivateUnchanged();
}

TEST_F (BatchFolders, FoldersExchangedForLinksAsTheInputIsOpenedCountAsMissing)
{
    // The member's links, ready beside the folders; exchanged with them (one step each) when
    // the program first opens its input, after it holds its folders.
    makeLink (share.getChildFile ("OUT.link"), secret, member);
    makeLink (share.getChildFile ("REP.link"), secret, member);
    const int watcher = ::inotify_init1 (IN_CLOEXEC);
    ASSERT_GE (watcher, 0);
    ASSERT_GE (::inotify_add_watch (watcher, inputs.getChildFile ("take.wav").getFullPathName().toRawUTF8(), IN_OPEN), 0);
    std::atomic<bool> exchanged{false};

    const auto exchangeAtOpen = [&]
    {
        struct pollfd ready
        {
            watcher, POLLIN, 0
        };

        if (::poll (&ready, 1, 60000) != 1)
            return;

        for (const auto* name : {"OUT", "REP"})
        {
            const auto folder = share.getChildFile (name).getFullPathName();
            const auto link = share.getChildFile (juce::String (name) + ".link").getFullPathName();
            ::renameat2 (AT_FDCWD, link.toRawUTF8(), AT_FDCWD, folder.toRawUTF8(), RENAME_EXCHANGE);
        }

        exchanged = true;
    };

    const auto run = runBatch (share.getChildFile ("OUT"), share.getChildFile ("REP"), {}, exchangeAtOpen);
    ::close (watcher);
    ASSERT_TRUE (exchanged.load());

    ASSERT_TRUE (run.jobLine.isObject()) << run.output;
    EXPECT_TRUE (run.jobLine["error"].toString().contains ("the output folder " + share.getChildFile ("OUT").getFullPathName() + " is missing")) << run.output;
    EXPECT_TRUE (run.output.contains (share.getChildFile ("REP").getFullPathName() + " is missing")) << run.output;
    expectPrivateUnchanged();

    // The held folders, now at the link's names, got nothing either: the job failed outside
    // its input, which stays.
    EXPECT_TRUE (snapshot (share.getChildFile ("OUT.link")).empty());
    EXPECT_TRUE (inputs.getChildFile ("take.wav").existsAsFile());
}

TEST_F (BatchFolders, AnotherUsersLinkInAStickyFolderToHerOwnFolderIsRefused)
{
    const auto sticky = temp.file ("tmp");
    const auto hers = temp.file ("hers");
    makeFolder (sticky, 0, 0, 01777);
    makeFolder (hers, member, member, 0777);
    makeLink (sticky.getChildFile ("OUT"), hers, member);

    const auto run = runBatch (sticky.getChildFile ("OUT"), share.getChildFile ("REP"));

    ASSERT_TRUE (run.jobLine.isObject()) << run.output;
    EXPECT_TRUE (run.jobLine["error"].toString().contains (sticky.getChildFile ("OUT").getFullPathName() + " is a link of user id " + juce::String ((int)member)))
        << run.output;
    EXPECT_TRUE (snapshot (hers).empty());
}

// The user's own link and root's, made where nobody else may write (the user's home, a folder
// only root writes), are used; the same links in the share, where the member could have moved
// them, are refused.
TEST_F (BatchFolders, TheUsersOwnLinkAndRootsLinkAreUsedOnlyWhereNobodyElseCouldHaveMovedThem)
{
    const auto system = temp.file ("system");
    makeFolder (system, 0, 0, 0755);

    for (const uid_t owner : {program, (uid_t)0})
    {
        for (const auto& link : {owner == 0 ? system.getChildFile ("OUT") : home.getChildFile ("OUT"), share.getChildFile ("OUT")})
        {
            const bool used = link.getParentDirectory() != share;
            SCOPED_TRACE ((owner == 0 ? "root's link in " : "the user's link in ") + link.getParentDirectory().getFullPathName());
            ASSERT_TRUE (link.deleteRecursively());
            makeLink (link, mine, owner);

            const auto run = runBatch (link, share.getChildFile ("REP"));

            ASSERT_TRUE (run.jobLine.isObject()) << run.output;
            EXPECT_EQ (run.jobLine["error"].toString().isEmpty(), used) << run.output;
            EXPECT_EQ (run.jobLine["output"].toString().startsWith (link.getFullPathName() + "/"), used) << run.output;
            EXPECT_EQ (snapshot (mine).empty(), !used);

            if (!used)
            {
                EXPECT_TRUE (run.jobLine["error"].toString().contains (link.getFullPathName() + " is a link in " + share.getFullPathName() + ", which members of")) << run.output;
            }

            ASSERT_TRUE (mine.deleteRecursively());
            makeFolder (mine, program, program, 0755);
            ASSERT_EQ (::unlink (link.getFullPathName().toRawUTF8()), 0);
        }
    }
}

/** The batch as the program's user and as root. */
class BatchFoldersOfUsers : public BatchFolders, public ::testing::WithParamInterface<bool>
{
protected:
    bool runsAsRoot() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P (ProgramUsers, BatchFoldersOfUsers, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& param)
                          { return std::string (param.param ? "AsRoot" : "AsItsUser"); });

// A link to the private folder, the user's own, root's or the member's, moved by the member onto
// the batch's output, report or input folder, or onto the folder of a file given: nothing
// private is read, replaced or published, and the refusal names the link and the folder others
// may write.
TEST_P (BatchFoldersOfUsers, ALinkMovedOntoABatchsFolderIsRefusedWhoeverMadeIt)
{
    writeTake (secret.getChildFile ("take.wav"), -10.0f, 0600);
    privateBefore = snapshot (secret);
    const auto out = share.getChildFile ("OUT"), rep = share.getChildFile ("REP"), in = share.getChildFile ("IN");
    makeFolder (in, program, member, 02775);

    struct Case
    {
        const char* name;
        juce::File planted;
        juce::File given; // the batch's input path
    };

    const Case cases[] = {{"the output folder", out, inputs.getChildFile ("take.wav")},
                          {"the report folder", rep, inputs.getChildFile ("take.wav")},
                          {"an input folder", in, in},
                          {"the folder of an input file", in, in.getChildFile ("take.wav")}};

    for (const uid_t owner : std::set<uid_t>{program, 0, member})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (owner == 0 ? "root's link at " : owner == member ? "the member's link at "
                                                                                         : "the user's link at ") +
                          c.name);
            ASSERT_TRUE (c.planted.deleteRecursively());
            // Kept in the share by its owner (as an archive link), renamed onto the name by the member.
            const auto made = share.getChildFile ("Archive");
            makeLink (made, secret, owner);
            ASSERT_EQ (users::run (member, {"mv", made.getFullPathName().toStdString(), c.planted.getFullPathName().toStdString()}), 0);

            const auto run = runBatch (out, rep, {}, {}, {c.given});

            const auto refusal = c.planted.getFullPathName() + " is a link in " + share.getFullPathName() + ", which members of group id " + juce::String ((int)member) + " may write";
            EXPECT_TRUE (run.output.contains (refusal)) << run.output;
            expectPrivateUnchanged();

            // The private take was never measured.
            for (const auto& line : run.jobLines)
                EXPECT_TRUE (line["integrated"].isVoid() || line["file"].toString().startsWith (inputs.getFullPathName())) << run.output;

            ASSERT_EQ (::unlink (c.planted.getFullPathName().toRawUTF8()), 0);
            makeFolder (c.planted, program, member, 02775);
        }
    }
}

// The input folder given to a batch is exchanged for the member's link to the private folder
// as the program first opens the take in it: the walk found the folder, and the job reads,
// measures and copies the take through it, never the private take of the same name.
TEST_P (BatchFoldersOfUsers, AnInputFolderExchangedForALinkAtTheFirstOpenIsReadThroughTheFolderWalked)
{
    const auto in = share.getChildFile ("IN"), away = share.getChildFile ("IN.link");
    makeFolder (in, program, member, 02775);
    writeTake (in.getChildFile ("take.wav"), -30.0f, 0644);
    writeTake (secret.getChildFile ("take.wav"), -10.0f, 0600);
    privateBefore = snapshot (secret);
    makeLink (away, secret, member);

    const int privateOpens = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE (privateOpens, 0);
    ASSERT_GE (::inotify_add_watch (privateOpens, secret.getChildFile ("take.wav").getFullPathName().toRawUTF8(), IN_OPEN), 0);
    std::atomic<bool> exchanged{false};
    const auto exchange = atFirstOpenOf (in.getChildFile ("take.wav"), exchanged, [&]
                                         { ::renameat2 (AT_FDCWD, away.getFullPathName().toRawUTF8(), AT_FDCWD, in.getFullPathName().toRawUTF8(), RENAME_EXCHANGE); });

    const auto run = runBatch (share.getChildFile ("OUT"), share.getChildFile ("REP"), {}, exchange, {in}, "scan");
    ASSERT_TRUE (exchanged.load());

    char events[4096];
    EXPECT_LE (::read (privateOpens, events, sizeof (events)), 0) << "the private take was opened: " << run.output;
    ::close (privateOpens);

    ASSERT_EQ (run.jobLines.size(), 1) << run.output;
    // A sine of -30 dBFS peak measures near -33 LUFS; the private one of -10 dBFS near -13.
    EXPECT_LT ((double)run.jobLine["integrated"], -25.0) << run.output;
    expectPrivateUnchanged();
}

// A batch over more folders than the open-file limit runs whole: the folders known stay open
// only within a bound.
TEST_F (BatchFolders, ABatchOverMoreFoldersThanTheOpenFileLimitRunsWhole)
{
    constexpr int numFolders = 1200;
    const auto many = temp.file ("many");
    makeFolder (many, program, program, 0755);
    juce::MemoryBlock take;

    {
        const auto first = many.getChildFile ("first.wav");
        ASSERT_TRUE (writeWav (first, 0x4, 8000.0, 16, 4000, sine (8000.0, 997.0, -20.0f)));
        ASSERT_TRUE (first.loadFileAsData (take));
        ASSERT_TRUE (first.deleteFile());
    }

    for (int i = 0; i < numFolders; ++i)
    {
        const auto folder = many.getChildFile ("f" + juce::String (i));
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("take.wav").replaceWithData (take.getData(), take.getSize()));
        ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), program, program), 0);
        ASSERT_EQ (::chown (folder.getChildFile ("take.wav").getFullPathName().toRawUTF8(), program, program), 0);
    }

    const auto run = runBatch (share.getChildFile ("OUT"), share.getChildFile ("REP"), {"prlimit", "--nofile=256:256", "--"}, {}, {many}, "scan");

    EXPECT_EQ (run.exitCode, 0) << run.output.substring (0, 4000);
    ASSERT_EQ (run.jobLines.size(), numFolders) << run.output.substring (0, 4000);

    for (const auto& line : run.jobLines)
        ASSERT_TRUE (line["error"].isVoid()) << juce::JSON::toString (line);
}

// The report folder is renamed away and made again as the take is first opened: the take's
// reports fail as missing, and so does the summary, written through the folder held for the
// batch before it is let go; nothing lands in the folder made again.
TEST_F (BatchFolders, TheSummaryFailsAsTheReportsDidWhereTheReportFolderWasMadeAgain)
{
    const auto rep = share.getChildFile ("REP"), away = share.getChildFile ("REP.away");
    std::atomic<bool> remade{false};
    const auto remake = atFirstOpenOf (inputs.getChildFile ("take.wav"), remade, [&]
                                       {
                                           ::rename (rep.getFullPathName().toRawUTF8(), away.getFullPathName().toRawUTF8());
                                           ::mkdir (rep.getFullPathName().toRawUTF8(), 0775);
                                           ::chown (rep.getFullPathName().toRawUTF8(), member, member); });

    const auto run = runBatch (share.getChildFile ("OUT"), rep, {}, remake, {}, "scan");
    ASSERT_TRUE (remade.load());

    ASSERT_TRUE (run.jobLine.isObject()) << run.output;
    // Its line names the summary's path and the cause.
    const auto summaryLine = juce::StringArray::fromLines (run.output).joinIntoString ("\n").fromFirstOccurrenceOf ("The summary report could not be written to", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (summaryLine.contains (rep.getFullPathName() + " is missing")) << run.output;
    EXPECT_TRUE (snapshot (rep).empty()) << "written into the folder made again: " << run.output;
}

/** The tests' FUSE file system mounted by another ordinary user (her user id in the mount's
    options), showing every entry as owned by shownOwner; unmounted when it goes. */
class FuseMountOfAnotherUser
{
public:
    FuseMountOfAnotherUser (uid_t mounter, uid_t shownOwner, const juce::File& served, const juce::File& mountPoint)
        : point (mountPoint)
    {
#ifndef SONORELL_TEST_FS
        juce::ignoreUnused (mounter, shownOwner, served);
        whyNot = "the test file system is not built";
#else
        if (const int fd = ::open ("/dev/fuse", O_RDWR | O_CLOEXEC); fd >= 0)
            ::close (fd);
        else
            whyNot = "the FUSE device cannot be used";

        // Her own program, allowed to mount (CAP_SYS_ADMIN) and to open the device: the mount
        // records her id as its user's, as fusermount's would.
        std::vector<std::string> arguments{"setpriv", "--reuid=" + std::to_string (mounter), "--regid=" + std::to_string (mounter), "--clear-groups",
                                           "--inh-caps=+sys_admin,+dac_override", "--ambient-caps=+sys_admin,+dac_override", "--",
                                           SONORELL_TEST_FS, "--owner=" + std::to_string (shownOwner), served.getFullPathName().toStdString(),
                                           mountPoint.getFullPathName().toStdString(), "-f", "-o", "allow_other"};
        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        if (whyNot.isEmpty() && ::posix_spawnp (&daemon, "setpriv", nullptr, nullptr, argv.data(), environ) != 0)
            whyNot = "the test file system could not be started";

        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (whyNot.isEmpty() && !isMounted())
        {
            int status = 0;

            if (::waitpid (daemon, &status, WNOHANG) == daemon || juce::Time::getMillisecondCounter() > deadline)
            {
                daemon = -1;
                whyNot = "the test file system could not be mounted by another user here";
            }

            juce::Thread::sleep (5); // polling the mount's arrival
        }
#endif
    }

    ~FuseMountOfAnotherUser()
    {
        if (daemon <= 0)
            return;

        ::umount2 (point.getFullPathName().toRawUTF8(), MNT_DETACH);
        ::kill (daemon, SIGTERM);
        int status = 0;
        ::waitpid (daemon, &status, 0);
    }

    bool isMounted() const
    {
        struct statfs status;
        constexpr long fuseSuperMagic = 0x65735546;
        return ::statfs (point.getFullPathName().toRawUTF8(), &status) == 0 && (long)status.f_type == fuseSuperMagic;
    }

    juce::String whyNot;

private:
    const juce::File point;
    pid_t daemon = -1;
};

// The member mounts a FUSE file system of hers that shows every entry as the program user's:
// her link there to the private folder passes as the user's own link in the user's own folder,
// whatever it shows. Everything on it counts as hers: the link is refused, nothing private read.
TEST_P (BatchFoldersOfUsers, AFuseFileSystemOfAnotherUserCountsAsHersWhateverOwnerItShows)
{
    writeTake (secret.getChildFile ("take.wav"), -10.0f, 0600);
    privateBefore = snapshot (secret);
    const auto served = temp.file ("served"), mounted = temp.file ("mounted");
    makeFolder (served, member, member, 0755);
    makeFolder (mounted, member, member, 0755);
    makeLink (served.getChildFile ("IN"), secret, member);

    const FuseMountOfAnotherUser mount (member, program, served, mounted);

    if (mount.whyNot.isNotEmpty())
        GTEST_SKIP() << mount.whyNot;

    struct stat shown;
    ASSERT_EQ (::lstat (mounted.getChildFile ("IN").getFullPathName().toRawUTF8(), &shown), 0);
    ASSERT_EQ (shown.st_uid, program) << "the file system does not show its entries as the user's";

    for (const auto& given : {mounted.getChildFile ("IN"), mounted.getChildFile ("IN/take.wav")})
    {
        SCOPED_TRACE (given.getFullPathName());
        const auto run = runBatch (share.getChildFile ("OUT"), share.getChildFile ("REP"), {}, {}, {given}, "scan");

        EXPECT_TRUE (run.output.contains (mounted.getChildFile ("IN").getFullPathName() + " is a link of user id " + juce::String ((int)member) + ": not followed")) << run.output;

        for (const auto& line : run.jobLines)
            EXPECT_TRUE (line["integrated"].isVoid()) << run.output;

        expectPrivateUnchanged();
    }
}

TEST_F (BatchFolders, AfterAFolderIsOpenedNoCallNamesAPathInsideIt)
{
    if (::access ("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";

    // The input folder given as a path: walked, read and copied from through its descriptor.
    const auto trace = scratch.getChildFile ("trace");
    const auto run = runBatch (share.getChildFile ("OUT"), share.getChildFile ("REP"),
                               {"/usr/bin/strace", "-f", "-qq", "-e", "trace=%file,inotify_add_watch", "-o", trace.getFullPathName().toStdString()}, {}, {inputs});

    if (!trace.existsAsFile())
        GTEST_SKIP() << "system calls cannot be traced here: " << run.output;

    ASSERT_TRUE (run.jobLine.isObject()) << run.output;
    ASSERT_TRUE (run.jobLine["error"].toString().isEmpty()) << run.output;

    const auto lines = juce::StringArray::fromLines (trace.loadFileAsString());

    for (const auto& folder : {share.getChildFile ("OUT"), share.getChildFile ("REP"), inputs})
    {
        const auto name = folder.getFileName();
        const auto inside = "\"" + folder.getFullPathName() + "/";
        // The walk opens the folder by its own name from the share's handle.
        int firstOpen = 0;

        while (firstOpen < lines.size() && !(lines[firstOpen].contains ("\"" + juce::String (name) + "\"") && lines[firstOpen].contains ("O_PATH")))
            ++firstOpen;

        ASSERT_LT (firstOpen, lines.size()) << "the folder " << name << " is never opened by its handle";
        EXPECT_FALSE (trace.loadFileAsString().contains ("\"" + folder.getFullPathName() + "\", O_RDONLY")) << "the folder " << name << " is listed by its path";

        for (int i = firstOpen; i < lines.size(); ++i)
            EXPECT_FALSE (lines[i].contains (inside)) << lines[i];
    }
}
} // namespace bench_batch_folders_test
