// The program in shared folders that another user of the folders' group writes too: links and
// dangling links that user plants at the names the program is about to make (pass files in a
// shared temporary folder, staging copies, checked copies and reports beside the outputs) are
// passed over, and links at the folders it makes in its watch output ("non_compliant",
// "Unreadable") are never entered. Nothing outside the folders changes, every input is taken
// once and whole or kept, and the run ends on time.
// sonorell-bench runs through setpriv as an unused user id with no capabilities; the planter is
// a second one, whose group owns the shared folders (set-gid, group-writable).

#include "core/support/WorkerFixtures.h"
#include "engine/naming/StagingFileName.h"
#include "support/HeldFifo.h"
#include "support/InotifyWatches.h"
#include "support/OtherUsers.h"
#include "support/ScopedMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench_shared_folder_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;
using test_support::HeldFifo;

// Names of each kind the planter takes ahead of the program: far more than one run makes, so
// that every name the old program chose lay under a plant.
constexpr juce::uint64 namesPlanted = 300;

enum class Plant
{
    none,
    madeNames,    // links and dangling links at every pass, staging and report name
    nonCompliant, // a link at "non_compliant" to the program user's private folder
    unreadable    // a link at "Unreadable" to the program user's private folder
};

struct SharedCase
{
    const char* name;
    Plant plant;
    const char* mode;
    int seconds;      // more than the longer wait (60 s) where an input cannot prove itself whole
    const char* told; // words the run must print (empty: none asked)
};

void PrintTo (const SharedCase& c, std::ostream* os)
{
    *os << c.name;
}

/** Every entry below a folder, without following links: its kind and, for a file, its bytes. */
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::String> entries;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        struct stat status;

        if (::lstat (file.getFullPathName().toRawUTF8(), &status) != 0)
            continue;

        const auto kind = S_ISLNK (status.st_mode) ? "link" : S_ISDIR (status.st_mode) ? "folder"
                                                                                       : "file";
        entries[file.getRelativePathFrom (folder)] = juce::String (kind) + (S_ISREG (status.st_mode) ? ": " + file.loadFileAsString() : juce::String());
    }

    return entries;
}

class SharedFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = users::takeTwoIds (program, planter); why.isNotEmpty())
            GTEST_SKIP() << why;

        ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0755), 0);

        // The program user's own folders: private ones no one else may enter.
        for (const auto& folder : {home, secret})
        {
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), program, program), 0);
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
        }

        const auto key = secret.getChildFile ("authorized_keys");
        ASSERT_TRUE (key.replaceWithText ("the program user's own key\n"));
        ASSERT_EQ (::chown (key.getFullPathName().toRawUTF8(), program, program), 0);

        // The shared folders: the input and output of the planter's group, and a temporary
        // folder everyone writes to, sticky as /tmp is.
        for (const auto& folder : {input, output})
        {
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), program, planter), 0);
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 02775), 0);
        }

        ASSERT_TRUE (shared.createDirectory());
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);

        if (!users::can (program, "-x", juce::File (SONORELL_BENCH_PROGRAM)) || !users::can (planter, "-w", output))
            GTEST_SKIP() << "another user cannot reach the program or the test's folders here";
    }

    /** A take of the program's user, written elsewhere and moved in whole. peakDb -23 is
        compliant (about -23 LUFS for this stereo sine); -10 is too loud. streamSizes writes
        the sizes a recorder writing to a pipe leaves (0xFFFFFFFF), which only a checked copy
        repairs. */
    void dropTake (const juce::String& name, float peakDb, bool streamSizes = false)
    {
        const auto staged = temp.file (name);
        ASSERT_TRUE (writeWav (staged, 0x3, 48000.0, 16, 96000, sine (48000.0, 997.0, peakDb)));

        if (streamSizes)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (staged.loadFileAsData (bytes));
            auto* data = static_cast<juce::uint8*> (bytes.getData());
            for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            {
                if (std::memcmp (data + i, "data", 4) == 0)
                {
                    std::memset (data + 4, 0xFF, 4);
                    std::memset (data + i + 4, 0xFF, 4);
                    break;
                }
            }

            ASSERT_TRUE (staged.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        ASSERT_EQ (::chown (staged.getFullPathName().toRawUTF8(), program, program), 0);
        ASSERT_EQ (::chmod (staged.getFullPathName().toRawUTF8(), 0644), 0);
        ASSERT_TRUE (staged.moveFileTo (input.getChildFile (name)));
        takes.add (name);
    }

    /** A link of the planter's, at path, to what. */
    void plantLink (const juce::File& path, const juce::File& what)
    {
        const auto* at = path.getFullPathName().toRawUTF8();
        ASSERT_EQ (::symlink (what.getFullPathName().toRawUTF8(), at), 0) << path.getFullPathName();
        ASSERT_EQ (::lchown (at, planter, planter), 0);
    }

    /** Links at every name the program will use for its pass files and for the staging
        copies of each of targets (files of the output folder, or of a folder in it), predicted
        from its process: every other one to the private key, the others dangling, to a file
        the link would create in the private folder. */
    void plantAtMadeNames (pid_t pid, const juce::StringArray& targets)
    {
        auto maker = StagingFileName::thisProcess();
        maker.processId = (juce::uint64)pid;
        const auto started = StagingFileName::readStartTime ((juce::uint64)pid);
        ASSERT_TRUE (started.has_value());
        maker.startTime = *started;

        for (juce::uint64 n = 1; n <= namesPlanted; ++n)
        {
            const auto what = n % 2 == 0 ? secret.getChildFile ("authorized_keys") : secret.getChildFile ("planted " + juce::String (n));
            plantLink (shared.getChildFile (StagingFileName::passFileName (maker, n)), what);

            for (const auto& target : targets)
            {
                const auto file = output.getChildFile (target);
                plantLink (file.getSiblingFile (StagingFileName::stagingCopyName (file.getFileName(), maker, n)), what);
            }
        }
    }

    struct Run
    {
        int exitCode = -1;
        juce::String output;
        juce::Array<juce::var> jobLines;
    };

    /** Runs the watch folder for c.seconds, its command put after prefix (a tracer), with
        environment added, and plants the links of the case once it runs; duringRun, when
        given, is called then too. */
    Run runBench (const SharedCase& c, const juce::StringArray& targets, const std::vector<std::string>& prefix = {},
                  const std::vector<std::string>& environment = {}, const std::function<void()>& duringRun = {})
    {
        // The pause after the placement is built only into the tests' variant of the program.
        const bool paused = std::any_of (environment.begin(), environment.end(), [] (const std::string& v)
                                         { return v.rfind ("SONORELL_TEST_AFTER_PLACEMENT=", 0) == 0; });
        auto command = prefix;
        command.insert (command.end(), {paused ? SONORELL_PAUSED_BENCH_PROGRAM : SONORELL_BENCH_PROGRAM, "--mode", c.mode, "--watch", input.getFullPathName().toStdString(),
                                        output.getFullPathName().toStdString(), "--seconds", std::to_string (c.seconds)});
        auto variables = environment;
        variables.insert (variables.end(), {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + shared.getFullPathName().toStdString()});
        users::Process bench (program, command, variables);
        bench.closeInput();

        if (c.plant == Plant::madeNames)
            plantAtMadeNames (bench.processId(), targets);

        if (duringRun != nullptr)
            duringRun();

        Run run;
        // The run ends itself after c.seconds; the margin is for a loaded machine.
        run.exitCode = bench.wait ((c.seconds + 60) * 1000);
        run.output = bench.output();

        for (const auto& line : juce::StringArray::fromLines (run.output))
            if (line.startsWith ("{\"file\""))
                run.jobLines.add (juce::JSON::parse (line));

        return run;
    }

    TempFolder temp;
    juce::File home{temp.file ("home")}, secret{temp.file ("private")};
    juce::File input{temp.file ("in")}, output{temp.file ("out")}, shared{temp.file ("tmp")};
    juce::StringArray takes;
    uid_t program = 0, planter = 0;
};

class BenchSharedFolder : public SharedFolders, public ::testing::WithParamInterface<SharedCase>
{
};
} // namespace bench_shared_folder_test

using namespace bench_shared_folder_test;

TEST_P (BenchSharedFolder, PlantedLinksAreNeverFollowedAndEveryTakeIsHandledOnce)
{
    const auto& c = GetParam();

    if (c.plant == Plant::madeNames)
    {
        dropTake ("loud.wav", -10.0f);           // normalised: pass files, a copy beside the output, reports
        dropTake ("recorded.wav", -23.0f, true); // compliant: its checked copy, reports
    }
    else if (c.plant == Plant::nonCompliant)
    {
        dropTake ("loud.wav", -10.0f);
        plantLink (output.getChildFile ("non_compliant"), secret);
    }
    else
    {
        ASSERT_TRUE (input.getChildFile ("notes.txt").replaceWithText ("not audio"));
        ASSERT_EQ (::chown (input.getChildFile ("notes.txt").getFullPathName().toRawUTF8(), program, program), 0);
        takes.add ("notes.txt");
        plantLink (output.getChildFile ("Unreadable"), secret);
    }

    // Made as the program makes it, so that names in it can be planted before the run.
    const auto nonCompliant = output.getChildFile ("non_compliant");

    if (c.plant == Plant::madeNames)
    {
        ASSERT_TRUE (nonCompliant.createDirectory());
        ASSERT_EQ (::chown (nonCompliant.getFullPathName().toRawUTF8(), program, planter), 0);
        ASSERT_EQ (::chmod (nonCompliant.getFullPathName().toRawUTF8(), 02775), 0);
    }

    const auto before = snapshot (secret);
    const auto run = runBench (c, {"loud_Compliant.wav", "loud_Compliant.txt", "non_compliant/loud.txt", "recorded_Compliant.wav",
                                   "recorded_Compliant.txt", "recorded_Compliant_input.txt"});

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (snapshot (secret), before) << "a planted link was followed: " << run.output;

    EXPECT_TRUE (juce::String (c.told).isEmpty() || run.output.contains (c.told)) << run.output;

    if (c.plant != Plant::madeNames)
    {
        // Not placed: kept in the input, to be tried again once the folder is a folder.
        for (const auto& name : takes)
            EXPECT_TRUE (input.getChildFile (name).existsAsFile()) << name;

        return;
    }

    // Every take once, without an error, its output whole.
    ASSERT_EQ (run.jobLines.size(), takes.size()) << run.output;

    for (const auto& line : run.jobLines)
    {
        EXPECT_TRUE (line["error"].isVoid()) << juce::JSON::toString (line);
        const juce::File written (line["output"].toString());
        EXPECT_TRUE (written.isAChildOf (output)) << juce::JSON::toString (line);
        EXPECT_EQ (readBack (written).lengthInSamples, 96000) << written.getFullPathName();
    }

    for (const auto& name : takes)
        EXPECT_FALSE (input.getChildFile (name).exists()) << name << " was not taken";
}

INSTANTIATE_TEST_SUITE_P (Plants, BenchSharedFolder,
                          ::testing::Values (SharedCase{"LinksAtPassStagingCopyAndReportNames", Plant::madeNames, "normalize", 75, ""},
                                             SharedCase{"LinkAtNonCompliant", Plant::nonCompliant, "scan", 15, "non_compliant is a link, not a folder"},
                                             SharedCase{"LinkAtUnreadable", Plant::unreadable, "scan", 75, "Unreadable is a link, not a folder"}),
                          [] (const ::testing::TestParamInfo<SharedCase>& param)
                          { return std::string (param.param.name); });

// Every file the program creates in the folders it writes to (the watch input and output, the
// temporary folder) is made new, with O_EXCL, as a system-call trace shows: none is opened with
// O_CREAT alone, which would write through whatever has the name, and no pass file is opened
// for writing by its name again.
TEST_F (SharedFolders, EveryFileCreatedInTheFoldersIsCreatedExclusively)
{
    if (::access ("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";

    dropTake ("loud.wav", -10.0f);
    dropTake ("quiet.wav", -23.0f);
    const auto trace = temp.file ("trace.txt");
    ASSERT_TRUE (trace.replaceWithText ({}));
    ASSERT_EQ (::chown (trace.getFullPathName().toRawUTF8(), program, program), 0);

    // -y names each descriptor's file, so that a relative open names its folder.
    const auto run = runBench (SharedCase{"traced", Plant::none, "normalize", 15, ""}, {},
                               {"/usr/bin/strace", "-f", "-y", "-qq", "-e", "trace=open,openat,openat2,creat", "-o", trace.getFullPathName().toStdString()});

    if (run.exitCode != 0 && run.output.containsIgnoreCase ("ptrace"))
        GTEST_SKIP() << "system calls cannot be traced here: " << run.output;

    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (run.jobLines.size(), 2) << run.output;

    int creations = 0, passFileOpens = 0;

    for (const auto& line : juce::StringArray::fromLines (trace.loadFileAsString()))
    {
        // A pass file is opened for writing by its name once, as it is made: every pass
        // writes it through the descriptor held since, so nothing put at its name meanwhile
        // is ever written. (Placed into a set-gid output, it is read by name to be copied.)
        if (line.contains (shared.getFullPathName() + "/") && line.contains (".sonoTemp\"") && !line.contains ("O_RDONLY"))
        {
            ++passFileOpens;
            EXPECT_TRUE (line.contains ("O_CREAT|O_EXCL")) << "a pass file opened again by its name: " << line;
        }

        if (!line.contains ("O_CREAT") && !line.contains ("creat("))
            continue;

        bool inTheFolders = false;

        for (const auto& folder : {input, output, shared})
            inTheFolders = inTheFolders || line.contains (folder.getFullPathName() + "/") || line.contains (folder.getFullPathName() + ">");

        if (!inTheFolders)
            continue;

        ++creations;
        EXPECT_TRUE (line.contains ("O_EXCL")) << line;
    }

    EXPECT_GT (creations, 0) << "the trace shows no file made: " << trace.loadFileAsString().substring (0, 4000);
    EXPECT_GT (passFileOpens, 0) << "the trace shows no pass file made: " << trace.loadFileAsString().substring (0, 4000);
}

// The planter exchanges the folder a take's copy went to (non_compliant) for a link to the
// program user's private folder right after the copy is placed, and its report then fails
// (the test's pause after the placement): the report goes into the folder the copy went to,
// and the take-back removes the files placed from there, through its handle, never a file of
// the private folder of the same names. Traced, no call after the placement names a path inside the
// output folder: everything goes through the folder's descriptor.
TEST_F (SharedFolders, TakeBackAfterTheFolderWasExchangedForALinkRemovesOnlyWhatWasPlaced)
{
    dropTake ("loud.wav", -10.0f); // too loud: scanned, its copy goes into non_compliant

    HeldFifo placed (temp.file ("placed"), program), answer (temp.file ("placed.answer"), program);
    ASSERT_GE (placed.fd, 0);
    ASSERT_GE (answer.fd, 0);

    const bool traced = ::access ("/usr/bin/strace", X_OK) == 0;
    const auto trace = temp.file ("trace.txt");
    ASSERT_TRUE (trace.replaceWithText ({}));
    ASSERT_EQ (::chown (trace.getFullPathName().toRawUTF8(), program, program), 0);

    std::vector<std::string> prefix;

    if (traced)
        prefix = {"/usr/bin/strace", "-f", "-y", "-qq", "-e", "trace=%file,unlinkat,renameat,renameat2", "-o", trace.getFullPathName().toStdString()};

    const auto swapped = output.getChildFile ("swapped");
    juce::File copy;
    std::map<juce::String, juce::String> privateBefore;
    juce::StringArray placedNames;

    const auto exchange = [&]
    {
        const auto line = placed.readLine (60000); // the scan of a 2 s take takes far less
        ASSERT_TRUE (line.isNotEmpty()) << "the program never paused after placing its copy";
        copy = juce::File (line);
        ASSERT_EQ (copy.getParentDirectory(), output.getChildFile ("non_compliant"));

        // The program user's own files of every name placed, and of the report's to come, in
        // the private folder.
        for (const auto& entry : juce::RangedDirectoryIterator (copy.getParentDirectory(), false, "*", juce::File::findFiles))
            placedNames.add (entry.getFile().getFileName());

        placedNames.addIfNotAlreadyThere (copy.getFileNameWithoutExtension() + ".txt");

        for (const auto& name : placedNames)
        {
            const auto mine = secret.getChildFile (name);
            ASSERT_TRUE (mine.replaceWithText ("the program user's own " + name + "\n"));
            ASSERT_EQ (::chown (mine.getFullPathName().toRawUTF8(), program, program), 0);
            ASSERT_EQ (::chmod (mine.getFullPathName().toRawUTF8(), 0600), 0);
        }

        privateBefore = snapshot (secret);
        plantLink (swapped, secret);
        ASSERT_EQ (::renameat2 (AT_FDCWD, copy.getParentDirectory().getFullPathName().toRawUTF8(), AT_FDCWD,
                                swapped.getFullPathName().toRawUTF8(), RENAME_EXCHANGE),
                   0)
            << std::strerror (errno);
        ASSERT_TRUE (answer.write ("fail\n"));
    };

    const auto run = runBench (SharedCase{"exchanged", Plant::none, "scan", 15, ""}, {}, prefix,
                               {"SONORELL_TEST_AFTER_PLACEMENT=" + placed.file.getFullPathName().toStdString()}, exchange);

    if (traced && run.exitCode != 0 && run.output.containsIgnoreCase ("ptrace"))
        GTEST_SKIP() << "system calls cannot be traced here: " << run.output;

    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_FALSE (placedNames.isEmpty()) << run.output;
    EXPECT_TRUE (placedNames.contains (copy.getFileName())) << placedNames.joinIntoString (", ");

    EXPECT_EQ (snapshot (secret), privateBefore) << "a file of the private folder was removed: " << run.output;

    // The files placed are gone from the folder they went to; the take stays, to be tried again.
    for (const auto& name : placedNames)
        EXPECT_FALSE (swapped.getChildFile (name).exists()) << name << " was not taken back";

    EXPECT_TRUE (input.getChildFile ("loud.wav").existsAsFile());

    // Its line names no output: the copy was taken back.
    ASSERT_EQ (run.jobLines.size(), 1) << run.output;
    EXPECT_TRUE (run.jobLines[0]["output"].isVoid()) << juce::JSON::toString (run.jobLines[0]);

    if (!traced)
        GTEST_SKIP() << "strace is not installed: the calls after the placement are not checked";

    // From the rename that put the copy in place on, a path inside the output folder is never
    // given to the system: only names relative to a held descriptor, or reached through one.
    bool afterPlacement = false;
    const auto inside = "\"" + output.getFullPathName() + "/";

    for (const auto& line : juce::StringArray::fromLines (trace.loadFileAsString()))
    {
        if (!afterPlacement)
        {
            afterPlacement = line.contains ("rename") && line.contains ("/" + copy.getFileName() + "\"");
            continue;
        }

        EXPECT_FALSE (line.contains (inside)) << "a path inside the output folder after the placement: " << line;
    }

    EXPECT_TRUE (afterPlacement) << "the trace shows no placement of " << copy.getFileName() << ": " << trace.loadFileAsString().substring (0, 4000);
}

namespace bench_shared_folder_test
{
struct TakenReportName
{
    const char* name;
    bool link; // a dangling link; else a file of the planter's
};

class TakenReportNames : public SharedFolders, public ::testing::WithParamInterface<TakenReportName>
{
};
} // namespace bench_shared_folder_test

// The planter takes the report's name after the copy of a take is placed (a dangling link, or
// a file of hers): the report is never written under another (dated) name beside the copy,
// the planted name stays as it is, and the copy and its report move on together to the next
// number, "loud (2).wav" with "loud (2).txt", as the take is tried again.
TEST_P (TakenReportNames, MoveTheCopyAndItsReportToTheNextNumberTogether)
{
    dropTake ("loud.wav", -10.0f);

    HeldFifo placed (temp.file ("placed"), program), answer (temp.file ("placed.answer"), program);
    ASSERT_GE (placed.fd, 0);
    ASSERT_GE (answer.fd, 0);
    juce::File report;

    const auto plant = [&]
    {
        const auto line = placed.readLine (60000); // the scan of a 2 s take takes far less
        ASSERT_TRUE (line.isNotEmpty()) << "the program never paused after placing its copy";
        report = juce::File (line).withFileExtension ("txt");

        if (GetParam().link)
        {
            plantLink (report, secret.getChildFile ("made by the report"));
        }
        else
        {
            ASSERT_TRUE (report.replaceWithText ("the planter's own notes\n"));
            ASSERT_EQ (::chown (report.getFullPathName().toRawUTF8(), planter, planter), 0);
        }

        ASSERT_TRUE (answer.write ("go\n"));
    };

    // Past the minute after which a take that failed outside itself is tried again.
    const auto run = runBench (SharedCase{"taken report", Plant::none, "scan", 75, ""}, {}, {},
                               {"SONORELL_TEST_AFTER_PLACEMENT=" + placed.file.getFullPathName().toStdString()}, plant);

    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_NE (report, juce::File()) << run.output;
    const auto folder = report.getParentDirectory();

    // The plant as it was, nothing made through it.
    struct stat status;
    ASSERT_EQ (::lstat (report.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (S_ISLNK (status.st_mode), GetParam().link);

    if (!GetParam().link)
    {
        EXPECT_EQ (report.loadFileAsString().trim(), "the planter's own notes");
    }

    EXPECT_FALSE (secret.getChildFile ("made by the report").exists());

    // The copy and its report under the next number, and nothing else.
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    EXPECT_EQ (names.joinIntoString (" | "), "loud (2).txt | loud (2).wav | loud.txt") << run.output;
    EXPECT_FALSE (input.getChildFile ("loud.wav").exists()) << run.output;

    ASSERT_FALSE (run.jobLines.isEmpty()) << run.output;
    EXPECT_EQ (run.jobLines.getLast()["output"].toString(), folder.getChildFile ("loud (2).wav").getFullPathName()) << run.output;
}

INSTANTIATE_TEST_SUITE_P (Plants, TakenReportNames,
                          ::testing::Values (TakenReportName{"DanglingLink", true}, TakenReportName{"PlantersFile", false}),
                          [] (const ::testing::TestParamInfo<TakenReportName>& param)
                          { return std::string (param.param.name); });

// The planter takes each output name as the program claims it: as soon as the hidden copy for
// "loud (n).wav" appears, she puts a file of her own at "loud (n).wav", forty times. The take
// passes each name by (no limit of sixteen), its copy lands under the first name she left, its
// JSON line names that file, and every file of hers keeps her bytes. She races the program's
// copy: a run in which she took too few names to pass the old limit is run again.
TEST_F (SharedFolders, FortyNamesTakenAsTheyAreClaimedArePassedBy)
{
    const auto nonCompliant = output.getChildFile ("non_compliant");
    constexpr int namesToTake = 40;
    constexpr int runs = 3;

    for (int attempt = 1; attempt <= runs; ++attempt)
    {
        // 60 s of audio: its copy and sync take far longer than the planter's wake-up, so that
        // a plant mostly lands before the copy is renamed onto its name.
        const auto staged = temp.file ("loud.wav");
        ASSERT_TRUE (writeWav (staged, 0x3, 48000.0, 16, 48000 * 60, sine (48000.0, 997.0, -10.0f)));
        ASSERT_EQ (::chown (staged.getFullPathName().toRawUTF8(), program, program), 0);
        ASSERT_TRUE (staged.moveFileTo (input.getChildFile ("loud.wav")));

        ASSERT_TRUE (nonCompliant.deleteRecursively());
        ASSERT_TRUE (nonCompliant.createDirectory());
        ASSERT_EQ (::chown (nonCompliant.getFullPathName().toRawUTF8(), program, planter), 0);
        ASSERT_EQ (::chmod (nonCompliant.getFullPathName().toRawUTF8(), 02775), 0);

        const int watch = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, nonCompliant.getFullPathName().toRawUTF8(), IN_CREATE), 0);

        juce::StringArray planted;

        const auto plantAsClaimed = [&]
        {
            // Bounded by the run: the program ends after its seconds.
            const auto deadline = juce::Time::getMillisecondCounter() + 30000;

            while (planted.size() < namesToTake && juce::Time::getMillisecondCounter() < deadline)
            {
                pollfd waited{watch, POLLIN, 0};

                if (::poll (&waited, 1, 500) <= 0)
                    continue;

                alignas (inotify_event) char events[8192];
                const auto n = ::read (watch, events, sizeof (events));

                for (ssize_t at = 0; at < n;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (events + at);
                    at += (ssize_t)(sizeof (inotify_event) + event->len);
                    const juce::String name (event->len > 0 ? event->name : "");
                    const auto end = name.indexOf (".wav.");

                    // A hidden copy of the program's: ".loud (n).wav.<its process>".
                    if (!name.startsWithChar ('.') || end < 0)
                        continue;

                    const auto claimed = nonCompliant.getChildFile (name.substring (1, end + 4));
                    const auto fd = ::open (claimed.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

                    if (fd < 0)
                        continue;

                    const juce::String mine ("the planter's " + claimed.getFileName());
                    EXPECT_EQ (::write (fd, mine.toRawUTF8(), mine.getNumBytesAsUTF8()), (ssize_t)mine.getNumBytesAsUTF8());
                    ::close (fd);
                    EXPECT_EQ (::chown (claimed.getFullPathName().toRawUTF8(), planter, planter), 0);
                    planted.add (claimed.getFileName());
                }
            }
        };

        const auto run = runBench (SharedCase{"names taken", Plant::none, "scan", 20, ""}, {}, {}, {}, plantAsClaimed);
        ::close (watch);

        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_EQ (run.jobLines.size(), 1) << run.output;
        const auto& line = run.jobLines[0];
        EXPECT_TRUE (line["error"].isVoid()) << juce::JSON::toString (line);
        const juce::File written (line["output"].toString());
        EXPECT_EQ (written.getParentDirectory(), nonCompliant) << juce::JSON::toString (line);
        EXPECT_FALSE (planted.contains (written.getFileName())) << juce::JSON::toString (line);
        EXPECT_EQ (readBack (written).lengthInSamples, 48000 * 60) << written.getFullPathName();

        for (const auto& name : planted)
            EXPECT_EQ (nonCompliant.getChildFile (name).loadFileAsString(), "the planter's " + name);

        EXPECT_FALSE (input.getChildFile ("loud.wav").exists()) << run.output;

        if (planted.size() > 16 || HasFailure())
            return;
    }

    GTEST_SKIP() << "the planter never took more than 16 names before the program placed its copy (" << runs << " runs): the machine is too busy";
}

// A non_compliant folder that the planter made, which the program may not write: a take bound
// there stays in the input, and the failure names the folder's owner, as a cause outside the
// take (told, and tried again).
TEST_F (SharedFolders, AnotherUsersNonCompliantFolderThatMayNotBeWrittenIsRefusedNamingItsOwner)
{
    dropTake ("loud.wav", -10.0f);
    const auto nonCompliant = output.getChildFile ("non_compliant");
    ASSERT_TRUE (nonCompliant.createDirectory());
    ASSERT_EQ (::chown (nonCompliant.getFullPathName().toRawUTF8(), planter, planter), 0);
    ASSERT_EQ (::chmod (nonCompliant.getFullPathName().toRawUTF8(), 0755), 0);

    const auto run = runBench (SharedCase{"planter's non_compliant", Plant::none, "scan", 15, ""}, {});

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains (nonCompliant.getFullPathName() + " belongs to user id " + juce::String ((int)planter))) << run.output;
    EXPECT_TRUE (input.getChildFile ("loud.wav").existsAsFile());
    EXPECT_EQ (juce::RangedDirectoryIterator (nonCompliant, false, "*", juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles), juce::RangedDirectoryIterator());
}

namespace bench_shared_folder_test
{
/** The watch input and output inside one share folder of the planter's group (set-gid,
    group-writable), so that she may rename either and put a link in its place. The program
    runs as its unused user id, or as root (the parameter). */
class WatchFoldersInAShare : public SharedFolders, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        input = share.getChildFile ("IN");
        output = share.getChildFile ("OUT");
        SharedFolders::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        if (GetParam())
        {
            program = 0;

            for (const auto& folder : {home, secret, secret.getChildFile ("authorized_keys")})
                ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 0, 0), 0);

            for (const auto& folder : {input, output})
                ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 0, planter), 0);
        }

        ASSERT_EQ (::chown (share.getFullPathName().toRawUTF8(), program, planter), 0);
        ASSERT_EQ (::chmod (share.getFullPathName().toRawUTF8(), 02775), 0);
    }

    /** A WAV of the program's user, 0600, at file. */
    void writePrivateTake (const juce::File& file, float peakDb)
    {
        ASSERT_TRUE (writeWav (file, 0x3, 48000.0, 16, 48000, sine (48000.0, 997.0, peakDb)));
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), program, program), 0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    }

    /** Runs a command as the planter. */
    void asPlanter (const std::vector<std::string>& command)
    {
        ASSERT_EQ (users::run (planter, command), 0) << command[0] << " " << command.back();
    }

    /** Waits up to timeoutMs for what to hold, looking every few milliseconds (another
        process's doing, which this one cannot be told of). */
    static bool waitFor (const std::function<bool()>& what, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (!what())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (10); // polling another process's files
        }

        return true;
    }

    /** A watch run of the program's user, over input and output, for seconds. */
    std::unique_ptr<users::Process> startWatch (int seconds, const char* mode = "scan")
    {
        auto bench = std::make_unique<users::Process> (program, std::vector<std::string>{SONORELL_BENCH_PROGRAM, "--mode", mode, "--watch", input.getFullPathName().toStdString(), output.getFullPathName().toStdString(), "--seconds", std::to_string (seconds)},
                                                       std::vector<std::string>{"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + shared.getFullPathName().toStdString()});
        bench->closeInput();
        return bench;
    }

    /** How many lines of the run's output contain every one of words. */
    static int linesWith (const juce::String& output, const juce::StringArray& words)
    {
        int n = 0;

        for (const auto& line : juce::StringArray::fromLines (output))
            n += std::all_of (words.begin(), words.end(), [&line] (const juce::String& word)
                              { return line.contains (word); })
                     ? 1
                     : 0;

        return n;
    }

    /** The take's job line printed by the run, or void. */
    static juce::var jobLineOf (const juce::String& output, const juce::File& take)
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("{\"file\": \"" + take.getFullPathName() + "\""))
                return juce::JSON::parse (line);

        return {};
    }

    /** A folder of the planter's at path, with a take of hers in it. */
    void makePlantersFolder (const juce::File& folder)
    {
        asPlanter ({"mkdir", "-m", "2775", folder.getFullPathName().toStdString()});
        const auto staged = temp.file ("hers.wav");
        ASSERT_TRUE (writeWav (staged, 0x3, 48000.0, 16, 48000, sine (48000.0, 997.0, -20.0f)));
        ASSERT_EQ (::chown (staged.getFullPathName().toRawUTF8(), planter, planter), 0);
        ASSERT_TRUE (staged.moveFileTo (folder.getChildFile ("hers.wav")));
    }

    juce::File share{temp.file ("share")};
};
} // namespace bench_shared_folder_test

// During a watch run the planter renames the watch input away and puts a link of hers to the
// program user's private folder in its place. Nothing there is read, published or deleted, the
// refusal is told once, and a take in the renamed folder waits while the link stands; once the
// link is gone and the folder renamed back, the take is taken.
TEST_P (WatchFoldersInAShare, AWatchInputReplacedByAPlantedLinkIsNotFollowed)
{
    writePrivateTake (secret.getChildFile ("take.wav"), -10.0f);
    writePrivateTake (secret.getChildFile ("quiet.wav"), -23.0f);
    const auto before = snapshot (secret);
    const auto away = share.getChildFile ("IN.away");

    // 30 s: the link stands for some 10 s of it, and the take is processed after; room left
    // for a start and a job under a sanitizer on a loaded machine.
    users::Process bench (program, {SONORELL_BENCH_PROGRAM, "--mode", "scan", "--watch", input.getFullPathName().toStdString(), output.getFullPathName().toStdString(), "--seconds", "30"},
                          {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + shared.getFullPathName().toStdString()});
    bench.closeInput();
    ASSERT_TRUE (waitFor ([&]
                          { return test_support::watchesFolder (bench.processId(), input); },
                          20000))
        << bench.output();

    asPlanter ({"mv", input.getFullPathName().toStdString(), away.getFullPathName().toStdString()});
    asPlanter ({"ln", "-s", secret.getFullPathName().toStdString(), input.getFullPathName().toStdString()});

    const auto staged = temp.file ("loud.wav");
    ASSERT_TRUE (writeWav (staged, 0x3, 48000.0, 16, 48000, sine (48000.0, 997.0, -10.0f)));
    ASSERT_EQ (::chown (staged.getFullPathName().toRawUTF8(), program, program), 0);
    ASSERT_TRUE (staged.moveFileTo (away.getChildFile ("loud.wav")));

    const auto refusals = [&bench]
    {
        int n = 0;

        for (const auto& line : juce::StringArray::fromLines (bench.output()))
            n += line.startsWith ("sonorell-bench: Watch folder: The input folder") && line.contains ("cannot be listed") ? 1 : 0;

        return n;
    };

    ASSERT_TRUE (waitFor ([&refusals]
                          { return refusals() > 0; },
                          15000))
        << bench.output();

    // Two more readings (3 s apart) with the link in place.
    juce::Thread::sleep (7000);
    EXPECT_EQ (snapshot (secret), before) << bench.output();
    EXPECT_TRUE (away.getChildFile ("loud.wav").existsAsFile()) << "taken while the link stood";
    EXPECT_FALSE (bench.output().contains ("\"file\"")) << bench.output();

    asPlanter ({"rm", input.getFullPathName().toStdString()});
    asPlanter ({"mv", away.getFullPathName().toStdString(), input.getFullPathName().toStdString()});

    const auto exitCode = bench.wait (90000);
    const auto printed = bench.output();
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_EQ (snapshot (secret), before) << printed;
    EXPECT_EQ (refusals(), 1) << printed;
    EXPECT_FALSE (input.getChildFile ("loud.wav").exists()) << "not taken once the folder was back: " << printed;
    EXPECT_TRUE (printed.contains ("\"file\": \"" + input.getChildFile ("loud.wav").getFullPathName() + "\"")) << printed;
}

INSTANTIATE_TEST_SUITE_P (ProgramUsers, WatchFoldersInAShare, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& param)
                          { return std::string (param.param ? "AsRoot" : "AsItsUser"); });

// Right after a take's output is placed in "Scan & Normalize", the planter renames the watch
// output away and puts a link of hers to the program user's private folder in its place. The
// take's report for non_compliant is not written there (nor the folder made), the private
// files of the same names stay as they were, and the take stays in the input, to be tried again.
TEST_P (WatchFoldersInAShare, AWatchOutputReplacedByALinkAfterThePlacementIsNotWrittenThrough)
{
    const auto privateNonCompliant = secret.getChildFile ("non_compliant");
    ASSERT_TRUE (privateNonCompliant.createDirectory());
    ASSERT_EQ (::chown (privateNonCompliant.getFullPathName().toRawUTF8(), program, program), 0);

    for (const auto& name : {"loud_Compliant.wav", "loud_Compliant.txt", "non_compliant/loud.txt"})
    {
        const auto mine = secret.getChildFile (name);
        ASSERT_TRUE (mine.replaceWithText (juce::String ("the program user's own ") + name + "\n"));
        ASSERT_EQ (::chown (mine.getFullPathName().toRawUTF8(), program, program), 0);
        ASSERT_EQ (::chmod (mine.getFullPathName().toRawUTF8(), 0600), 0);
    }

    const auto before = snapshot (secret);
    const auto away = share.getChildFile ("OUT.away");
    constexpr int runs = 3;

    for (int attempt = 1; attempt <= runs; ++attempt)
    {
        dropTake ("loud.wav", -10.0f); // too loud: normalised into OUT, its input's report into non_compliant

        const int watch = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, output.getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CREATE), 0);
        bool swapped = false;

        const auto swapOnPlacement = [&]
        {
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;

            while (!swapped && juce::Time::getMillisecondCounter() < deadline)
            {
                pollfd waited{watch, POLLIN, 0};

                if (::poll (&waited, 1, 500) <= 0)
                    continue;

                alignas (inotify_event) char events[4096];
                const auto n = ::read (watch, events, sizeof (events));

                for (ssize_t at = 0; at < n && !swapped;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (events + at);
                    at += (ssize_t)(sizeof (inotify_event) + event->len);

                    if (event->len == 0 || juce::String (event->name) != "loud_Compliant.wav")
                        continue;

                    ASSERT_EQ (::rename (output.getFullPathName().toRawUTF8(), away.getFullPathName().toRawUTF8()), 0);
                    plantLink (output, secret);
                    swapped = true;
                }
            }
        };

        const auto run = runBench (SharedCase{"output swapped", Plant::none, "normalize", 10, ""}, {}, {}, {}, swapOnPlacement);
        ::close (watch);

        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_TRUE (swapped) << "the output was never placed: " << run.output;
        EXPECT_EQ (snapshot (secret), before) << "written in the private folder: " << run.output;

        // Put back for another try, or to look at.
        ASSERT_EQ (::unlink (output.getFullPathName().toRawUTF8()), 0);
        ASSERT_TRUE (away.moveFileTo (output));

        // The report was placed before the swap: the program was quicker than the planter.
        if (output.getChildFile ("non_compliant/loud.txt").exists())
        {
            ASSERT_TRUE (output.deleteRecursively() && output.createDirectory());
            ASSERT_EQ (::chown (output.getFullPathName().toRawUTF8(), program, planter), 0);
            ASSERT_EQ (::chmod (output.getFullPathName().toRawUTF8(), 02775), 0);
            continue;
        }

        EXPECT_TRUE (input.getChildFile ("loud.wav").existsAsFile()) << "the take did not stay: " << run.output;
        EXPECT_FALSE (output.getChildFile ("loud_Compliant.wav").exists()) << "its output was not taken back: " << run.output;
        return;
    }

    GTEST_SKIP() << "the report was placed before the output could be swapped (" << runs << " runs): the machine is too busy";
}

// Traced through a watch run, from the moment its folders are held (its lock file is taken right
// after they are opened), no call that opens, looks at, makes, moves, removes or links a file,
// reads a link, changes its times, mode, owner or attributes, or watches it, names a path inside
// the watch input or output:
// each goes through the folders held.
TEST_P (WatchFoldersInAShare, NoCallNamesAPathInsideTheWatchedFoldersOnceTheyAreHeld)
{
    if (::access ("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";

    dropTake ("loud.wav", -10.0f);  // scanned: copied into non_compliant, its report beside it
    dropTake ("quiet.wav", -23.0f); // compliant: its copy and reports in the output
    const auto trace = temp.file ("trace.txt");
    ASSERT_TRUE (trace.replaceWithText ({}));
    ASSERT_EQ (::chown (trace.getFullPathName().toRawUTF8(), program, program), 0);

    const auto run = runBench (SharedCase{"traced", Plant::none, "scan", 8, ""}, {},
                               {"/usr/bin/strace", "-f", "-y", "-qq", "-e", "trace=%file,inotify_add_watch", "-o", trace.getFullPathName().toStdString()});

    if (run.exitCode != 0 && run.output.containsIgnoreCase ("ptrace"))
        GTEST_SKIP() << "system calls cannot be traced here: " << run.output;

    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (run.jobLines.size(), 2) << run.output;
    EXPECT_FALSE (input.getChildFile ("loud.wav").exists());

    static const juce::StringArray checked{"open(", "openat(", "openat2(", "creat(", "mkdir(", "mkdirat(", "rename(", "renameat(", "renameat2(", "unlink(",
                                           "unlinkat(", "rmdir(", "link(", "linkat(", "symlink(", "symlinkat(", "utimensat(", "utimes(", "chmod(",
                                           "fchmodat(", "chown(", "lchown(", "fchownat(", "inotify_add_watch(", "setxattr(", "lsetxattr(",
                                           "removexattr(", "lremovexattr(", "truncate(", "stat(", "lstat(", "newfstatat(", "statx(",
                                           "access(", "faccessat(", "faccessat2(", "readlink(", "readlinkat(", "getxattr(",
                                           "lgetxattr(", "listxattr(", "llistxattr("};
    bool held = false;
    int looked = 0;

    for (const auto& line : juce::StringArray::fromLines (trace.loadFileAsString()))
    {
        if (!held)
        {
            held = line.contains (".sonorell-watch.lock");
            continue;
        }

        const auto call = line.fromFirstOccurrenceOf (" ", false, false).trimStart();

        if (!std::any_of (checked.begin(), checked.end(), [&call] (const juce::String& name)
                          { return call.startsWith (name); }))
            continue;

        ++looked;

        for (const auto& folder : {input, output})
            EXPECT_FALSE (line.contains ("\"" + folder.getFullPathName() + "/")) << "a path inside a watched folder: " << line;
    }

    EXPECT_TRUE (held) << "the trace shows no lock file taken: " << trace.loadFileAsString().substring (0, 4000);
    EXPECT_GT (looked, 0);
}

// During a watch run the planter puts a plain folder of hers at the input's path, and later at
// the output's, the folder the watch used renamed away each time: neither is taken up. Each is
// told once, naming her and how many takes wait; nothing is read from her folders or the
// folders watched, and the watch goes on once the folder it knew is back.
TEST_P (WatchFoldersInAShare, AnotherUsersFolderPutAtAFolderPathIsNotTakenUpAndTheWatchGoesOnOnceTheFolderIsBack)
{
    dropTake ("long.wav", -20.0f, true); // its sizes say more than it holds: it waits 60 s
    const auto inAway = share.getChildFile ("IN.away"), outAway = share.getChildFile ("OUT.away");
    auto bench = startWatch (60);
    ASSERT_TRUE (waitFor ([&]
                          { return test_support::watchesFolder (bench->processId(), input); },
                          20000))
        << bench->output();
    juce::Thread::sleep (4000); // a listing that counts the waiting take

    const auto told = [&bench] (const char* folder)
    {
        return linesWith (bench->output(), {juce::String ("sonorell-bench: Watch folder: The ") + folder + " folder ", " is another folder now, of user id ", "in a folder others may write", "restart the watch to use the new one."});
    };

    // The input.
    asPlanter ({"mv", input.getFullPathName().toStdString(), inAway.getFullPathName().toStdString()});
    makePlantersFolder (input);
    ASSERT_TRUE (waitFor ([&]
                          { return told ("input") > 0; },
                          15000))
        << bench->output();
    EXPECT_TRUE (bench->output().contains ("1 take waits in the folder watched until now.")) << bench->output();
    dropTake ("quiet.wav", -23.0f); // into her folder: not the watch's
    juce::Thread::sleep (7000);     // two more readings
    EXPECT_TRUE (input.getChildFile ("hers.wav").existsAsFile());
    EXPECT_TRUE (input.getChildFile ("quiet.wav").existsAsFile()) << "taken from her folder: " << bench->output();
    ASSERT_TRUE (input.getChildFile ("quiet.wav").moveFileTo (inAway.getChildFile ("quiet.wav")));
    asPlanter ({"mv", input.getFullPathName().toStdString(), share.getChildFile ("IN.hers").getFullPathName().toStdString()});
    asPlanter ({"mv", inAway.getFullPathName().toStdString(), input.getFullPathName().toStdString()});
    ASSERT_TRUE (waitFor ([&]
                          { return jobLineOf (bench->output(), input.getChildFile ("quiet.wav")).isObject(); },
                          20000))
        << "not taken once the folder was back: " << bench->output();

    // The output.
    asPlanter ({"mv", output.getFullPathName().toStdString(), outAway.getFullPathName().toStdString()});
    makePlantersFolder (output);
    ASSERT_TRUE (waitFor ([&]
                          { return told ("output") > 0; },
                          15000))
        << bench->output();
    dropTake ("loud.wav", -10.0f);
    juce::Thread::sleep (7000);
    EXPECT_TRUE (input.getChildFile ("loud.wav").existsAsFile()) << "taken while her folder stood at the output: " << bench->output();
    asPlanter ({"mv", output.getFullPathName().toStdString(), share.getChildFile ("OUT.hers").getFullPathName().toStdString()});
    asPlanter ({"mv", outAway.getFullPathName().toStdString(), output.getFullPathName().toStdString()});

    const auto exitCode = bench->wait (120000);
    const auto printed = bench->output();
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_EQ (told ("input"), 1) << printed;
    EXPECT_EQ (told ("output"), 1) << printed;
    EXPECT_TRUE (jobLineOf (printed, input.getChildFile ("loud.wav")).isObject()) << "not taken once the output was back: " << printed;

    // Her folders hold what she put there, and nothing of the watch's.
    for (const auto& hers : {share.getChildFile ("IN.hers"), share.getChildFile ("OUT.hers")})
    {
        const auto entries = snapshot (hers);
        EXPECT_EQ (entries.size(), 1u) << hers.getFullPathName();
        EXPECT_EQ (entries.count ("hers.wav"), 1u) << hers.getFullPathName();
    }
}

// The program starts while the planter's folder stands at the input's path holding the
// watch's lock file under a lock she keeps: the watch waits, told once, and tries again; once
// the input folder is back, it is watched and a take dropped there is processed in the run.
TEST_P (WatchFoldersInAShare, AStartThatFindsTheLockHeldWaitsAndTriesAgain)
{
    const auto inAway = share.getChildFile ("IN.away");
    asPlanter ({"mv", input.getFullPathName().toStdString(), inAway.getFullPathName().toStdString()});
    asPlanter ({"mkdir", "-m", "2775", input.getFullPathName().toStdString()});
    static const char* keepLock = "import fcntl, os, sys\n"
                                  "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o666)\n"
                                  "fcntl.lockf(fd, fcntl.LOCK_EX)\n"
                                  "print('locked', flush=True)\n"
                                  "sys.stdin.read()\n";
    users::Process locker (planter, {"/usr/bin/python3", "-c", keepLock, input.getChildFile (".sonorell-watch.lock").getFullPathName().toStdString()});
    ASSERT_TRUE (waitFor ([&locker]
                          { return locker.output().contains ("locked"); },
                          20000))
        << locker.output();

    auto bench = startWatch (40);
    const auto waits = [&bench]
    { return linesWith (bench->output(), {"The watch folder waits: process ", "watches its input folder", "It tries again every 3.0 s"}); };
    ASSERT_TRUE (waitFor ([&]
                          { return waits() > 0; },
                          20000))
        << bench->output();
    juce::Thread::sleep (7000); // tried again, told no more

    asPlanter ({"mv", input.getFullPathName().toStdString(), share.getChildFile ("IN.hers").getFullPathName().toStdString()});
    asPlanter ({"mv", inAway.getFullPathName().toStdString(), input.getFullPathName().toStdString()});
    dropTake ("quiet.wav", -23.0f);

    const auto exitCode = bench->wait (120000);
    const auto printed = bench->output();
    locker.closeInput();
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_EQ (waits(), 1) << printed;
    EXPECT_TRUE (jobLineOf (printed, input.getChildFile ("quiet.wav")).isObject()) << printed;
    EXPECT_FALSE (input.getChildFile ("quiet.wav").exists()) << printed;
}

// The watch output is a disk of its own (a tmpfs) that is unmounted while the watch waits: the
// unmount succeeds (nothing of it is held between uses), a take dropped meanwhile waits, and it
// is processed once the disk is mounted again.
TEST_P (WatchFoldersInAShare, AWatchOutputDiskCanBeUnmountedBetweenUses)
{
    const auto options = "size=16m,mode=2775,uid=" + juce::String ((int)program) + ",gid=" + juce::String ((int)planter);
    auto disk = std::make_unique<ScopedMount> (ScopedMount::tmpfs (output, options));
    juce::String whyNot;

    if (!disk->made (whyNot))
        GTEST_SKIP() << whyNot;

    auto bench = startWatch (40);
    ASSERT_TRUE (waitFor ([&]
                          { return test_support::watchesFolder (bench->processId(), input); },
                          20000))
        << bench->output();
    juce::Thread::sleep (1000);

    // Not detached: it fails while anything of the disk is open.
    int unmounted = -1;
    ASSERT_TRUE (waitFor ([&]
                          { return (unmounted = ::umount2 (output.getFullPathName().toRawUTF8(), 0)) == 0; },
                          5000))
        << "the disk stays busy: " << std::strerror (errno) << "\n"
        << bench->output();
    disk.reset(); // unmounted already

    dropTake ("quiet.wav", -23.0f);
    ASSERT_TRUE (waitFor ([&bench]
                          { return linesWith (bench->output(), {"The watch folder takes no files:", " is missing"}) > 0; },
                          15000))
        << bench->output();
    juce::Thread::sleep (4000);
    EXPECT_TRUE (input.getChildFile ("quiet.wav").existsAsFile()) << "taken while its output was gone: " << bench->output();
    EXPECT_TRUE (snapshot (output).empty()) << "written onto the disk below the mount point";

    disk = std::make_unique<ScopedMount> (ScopedMount::tmpfs (output, options));
    ASSERT_TRUE (disk->made (whyNot)) << whyNot;

    const auto exitCode = bench->wait (120000);
    const auto printed = bench->output();
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_TRUE (jobLineOf (printed, input.getChildFile ("quiet.wav")).isObject()) << printed;
    EXPECT_FALSE (input.getChildFile ("quiet.wav").exists()) << printed;
    EXPECT_FALSE (snapshot (output).empty()) << printed;
}

// The watch input is a disk of its own (a tmpfs). A take is processed; then, with nothing of
// the input in hand, the disk is unmounted while the watch waits: the unmount succeeds (no
// lock file or descriptor is kept between uses, and the folder's inotify watch goes with the
// disk), the next reading tells the folder missing once, and a take dropped onto the disk
// mounted again is processed.
TEST_P (WatchFoldersInAShare, AWatchInputDiskCanBeUnmountedBetweenUses)
{
    const auto options = "size=16m,mode=2775,uid=" + juce::String ((int)program) + ",gid=" + juce::String ((int)planter);
    auto disk = std::make_unique<ScopedMount> (ScopedMount::tmpfs (input, options));
    juce::String whyNot;

    if (!disk->made (whyNot))
        GTEST_SKIP() << whyNot;

    // Written on the disk under a hidden name and renamed, as a writer does.
    const auto dropOnDisk = [this] (const juce::String& name)
    {
        const auto part = input.getChildFile ("." + name + ".part");
        ASSERT_TRUE (writeWav (part, 0x3, 48000.0, 16, 48000, sine (48000.0, 997.0, -23.0f)));
        ASSERT_EQ (::chown (part.getFullPathName().toRawUTF8(), program, program), 0);
        ASSERT_EQ (::chmod (part.getFullPathName().toRawUTF8(), 0644), 0);
        ASSERT_TRUE (part.moveFileTo (input.getChildFile (name)));
    };

    auto bench = startWatch (60);
    ASSERT_TRUE (waitFor ([&]
                          { return test_support::watchesFolder (bench->processId(), input); },
                          20000))
        << bench->output();
    dropOnDisk ("first.wav");
    ASSERT_TRUE (waitFor ([&]
                          { return jobLineOf (bench->output(), input.getChildFile ("first.wav")).isObject(); },
                          30000))
        << bench->output();

    // Let go at the next reading (3 s) once the job ended. Not detached: it fails while
    // anything of the disk is open.
    ASSERT_TRUE (waitFor ([&]
                          { return ::umount2 (input.getFullPathName().toRawUTF8(), 0) == 0; },
                          15000))
        << "the disk stays busy: " << std::strerror (errno) << "\n"
        << bench->output();
    disk.reset(); // unmounted already

    const auto missingTold = [&bench]
    { return linesWith (bench->output(), {"sonorell-bench: Watch folder: The input folder ", " cannot be listed"}); };
    ASSERT_TRUE (waitFor ([&]
                          { return missingTold() > 0; },
                          15000))
        << bench->output();
    EXPECT_FALSE (input.getChildFile (".sonorell-watch.lock").exists()) << "a lock file left below the mount point";

    disk = std::make_unique<ScopedMount> (ScopedMount::tmpfs (input, options));
    ASSERT_TRUE (disk->made (whyNot)) << whyNot;
    dropOnDisk ("second.wav");
    ASSERT_TRUE (waitFor ([&]
                          { return jobLineOf (bench->output(), input.getChildFile ("second.wav")).isObject(); },
                          30000))
        << "not taken once the disk was back: " << bench->output();

    ASSERT_EQ (::kill (bench->processId(), SIGTERM), 0);
    const auto exitCode = bench->wait (60000);
    const auto printed = bench->output();
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_EQ (missingTold(), 1) << printed;
    EXPECT_FALSE (printed.contains ("The watch folder waits:")) << printed;
    EXPECT_TRUE (snapshot (input).empty()) << "left on the disk: " << printed;
}

// The watch input is a bind mount of another folder, removed and made again during the run (a
// share mounted again): the folder mounted again is taken up, and a take dropped there is
// processed.
TEST_P (WatchFoldersInAShare, ABindMountAtTheInputMadeAgainIsTakenUp)
{
    const auto source = temp.file ("source");
    ASSERT_TRUE (source.createDirectory());
    ASSERT_EQ (::chown (source.getFullPathName().toRawUTF8(), program, planter), 0);
    ASSERT_EQ (::chmod (source.getFullPathName().toRawUTF8(), 02775), 0);
    auto mount = std::make_unique<ScopedMount> (ScopedMount::bind (source, input));
    juce::String whyNot;

    if (!mount->made (whyNot))
        GTEST_SKIP() << whyNot;

    auto bench = startWatch (40);
    ASSERT_TRUE (waitFor ([&]
                          { return test_support::watchesFolder (bench->processId(), input); },
                          20000))
        << bench->output();

    mount->unmount();
    juce::Thread::sleep (4000); // a reading without it
    mount = std::make_unique<ScopedMount> (ScopedMount::bind (source, input));
    ASSERT_TRUE (mount->made (whyNot)) << whyNot;
    dropTake ("quiet.wav", -23.0f);

    const auto exitCode = bench->wait (120000);
    const auto printed = bench->output();
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_TRUE (jobLineOf (printed, input.getChildFile ("quiet.wav")).isObject()) << printed;
    EXPECT_FALSE (printed.contains ("is another folder now")) << printed;
}

// The program user's own link, and root's, kept in the share (an archive link to the user's
// private folder) and renamed by the planter onto the watch input before a start, or onto the
// watch output during a run: a rename needs no ownership, so neither is followed. Nothing
// private is read, published, replaced or deleted, and the refusal is told once.
TEST_P (WatchFoldersInAShare, TheUsersOwnLinkMovedOntoAWatchFolderIsNotFollowed)
{
    writePrivateTake (secret.getChildFile ("take.wav"), -10.0f);
    writePrivateTake (secret.getChildFile ("quiet_Compliant.wav"), -23.0f);
    const auto before = snapshot (secret);
    const auto archive = share.getChildFile ("Archive");

    for (const uid_t owner : {program, (uid_t)0})
    {
        SCOPED_TRACE (owner == 0 ? "root's link" : "the user's link");

        for (const bool duringRun : {false, true})
        {
            const auto& folder = duringRun ? output : input;
            const auto away = folder.getSiblingFile (folder.getFileName() + ".away");
            ASSERT_EQ (::symlink (secret.getFullPathName().toRawUTF8(), archive.getFullPathName().toRawUTF8()), 0);
            ASSERT_EQ (::lchown (archive.getFullPathName().toRawUTF8(), owner, owner), 0);

            const auto moveIntoPlace = [&]
            {
                asPlanter ({"mv", folder.getFullPathName().toStdString(), away.getFullPathName().toStdString()});
                asPlanter ({"mv", archive.getFullPathName().toStdString(), folder.getFullPathName().toStdString()});
            };

            if (!duringRun)
                moveIntoPlace();

            auto bench = startWatch (12);

            if (duringRun)
            {
                ASSERT_TRUE (waitFor ([&]
                                      { return test_support::watchesFolder (bench->processId(), input); },
                                      20000))
                    << bench->output();
                moveIntoPlace();
                dropTake ("quiet.wav", -23.0f);
            }

            const auto exitCode = bench->wait (90000);
            const auto printed = bench->output();
            EXPECT_EQ (exitCode, 0) << printed;
            EXPECT_EQ (linesWith (printed, {"sonorell-bench: Watch folder: ", folder.getFullPathName() + " is a link in " + share.getFullPathName() + ", which members of", "could have moved it there"}), 1) << printed;
            EXPECT_EQ (snapshot (secret), before) << printed;
            EXPECT_FALSE (printed.contains ("\"file\": \"" + folder.getFullPathName())) << printed;

            ASSERT_EQ (::unlink (folder.getFullPathName().toRawUTF8()), 0);
            ASSERT_TRUE (away.moveFileTo (folder));

            if (duringRun)
            {
                EXPECT_TRUE (input.getChildFile ("quiet.wav").existsAsFile()) << "taken while its output was a link: " << printed;
            }

            input.getChildFile ("quiet.wav").deleteFile();
        }
    }
}

// The program user's own private folder, kept in the share, renamed by the planter onto the
// input during a run: it is not taken up (it could be anyone's doing), its private takes are
// neither published nor deleted, and that is told once.
TEST_P (WatchFoldersInAShare, APrivateFolderRenamedOntoTheInputIsNotTakenUp)
{
    const auto hidden = share.getChildFile (".private");
    ASSERT_TRUE (hidden.createDirectory());
    ASSERT_EQ (::chown (hidden.getFullPathName().toRawUTF8(), program, program), 0);
    ASSERT_EQ (::chmod (hidden.getFullPathName().toRawUTF8(), 0700), 0);
    writePrivateTake (hidden.getChildFile ("private.wav"), -23.0f);
    const auto before = snapshot (hidden);

    auto bench = startWatch (14);
    ASSERT_TRUE (waitFor ([&]
                          { return test_support::watchesFolder (bench->processId(), input); },
                          20000))
        << bench->output();
    asPlanter ({"mv", input.getFullPathName().toStdString(), share.getChildFile ("IN.away").getFullPathName().toStdString()});
    asPlanter ({"mv", hidden.getFullPathName().toStdString(), input.getFullPathName().toStdString()});

    const auto exitCode = bench->wait (90000);
    const auto printed = bench->output();
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_EQ (linesWith (printed, {"sonorell-bench: Watch folder: The input folder " + input.getFullPathName() + " is another folder now, of ", "in a folder others may write"}), 1) << printed;
    EXPECT_EQ (snapshot (input), before) << printed;
    EXPECT_FALSE (printed.contains ("\"file\"")) << printed;
}
