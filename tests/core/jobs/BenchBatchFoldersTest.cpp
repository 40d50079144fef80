// A batch's --output and --reports folders in a set-gid share that another member of its group
// writes too: a link she puts at their names (before the run, or exchanged for the folders as
// the input is opened) never leads the outputs, reports or summary into a private folder of
// the program's user. Links that the user or root made are used as before.
// sonorell-bench runs through setpriv as an unused user id with no capabilities; the member is
// a second one, whose group owns the share.

#include "core/support/WorkerFixtures.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

        entries[file.getRelativePathFrom (folder)] = juce::String ((int)status.st_mode) + " " + juce::String ((int)status.st_uid)
                                                     + (S_ISREG (status.st_mode) ? " " + file.loadFileAsString() : juce::String());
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
        juce::var jobLine; // the take's
    };

    /** Runs a normalising batch of the take into output, its reports and summary into
        reports, its command after prefix (a tracer); duringRun is called once it started. */
    Run runBatch (const juce::File& output, const juce::File& reports, const std::vector<std::string>& prefix = {},
                  const std::function<void()>& duringRun = {})
    {
        auto command = prefix;
        command.insert (command.end(), {SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--output", output.getFullPathName().toStdString(), "--reports",
                                        reports.getFullPathName().toStdString(), inputs.getChildFile ("take.wav").getFullPathName().toStdString()});
        users::Process bench (program, command, {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + scratch.getFullPathName().toStdString()});
        bench.closeInput();

        if (duringRun != nullptr)
            duringRun();

        Run run;
        run.exitCode = bench.wait (120000);
        run.output = bench.output();

        for (const auto& line : juce::StringArray::fromLines (run.output))
            if (line.startsWith ("{\"file\""))
                run.jobLine = juce::JSON::parse (line);

        return run;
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
        return share.getChildFile (name).getFullPathName() + " is a link of user id " + juce::String ((int)member)
               + ": not followed; make it a folder, or have user id " + juce::String ((int)program) + " make the link";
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
        struct pollfd ready{watcher, POLLIN, 0};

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

TEST_F (BatchFolders, TheUsersOwnLinkAndRootsLinkAreUsed)
{
    for (const uid_t owner : {program, (uid_t)0})
    {
        SCOPED_TRACE (owner == 0 ? "root's link" : "the user's link");
        const auto link = share.getChildFile ("OUT");
        ASSERT_TRUE (link.deleteRecursively());
        makeLink (link, mine, owner);

        const auto run = runBatch (link, share.getChildFile ("REP"));

        ASSERT_TRUE (run.jobLine.isObject()) << run.output;
        EXPECT_TRUE (run.jobLine["error"].toString().isEmpty()) << run.output;
        EXPECT_TRUE (run.jobLine["output"].toString().startsWith (link.getFullPathName() + "/")) << run.output;
        EXPECT_FALSE (snapshot (mine).empty());
        ASSERT_TRUE (mine.deleteRecursively());
        makeFolder (mine, program, program, 0755);
    }
}

TEST_F (BatchFolders, AfterAFolderIsOpenedNoCallNamesAPathInsideIt)
{
    if (::access ("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";

    const auto trace = scratch.getChildFile ("trace");
    const auto run = runBatch (share.getChildFile ("OUT"), share.getChildFile ("REP"),
                               {"/usr/bin/strace", "-f", "-qq", "-e", "trace=%file", "-o", trace.getFullPathName().toStdString()});

    if (!trace.existsAsFile())
        GTEST_SKIP() << "system calls cannot be traced here: " << run.output;

    ASSERT_TRUE (run.jobLine.isObject()) << run.output;
    ASSERT_TRUE (run.jobLine["error"].toString().isEmpty()) << run.output;

    const auto lines = juce::StringArray::fromLines (trace.loadFileAsString());

    for (const auto* name : {"OUT", "REP"})
    {
        const auto inside = "\"" + share.getChildFile (name).getFullPathName() + "/";
        // The walk opens the folder by its own name from the share's handle.
        int firstOpen = 0;

        while (firstOpen < lines.size() && !(lines[firstOpen].contains ("\"" + juce::String (name) + "\"") && lines[firstOpen].contains ("O_PATH")))
            ++firstOpen;

        ASSERT_LT (firstOpen, lines.size()) << "the folder " << name << " is never opened by its handle";

        for (int i = firstOpen; i < lines.size(); ++i)
            EXPECT_FALSE (lines[i].contains (inside)) << lines[i];
    }
}
} // namespace bench_batch_folders_test
