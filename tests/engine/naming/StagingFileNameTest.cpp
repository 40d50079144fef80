// The names of staging files say which process made them, and a sweep at start removes
// exactly the files whose maker ended on this host: real processes (forked children that
// wait, then end), real folders.

#include "engine/naming/StagingFileName.h"
#include "engine/fs/StagingFileSweeper.h"

#include "engine/support/TemporaryHome.h"
#include "engine/support/WaitingChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace staging_file_name_test
{
using Maker = StagingFileName::Maker;
using Liveness = StagingFileName::Liveness;

using fixtures::WaitingChild;

Maker withHost (Maker maker, const std::string& host)
{
    maker.host = host;
    return maker;
}

Maker withStartTime (Maker maker, juce::uint64 startTime)
{
    maker.startTime = startTime;
    return maker;
}

Maker withPidNamespace (Maker maker, juce::uint64 pidNamespace)
{
    maker.pidNamespace = pidNamespace;
    return maker;
}

Maker withBootId (Maker maker, const std::string& bootId)
{
    maker.bootId = bootId;
    return maker;
}

// Another boot id than this machine's: its digits reversed, or changed where they read the same.
std::string anotherBootId()
{
    auto other = StagingFileName::thisProcess().bootId;
    std::reverse (other.begin(), other.end());

    if (other == StagingFileName::thisProcess().bootId)
        other[0] = other[0] == '0' ? '1' : '0';

    return other;
}

constexpr const char* bootA = "0123456789abcdef0123456789abcdef";

std::string bytesOf (const juce::String& name)
{
    return name.toStdString();
}

TEST (StagingFileName, TheNamesOfThisProcessSayItMadeThem)
{
    const auto& self = StagingFileName::thisProcess();
    ASSERT_TRUE (self.isKnown()) << "no /proc or host name here";
    EXPECT_EQ (self.processId, (juce::uint64)::getpid());

    // The boot id as the kernel tells it, without its dashes.
    std::string bootId;
    std::getline (std::ifstream ("/proc/sys/kernel/random/boot_id"), bootId);
    bootId.erase (std::remove (bootId.begin(), bootId.end(), '-'), bootId.end());
    EXPECT_EQ (self.bootId, bootId);
    EXPECT_EQ (self.bootId.size(), 32u);
    EXPECT_TRUE (StagingFileName::makePassFileName().contains ("-" + juce::String (self.bootId) + "-"));

    const auto longName = juce::String::repeatedString ("b", 300) + ".wav";
    const auto longJapanese = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\x9f\xb3"), 90) + ".wav"; // 3 bytes each

    // Output names that hold the name's own separators, or that look like a made name.
    for (const auto& target : {juce::String ("take_Compliant.wav"), juce::String ("a.b@c-1-2.wav"),
                               juce::String (".sonorell-1-2-3-4@h.sonoTemp"), longName, longJapanese})
    {
        SCOPED_TRACE (target.substring (0, 40));
        const auto name = StagingFileName::makeStagingCopyName (target);
        EXPECT_LE (name.getNumBytesAsUTF8(), (size_t)StagingFileName::maxNameBytes);
        EXPECT_TRUE (name.startsWith ("." + target.substring (0, 20)));
        EXPECT_TRUE (name.endsWith (".sonoTemp"));
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), (int)name.getNumBytesAsUTF8()));

        const auto parsed = StagingFileName::parse (bytesOf (name));
        ASSERT_TRUE (parsed.has_value()) << name;
        EXPECT_EQ (*parsed, self);
    }

    const auto first = StagingFileName::makePassFileName();
    const auto second = StagingFileName::makePassFileName();
    EXPECT_NE (first, second);
    EXPECT_TRUE (first.startsWith ("sonorell-"));
    ASSERT_TRUE (StagingFileName::parse (bytesOf (first)).has_value());
    EXPECT_EQ (*StagingFileName::parse (bytesOf (first)), self);

    // Every byte of a host name other than the plain ones is escaped, so it can never hold
    // the name's separators; the escaped name comes back as it was written.
    EXPECT_EQ (StagingFileName::escapeHost ("studio-pc.local"), "studio-pc.local");
    EXPECT_EQ (StagingFileName::escapeHost ("a b@c/\xc3\xa9%"), "a%20b%40c%2F%C3%A9%25");
    const auto odd = withHost (self, StagingFileName::escapeHost ("a b@c/\xc3\xa9%"));
    EXPECT_EQ (StagingFileName::parse (bytesOf (StagingFileName::stagingCopyName ("x.wav", odd, 3))), odd);
}

TEST (StagingFileName, OnlyNamesOfExactlyTheTwoFormsHaveAMaker)
{
    struct Case
    {
        const char* name;
        bool parses;
    };

    const Case cases[] = {
        {"sonorell-4242-1234567-4026531836-1@studio-pc.sonoTemp", true},
        {".take_Compliant.wav.sonorell-4242-1234567-4026531836-17@box.example.com.sonoTemp", true},
        {"..sonorell-4242-1234567-0-1@h%20x.sonoTemp", true}, // a stem shortened to nothing
        // With the boot id (32 lower-case hex digits) before the number.
        {"sonorell-4242-1234567-4026531836-0123456789abcdef0123456789abcdef-1@studio-pc.sonoTemp", true},
        {".take.wav.sonorell-4242-1234567-4026531836-0123456789abcdef0123456789abcdef-9@h.sonoTemp", true},
        {"sonorell-4242-1234567-4026531836-0123456789ABCDEF0123456789abcdef-1@h.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-0123456789abcdef0123456789abcde-1@h.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-0123456789abcdef0123456789abcdef0-1@h.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-0123456789abcdef0123456789abcdef@h.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-0123456789abcdef0123456789abcdef-1-2@h.sonoTemp", false},
        {"sonorell-4242-1234567-0123456789abcdef0123456789abcdef-4026531836-1@h.sonoTemp", false},
        // Earlier names: JUCE's temporary files and the hidden copies before makers.
        {"temp_1a2b3c4d.sonoTemp", false},
        {".take_Compliant.wav.18c2f3a4b5d-3.sonoTemp", false},
        // Another ending, another program's prefix, stems that are not ".<name>."
        {"sonorell-4242-1234567-4026531836-1@studio-pc.sonoTemp.wav", false},
        {"sonorell-4242-1234567-4026531836-1@studio-pc.sonotemp", false},
        {"xsonorell-4242-1234567-4026531836-1@h.sonoTemp", false},
        {".takesonorell-4242-1234567-4026531836-1@h.sonoTemp", false},
        {"take.sonorell-4242-1234567-4026531836-1@h.sonoTemp", false},
        // Fields: missing, extra, empty, not decimal, leading zero, zero, too large.
        {"sonorell-4242-1234567-1@h.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-1-2@h.sonoTemp", false},
        {"sonorell-4242--4026531836-1@h.sonoTemp", false},
        {"sonorell-4242-12x4567-4026531836-1@h.sonoTemp", false},
        {"sonorell-+4242-1234567-4026531836-1@h.sonoTemp", false},
        {"sonorell-04242-1234567-4026531836-1@h.sonoTemp", false},
        {"sonorell-0-1234567-4026531836-1@h.sonoTemp", false},
        {"sonorell-4242-0-4026531836-1@h.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-0@h.sonoTemp", false},
        {"sonorell-4242-123456789012345678901-4026531836-1@h.sonoTemp", false},
        // Hosts: missing, bytes that are never written plainly, broken escapes.
        {"sonorell-4242-1234567-4026531836-1@.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-1.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-1@studio pc.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-1@caf\xe9.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-1@h%2.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-1@h%2f.sonoTemp", false},
        {"sonorell-4242-1234567-4026531836-1@a@b.sonoTemp", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (StagingFileName::parse (c.name).has_value(), c.parses) << c.name;

    const auto maker = StagingFileName::parse (".take.wav.sonorell-4242-1234567-4026531836-17@box.example.com.sonoTemp");
    ASSERT_TRUE (maker.has_value());
    EXPECT_EQ (maker->processId, 4242u);
    EXPECT_EQ (maker->startTime, 1234567u);
    EXPECT_EQ (maker->pidNamespace, 4026531836u);
    EXPECT_EQ (maker->host, "box.example.com");
    EXPECT_EQ (maker->bootId, ""); // an earlier name does not say its boot

    const auto withBoot = StagingFileName::parse (std::string ("sonorell-4242-1234567-4026531836-") + bootA + "-17@box.sonoTemp");
    ASSERT_TRUE (withBoot.has_value());
    EXPECT_EQ (withBoot->bootId, bootA);
    EXPECT_EQ (withBoot->pidNamespace, 4026531836u);
    EXPECT_EQ (StagingFileName::parse (bytesOf (StagingFileName::passFileName (*withBoot, 17))), withBoot);
}

TEST (StagingFileName, AMakerRunsUntilItsProcessEndsOnThisHost)
{
    const auto& self = StagingFileName::thisProcess();
    ASSERT_TRUE (self.isKnown());

    WaitingChild live;
    const auto liveMaker = live.maker();
    ASSERT_NE (liveMaker.startTime, 0u);

    WaitingChild ended;
    const auto endedMaker = ended.maker();
    ASSERT_NE (endedMaker.startTime, 0u);
    ended.end();

    struct Case
    {
        const char* what;
        Maker maker;
        Liveness expected;
    };

    const Case cases[] = {
        {"this process", self, Liveness::running},
        {"a process that runs", liveMaker, Liveness::running},
        {"a process that ended", endedMaker, Liveness::ended},
        {"its pid, now another process's", withStartTime (liveMaker, liveMaker.startTime + 1), Liveness::ended},
        {"this pid, started at another time", withStartTime (self, self.startTime - 1), Liveness::ended},
        {"an ended process of another host", withHost (endedMaker, "elsewhere"), Liveness::unknown},
        {"an ended process of another pid namespace", withPidNamespace (endedMaker, self.pidNamespace + 1), Liveness::unknown},
        {"a maker whose start was not known", withStartTime (endedMaker, 0), Liveness::unknown},
    };

    for (const auto& c : cases)
        EXPECT_EQ (StagingFileName::check (c.maker), c.expected) << c.what;
}

// A maker of this host name and another boot (another machine of the same name, whose first
// process-id namespace has our inode too, or an earlier boot), or of a name that does not
// say its boot: its process ids mean nothing here, only a file left alone since before this
// machine started is dead.
TEST (StagingFileName, AMakerOfAnotherBootHasEndedOnlyForAFileLastChangedBeforeThisBoot)
{
    const auto& self = StagingFileName::thisProcess();
    ASSERT_TRUE (self.isKnown());
    ASSERT_FALSE (self.bootId.empty()) << "no boot id here";
    const auto bootTime = StagingFileName::bootTime();
    ASSERT_TRUE (bootTime.has_value()) << "no boot time here";
    EXPECT_LT (*bootTime, juce::Time::currentTimeMillis() / 1000);

    WaitingChild live;
    const auto liveMaker = live.maker();
    WaitingChild ended;
    const auto endedMaker = ended.maker();
    ended.end();

    const auto before = *bootTime - 3600;
    const auto now = juce::Time::currentTimeMillis() / 1000;

    struct Case
    {
        const char* what;
        Maker maker;
        std::optional<juce::int64> lastChanged;
        Liveness expected;
    };

    const Case cases[] = {
        {"this boot, ended, an old file", endedMaker, before, Liveness::ended},
        {"this boot, running, a file of now", liveMaker, now, Liveness::running},
        {"another boot, its pid running here, a file of now", withBootId (liveMaker, anotherBootId()), now, Liveness::unknown},
        {"another boot, its pid gone here, a file of now", withBootId (endedMaker, anotherBootId()), now, Liveness::unknown},
        {"another boot, a file of the second the machine started", withBootId (endedMaker, anotherBootId()), *bootTime, Liveness::unknown},
        {"another boot, a file changed before this machine started", withBootId (liveMaker, anotherBootId()), before, Liveness::ended},
        {"another boot, no time known", withBootId (endedMaker, anotherBootId()), std::nullopt, Liveness::unknown},
        {"another boot of another host", withHost (withBootId (endedMaker, anotherBootId()), "elsewhere"), before, Liveness::unknown},
        {"an earlier name, a file of now", withBootId (endedMaker, ""), now, Liveness::unknown},
        {"an earlier name, a file changed before this machine started", withBootId (liveMaker, ""), before, Liveness::ended},
    };

    for (const auto& c : cases)
        EXPECT_EQ (StagingFileName::check (c.maker, c.lastChanged), c.expected) << c.what;
}

//==============================================================================
class StagingFileSweep : public ::testing::Test
{
protected:
    StagingFileSweep()
    {
        folder.createDirectory();
        other.createDirectory();
    }

    static juce::File write (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("staged audio");
        return file;
    }

    TemporaryHome home;
    juce::File folder = home.scratch().getChildFile ("out");
    juce::File other = home.scratch().getChildFile ("temp");
};

TEST_F (StagingFileSweep, SweepsOnItsOwnThreadOnlyTheFilesOfEndedMakers)
{
    const auto& self = StagingFileName::thisProcess();
    ASSERT_TRUE (self.isKnown());

    WaitingChild live;
    const auto liveMaker = live.maker();
    WaitingChild ended;
    const auto endedMaker = ended.maker();
    ended.end();

    const auto copyOf = [] (const Maker& maker, juce::uint64 n)
    {
        return StagingFileName::stagingCopyName ("take_Compliant.wav", maker, n);
    };

    // Removed: files of the ended child, and of a process that had the live child's pid before.
    juce::Array<juce::File> removed{
        write (folder.getChildFile (copyOf (endedMaker, 1))),
        write (folder.getChildFile (copyOf (withStartTime (liveMaker, liveMaker.startTime - 1), 2))),
        write (other.getChildFile (StagingFileName::passFileName (endedMaker, 3))),
    };

    // Kept: live makers, another host, earlier names, what is not a regular file of ours,
    // names that are not UTF-8, subfolders.
    const auto endedOfAnotherHost = withHost (endedMaker, "elsewhere");
    const auto target = write (folder.getChildFile ("target.wav"));
    juce::Array<juce::File> kept{
        write (folder.getChildFile (copyOf (self, 4))),
        write (folder.getChildFile (copyOf (liveMaker, 5))),
        write (folder.getChildFile (copyOf (endedOfAnotherHost, 6))),
        write (other.getChildFile (StagingFileName::passFileName (liveMaker, 7))),
        write (other.getChildFile ("temp_1a2b3c4d.sonoTemp")),
        write (folder.getChildFile (".take_Compliant.wav.18c2f3a4b5d-3.sonoTemp")),
        write (folder.getChildFile ("nested").getChildFile (StagingFileName::passFileName (endedMaker, 8))),
        target,
    };

    const auto link = folder.getChildFile (copyOf (endedMaker, 9));
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    kept.add (link);

    const auto namedFolder = folder.getChildFile (StagingFileName::passFileName (endedMaker, 10));
    ASSERT_TRUE (namedFolder.createDirectory());
    kept.add (namedFolder);

    // Names that are not UTF-8 (as an old system writes them), made and checked by their
    // bytes: one of an ended maker's staging copies, and one of no form of ours.
    const auto folderPath = folder.getFullPathName().toStdString() + "/";
    const auto endedLatin1 = folderPath + ".caf\xe9.wav." + bytesOf (StagingFileName::passFileName (endedMaker, 12));
    const auto otherLatin1 = folderPath + "caf\xe9.sonoTemp";

    for (const auto& path : {endedLatin1, otherLatin1})
    {
        auto* file = std::fopen (path.c_str(), "w");
        ASSERT_NE (file, nullptr);
        std::fclose (file);
    }

    // Files named as by another machine of this name (or an earlier boot), and by an earlier
    // version that did not write the boot: removed when last changed before this machine
    // started, kept when changed since (a live writer elsewhere keeps changing its file).
    const auto otherBoot = withBootId (liveMaker, anotherBootId());
    const auto earlierName = withBootId (liveMaker, "");
    const auto changedAt = [] (const juce::File& file, juce::int64 seconds)
    {
        const struct timespec times[2] = {{(time_t)seconds, 0}, {(time_t)seconds, 0}};
        EXPECT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
        return file;
    };
    const auto beforeBoot = StagingFileName::bootTime().value_or (0) - 86400;
    ASSERT_GT (beforeBoot, 0);

    removed.add (changedAt (write (folder.getChildFile (copyOf (otherBoot, 13))), beforeBoot));
    removed.add (changedAt (write (other.getChildFile (StagingFileName::passFileName (earlierName, 14))), beforeBoot));
    kept.add (write (folder.getChildFile (copyOf (otherBoot, 15))));
    kept.add (write (other.getChildFile (StagingFileName::passFileName (earlierName, 16))));
    kept.add (write (folder.getChildFile (copyOf (withBootId (endedMaker, anotherBootId()), 17))));

    // Another user's file, even one the folder would let us remove (possible as root only).
    const auto foreign = write (folder.getChildFile (copyOf (endedMaker, 11)));
    const bool canGiveAway = ::geteuid() == 0 && ::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
    (canGiveAway ? kept : removed).add (foreign);

    StagingFileSweeper sweeper;
    sweeper.sweep ({folder, juce::File(), other, home.scratch().getChildFile ("missing")});
    ASSERT_TRUE (sweeper.waitUntilIdle (60000));

    for (const auto& file : removed)
        EXPECT_FALSE (file.exists()) << file.getFileName();

    for (const auto& file : kept)
        EXPECT_TRUE (file.exists()) << file.getFileName();

    struct stat info;
    EXPECT_NE (::lstat (endedLatin1.c_str(), &info), 0);
    EXPECT_EQ (::lstat (otherLatin1.c_str(), &info), 0);

    // A second start finds nothing more to remove.
    EXPECT_EQ (StagingFileSweeper::sweepFolder (folder).numRemoved, 0);
}
} // namespace staging_file_name_test
