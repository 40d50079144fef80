#include "core/watch/KeptInputs.h"

#include "core/profiles/StandardProfiles.h"
#include "core/support/WorkerFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kept_inputs_test
{
FileVersion versionOf (juce::int64 n)
{
    FileVersion v;
    v.device = (juce::uint64)n + 0xfd00000000ull; // beyond 32 bits, as a device number may be
    v.inode = (juce::uint64)n * 7;
    v.sizeBytes = n * 1000;
    v.modifiedNs = 1765700000000000000 + n;
    v.changedNs = 1765700000500000000 + n;
    return v;
}

/** A state folder of the test's own, and a process that starts afresh: what this process held
    in memory of the records is forgotten before and after. */
class KeptInputsRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto* previous = std::getenv ("XDG_STATE_HOME"))
            stateHomeBefore = previous;

        ::setenv ("XDG_STATE_HOME", stateHome.getFullPathName().toRawUTF8(), 1);
        KeptInputs::forgetForTests();
        ASSERT_TRUE (input.createDirectory());
    }

    void TearDown() override
    {
        KeptInputs::forgetForTests();

        if (stateHomeBefore.isNotEmpty())
            ::setenv ("XDG_STATE_HOME", stateHomeBefore.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_STATE_HOME");
    }

    juce::File record() const { return KeptInputs::recordFor (input); }

    /** Writes the record's bytes by hand, as the user's own private file. */
    void writeRecord (const juce::String& text) const
    {
        ASSERT_TRUE (record().getParentDirectory().createDirectory());
        ASSERT_TRUE (record().replaceWithText (text, false, false, "\n"));
        ASSERT_EQ (::chmod (record().getFullPathName().toRawUTF8(), 0600), 0);
    }

    static juce::String lineOf (const juce::File& file, const FileVersion& v)
    {
        const auto* bytes = file.getFullPathName().toRawUTF8();
        return juce::String ((juce::int64)v.device) + " " + juce::String ((juce::int64)v.inode) + " " + juce::String (v.sizeBytes) + " " + juce::String (v.modifiedNs) + " " + juce::String (v.changedNs) + " " + juce::String::toHexString (bytes, (int)std::strlen (bytes), 0) + "\n";
    }

    juce::String firstLine() const
    {
        const auto* bytes = input.getFullPathName().toRawUTF8();
        return "sonorell-kept-inputs 1 " + juce::String::toHexString (bytes, (int)std::strlen (bytes), 0) + "\n";
    }

    WorkerFixtures::TempFolder temp;
    juce::File stateHome{temp.file ("state")}, input{temp.file ("in")}, output{temp.file ("out")};
    juce::String stateHomeBefore;
};
} // namespace kept_inputs_test

using namespace kept_inputs_test;

// The record of kept inputs, written and read back, in the user's state folder and by a new
// start: any name fits on its line (a space, a line end, letters beyond ASCII), an input
// remembered again replaces its entry, and forgetting rewrites the record. Each write is
// whole: no staging file stays beside it, and no one else may write it.
TEST_F (KeptInputsRecord, HoldsAnyNameInTheStateFolderAndForgetsWhatItIsTold)
{
    const juce::File inputs[] = {input.getChildFile ("take one.wav"), input.getChildFile ("line\nend.wav"),
                                 input.getChildFile (juce::CharPointer_UTF8 ("t\xc3\xa5ke \xe2\x80\x94 \xe6\x97\xa5.flac"))};

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (KeptInputs::remember (inputs[i], versionOf (i)).wasOk());

    ASSERT_TRUE (KeptInputs::remember (inputs[1], versionOf (10)).wasOk()) << "replaces its entry";

    const auto expectEntries = [&] (std::vector<std::pair<int, juce::int64>> expected)
    {
        const auto entries = KeptInputs::read (input);
        ASSERT_EQ (entries.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (entries[i].path, inputs[expected[i].first].getFullPathName());
            EXPECT_TRUE (entries[i].version == versionOf (expected[i].second)) << entries[i].path;
        }
    };

    ASSERT_TRUE (record().isAChildOf (stateHome)) << record().getFullPathName();
    EXPECT_TRUE (record().existsAsFile());
    EXPECT_TRUE (input.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).isEmpty());
    struct stat status;
    ASSERT_EQ (::stat (record().getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 0077, 0u) << "no one else may read or write it";
    ASSERT_EQ (::stat (record().getParentDirectory().getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 0077, 0u) << "nor its folder";

    expectEntries ({{0, 0}, {2, 2}, {1, 10}});
    KeptInputs::forgetForTests();
    expectEntries ({{0, 0}, {2, 2}, {1, 10}});
    EXPECT_EQ (record().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no staging file stays";

    ASSERT_TRUE (KeptInputs::keepOnly (input, [&] (const KeptInputs::Entry& e)
                                       { return e.path != inputs[0].getFullPathName(); })
                     .wasOk());
    expectEntries ({{2, 2}, {1, 10}});

    ASSERT_TRUE (KeptInputs::keepOnly (input, [] (const KeptInputs::Entry&)
                                       { return false; })
                     .wasOk());
    EXPECT_TRUE (KeptInputs::read (input).empty());
    KeptInputs::forgetForTests();
    EXPECT_TRUE (KeptInputs::read (input).empty());
}

// Each input kept or forgotten appends its lines to the record, which is not written anew (the
// same file holds them, in the order they came) until its lines pass twice its entries; then
// it is written whole with the entries alone. A later start reads the same entries either way.
TEST_F (KeptInputsRecord, EachInputKeptOrForgottenAppendsItsLinesAndTheRecordIsCompactedNowAndThen)
{
    const auto inodeOfRecord = [this]
    {
        struct stat status;
        return ::stat (record().getFullPathName().toRawUTF8(), &status) == 0 ? status.st_ino : (ino_t)0;
    };

    const auto take = [this] (int i)
    { return input.getChildFile ("take" + juce::String (i) + ".wav"); };

    constexpr int numKept = 400;
    ASSERT_TRUE (KeptInputs::remember (take (0), versionOf (0)).wasOk());
    const auto written = inodeOfRecord();
    ASSERT_NE (written, (ino_t)0);

    for (int i = 1; i < numKept; ++i)
        ASSERT_TRUE (KeptInputs::remember (take (i), versionOf (i)).wasOk());

    ASSERT_TRUE (KeptInputs::remember (take (7), versionOf (1007)).wasOk()) << "replaces its entry";
    EXPECT_EQ (inodeOfRecord(), written) << "written anew, not appended to";

    juce::String expected = firstLine();

    for (int i = 0; i < numKept; ++i)
        expected << lineOf (take (i), versionOf (i));

    expected << lineOf (take (7), versionOf (1007));
    EXPECT_EQ (record().loadFileAsString(), expected);

    // Forgotten: a line each, appended.
    ASSERT_TRUE (KeptInputs::keepOnly (input, [] (const KeptInputs::Entry& e)
                                       { return !e.path.endsWith ("take3.wav"); })
                     .wasOk());
    EXPECT_EQ (inodeOfRecord(), written);
    EXPECT_TRUE (record().loadFileAsString().endsWith ("forget " + juce::String::toHexString (take (3).getFullPathName().toRawUTF8(), (int)take (3).getFullPathName().getNumBytesAsUTF8(), 0) + "\n"));

    const auto expectEntries = [this] (int numExpected)
    {
        const auto entries = KeptInputs::read (input);
        ASSERT_EQ ((int)entries.size(), numExpected);
        EXPECT_EQ (entries.back().path, input.getChildFile ("take7.wav").getFullPathName()) << "remembered again: last";
        EXPECT_TRUE (entries.back().version == versionOf (1007));
    };

    KeptInputs::forgetForTests();
    expectEntries (numKept - 1);

    // Most forgotten: the record is written anew with the entries left.
    ASSERT_TRUE (KeptInputs::keepOnly (input, [] (const KeptInputs::Entry& e)
                                       { return e.path.endsWith ("take7.wav") || e.path.endsWith ("0.wav"); })
                     .wasOk());
    EXPECT_NE (inodeOfRecord(), written) << "not compacted";
    EXPECT_FALSE (record().loadFileAsString().contains ("forget"));
    const auto left = (int)KeptInputs::read (input).size();
    EXPECT_EQ (juce::StringArray::fromLines (record().loadFileAsString().trim()).size(), left + 1);
    KeptInputs::forgetForTests();
    expectEntries (left);
    EXPECT_EQ (record().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no staging file stays";
}

// A take judged without an output is kept with the profile and mode of its verdict, read back
// so by a later start, and forgotten once the watch judges under another profile or mode;
// an input processed stays kept whatever the profile.
TEST_F (KeptInputsRecord, ATakeJudgedWithoutAnOutputIsForgottenUnderAnotherProfileOrMode)
{
    const auto ebu = StandardProfiles::createEbuR128v2011(), ebuToo = StandardProfiles::createEbuR128v2011(), atsc = StandardProfiles::createAtsc85();
    const auto judged = KeptInputs::judgementOf (ebu.get(), true);
    ASSERT_EQ (KeptInputs::judgementOf (ebuToo.get(), true), judged) << "equal for the same profile and mode";

    const auto silent = input.getChildFile ("silent.wav"), processed = input.getChildFile ("processed.wav");
    ASSERT_TRUE (KeptInputs::remember (silent, versionOf (1), judged).wasOk());
    ASSERT_TRUE (KeptInputs::remember (processed, versionOf (2)).wasOk());

    const auto keepAll = [] (const KeptInputs::Entry&)
    { return true; };
    const auto paths = [this]
    {
        juce::StringArray kept;

        for (const auto& e : KeptInputs::read (input))
            kept.add (juce::File (e.path).getFileName() + (e.judgedUnder.isNotEmpty() ? " judged" : ""));

        return kept.joinIntoString (", ");
    };

    KeptInputs::forgetForTests(); // a later start
    KeptInputs::judgeUnder (judged);
    ASSERT_TRUE (KeptInputs::keepOnly (input, keepAll).wasOk());
    EXPECT_EQ (paths(), "silent.wav judged, processed.wav");

    struct Case
    {
        const char* what;
        juce::String judgement;
    };

    for (const auto& c : {Case{"another mode", KeptInputs::judgementOf (ebu.get(), false)}, Case{"another profile", KeptInputs::judgementOf (atsc.get(), true)}})
    {
        SCOPED_TRACE (c.what);
        EXPECT_NE (c.judgement, judged);
        ASSERT_TRUE (KeptInputs::remember (silent, versionOf (1), judged).wasOk());
        KeptInputs::judgeUnder (c.judgement);
        ASSERT_TRUE (KeptInputs::keepOnly (input, keepAll).wasOk());
        EXPECT_EQ (paths(), "processed.wav");
        KeptInputs::judgeUnder (judged);
    }

    auto changed = StandardProfiles::createEbuR128v2011();
    for (auto* value : changed->getValues())
        if (value->getName() == ProcessingValueNames::integratedLoudness)
            value->getValue().setValue (-24.0f);

    EXPECT_NE (KeptInputs::judgementOf (changed.get(), true), judged) << "a value of the profile changed";
}

// Lines written by hand, or left by a write cut short: only whole lines of this folder's
// inputs count, and the next write leaves out the rest.
TEST_F (KeptInputsRecord, KeepsOnlyWholeLinesOfItsFolder)
{
    const auto kept = input.getChildFile ("kept.wav"), cut = input.getChildFile ("cut.wav");
    const auto elsewhere = temp.file ("other").getChildFile ("kept.wav");
    const auto cutLine = lineOf (cut, versionOf (2));
    writeRecord (firstLine() + lineOf (kept, versionOf (1)) + "not a line of the record\n" + "1 2 3\n" + lineOf (elsewhere, versionOf (3)) + cutLine.dropLastCharacters (1));

    auto entries = KeptInputs::read (input);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].path, kept.getFullPathName());
    EXPECT_TRUE (entries[0].version == versionOf (1));

    ASSERT_TRUE (KeptInputs::remember (input.getChildFile ("new.wav"), versionOf (4)).wasOk());
    EXPECT_EQ (record().loadFileAsString(), firstLine() + lineOf (kept, versionOf (1)) + lineOf (input.getChildFile ("new.wav"), versionOf (4)));

    // A record of another folder at this folder's name (two paths of one hash) holds nothing
    // for it.
    writeRecord ("sonorell-kept-inputs 1 2f6f74686572\n" + lineOf (kept, versionOf (1)));
    EXPECT_TRUE (KeptInputs::read (input).empty());
}

//==============================================================================
// Whatever is at the record's place (or at the place where an earlier release kept it, in the
// watch output): a record that is not the user's own private regular file is never read and
// never written through, nor does it block; it is told once with its path and cause, and the
// inputs kept are remembered for the run.
struct RecordCase
{
    const char* name;
    bool atOldPlace;                               // in the watch output, where an earlier release kept it
    std::function<bool (const juce::File&)> plant; // makes it at that path
    const char* cause;                             // words of the cause told
};

class KeptInputsRefusedRecord : public KeptInputsRecord,
                                public ::testing::WithParamInterface<RecordCase>
{
};

namespace kept_inputs_test
{
bool fifo (const juce::File& at)
{
    return ::mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool linkToZeros (const juce::File& at)
{
    return juce::File ("/dev/zero").createSymbolicLink (at, false);
}

/** A record of the form of either place: one entry for a file the test never makes. */
bool recordText (const juce::File& at)
{
    return at.replaceWithText ("1 2 3 4 5 2f782e776176\n", false, false, "\n");
}

bool ownedByAnotherUser (const juce::File& at)
{
    return ::geteuid() == 0 && recordText (at) && ::chmod (at.getFullPathName().toRawUTF8(), 0600) == 0 && ::chown (at.getFullPathName().toRawUTF8(), 61999, 61999) == 0;
}

bool groupWritable (const juce::File& at)
{
    return recordText (at) && ::chmod (at.getFullPathName().toRawUTF8(), 0620) == 0;
}

/** Mode bits of 0600, and an access ACL that lets user 61999 write (the kernel's xattr
    form: version 2, then tag, permissions and id of each entry). */
bool aclLetsAnotherWrite (const juce::File& at)
{
    if (!recordText (at) || ::chmod (at.getFullPathName().toRawUTF8(), 0600) != 0)
        return false;

    const std::uint16_t entries[][4] = {{0x01, 06, 0, 0}, {0x02, 06, 61999 & 0xffff, 0}, {0x04, 0, 0, 0}, {0x10, 06, 0, 0}, {0x20, 0, 0, 0}};
    juce::MemoryOutputStream acl;
    acl.writeInt (2);

    for (const auto& e : entries)
    {
        acl.writeShort ((short)e[0]);
        acl.writeShort ((short)e[1]);
        acl.writeInt (e[2] | (e[3] << 16));
    }

    return ::setxattr (at.getFullPathName().toRawUTF8(), "system.posix_acl_access", acl.getData(), acl.getDataSize(), 0) == 0;
}

bool tooLarge (const juce::File& at)
{
    return recordText (at) && ::chmod (at.getFullPathName().toRawUTF8(), 0600) == 0 && ::truncate (at.getFullPathName().toRawUTF8(), KeptInputs::maxRecordBytes + 1) == 0; // sparse: no disk space
}
} // namespace kept_inputs_test

TEST_P (KeptInputsRefusedRecord, IsNotReadNorWrittenNorBlocksAndIsToldOnce)
{
    const auto& param = GetParam();
    const auto place = param.atOldPlace ? output.getChildFile (KeptInputs::oldRecordName) : record();
    ASSERT_TRUE (place.getParentDirectory().createDirectory());

    if (!param.plant (place))
        GTEST_SKIP() << "cannot make " << param.name << " here (not root, or no ACLs on this file system)";

    struct stat before;
    ASSERT_EQ (::lstat (place.getFullPathName().toRawUTF8(), &before), 0);
    const auto kept = input.getChildFile ("kept.wav");

    // Run apart: a read that blocked would hang the test instead of failing it.
    auto done = std::async (std::launch::async, [&]
                            {
        KeptInputs::carryOverOldRecord (input, output);
        const auto first = KeptInputs::read (input);
        const auto remembered = KeptInputs::remember (kept, versionOf (5));
        return std::make_pair (first, KeptInputs::read (input)); });

    if (done.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
    {
        if (S_ISFIFO (before.st_mode)) // a writer that ends at once frees the blocked reader
            ::close (::open (place.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));

        FAIL() << "the record blocked its reader";
    }

    const auto [first, after] = done.get();
    EXPECT_TRUE (first.empty()) << "believed";
    ASSERT_EQ (after.size(), 1u) << "the input kept is remembered for the run";
    EXPECT_EQ (after[0].path, kept.getFullPathName());

    const auto told = KeptInputs::takeProblems();
    ASSERT_EQ (told.size(), 1) << told.joinIntoString ("\n");
    EXPECT_TRUE (told[0].contains (place.getFullPathName())) << told[0];
    EXPECT_TRUE (told[0].contains (param.cause)) << told[0];

    KeptInputs::read (input);
    KeptInputs::carryOverOldRecord (input, output);
    EXPECT_TRUE (KeptInputs::takeProblems().isEmpty()) << "told again";

    struct stat now;
    ASSERT_EQ (::lstat (place.getFullPathName().toRawUTF8(), &now), 0);
    EXPECT_TRUE (now.st_ino == before.st_ino && now.st_size == before.st_size && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec) << "written";
}

INSTANTIATE_TEST_SUITE_P (
    Places, KeptInputsRefusedRecord,
    ::testing::Values (RecordCase{"AFifo", false, fifo, "not a regular file"},
                       RecordCase{"ALinkToDevZero", false, linkToZeros, "symbolic link"},
                       RecordCase{"ARecordOfAnotherUser", false, ownedByAnotherUser, "belongs to user id 61999"},
                       RecordCase{"AGroupWritableRecord", false, groupWritable, "other users may write it"},
                       RecordCase{"ARecordAnAclLetsAnotherWrite", false, aclLetsAnotherWrite, "other users may write it"},
                       RecordCase{"ARecordTooLarge", false, tooLarge, "larger than 64 MiB"},
                       RecordCase{"AFifoAtTheOldPlace", true, fifo, "not a regular file"},
                       RecordCase{"ALinkToDevZeroAtTheOldPlace", true, linkToZeros, "symbolic link"},
                       RecordCase{"AnOldRecordOfAnotherUser", true, ownedByAnotherUser, "belongs to user id 61999"}),
    [] (const ::testing::TestParamInfo<RecordCase>& param)
    { return std::string (param.param.name); });

// The record an earlier release kept in the watch output: at the first start without a
// record of its own, its entries for this input folder are carried over (those of other
// folders are not); later starts do not read it again.
TEST_F (KeptInputsRecord, AnOldRecordInTheWatchOutputIsCarriedOverOnce)
{
    const auto kept = input.getChildFile ("kept.wav"), later = input.getChildFile ("later.wav");
    const auto old = output.getChildFile (KeptInputs::oldRecordName);
    ASSERT_TRUE (output.createDirectory());
    ASSERT_TRUE (old.replaceWithText (lineOf (kept, versionOf (1)) + lineOf (temp.file ("other").getChildFile ("x.wav"), versionOf (2)), false, false, "\n"));
    ASSERT_EQ (::chmod (old.getFullPathName().toRawUTF8(), 0644), 0);

    KeptInputs::carryOverOldRecord (input, output);
    auto entries = KeptInputs::read (input);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].path, kept.getFullPathName());
    EXPECT_TRUE (record().existsAsFile()) << "carried over into the state folder";
    EXPECT_TRUE (KeptInputs::takeProblems().isEmpty());

    // A later start: the old record, changed meanwhile, is not read again.
    ASSERT_TRUE (old.replaceWithText (lineOf (later, versionOf (3)), false, false, "\n"));
    KeptInputs::forgetForTests();
    KeptInputs::carryOverOldRecord (input, output);
    entries = KeptInputs::read (input);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].path, kept.getFullPathName());
}

// Without a state folder (no HOME, no XDG_STATE_HOME, as a service's account may run), the
// inputs kept are remembered for the run, and that is told once.
TEST_F (KeptInputsRecord, WithoutAStateFolderTheRecordIsKeptInMemoryAndToldOnce)
{
    const auto* home = std::getenv ("HOME");
    const juce::String homeBefore (home != nullptr ? home : "");
    ::unsetenv ("XDG_STATE_HOME");
    ::unsetenv ("HOME");
    const juce::ScopeGuard homeAgain{[&homeBefore]
                                     { if (homeBefore.isNotEmpty()) ::setenv ("HOME", homeBefore.toRawUTF8(), 1); }};

    KeptInputs::checkRecordFolder();
    const auto told = KeptInputs::takeProblems();
    ASSERT_EQ (told.size(), 1);
    EXPECT_TRUE (told[0].contains ("for this run only")) << told[0];

    const auto kept = input.getChildFile ("kept.wav");
    EXPECT_TRUE (KeptInputs::remember (kept, versionOf (1)).failed());
    ASSERT_EQ (KeptInputs::read (input).size(), 1u);
    KeptInputs::checkRecordFolder();
    EXPECT_TRUE (KeptInputs::takeProblems().isEmpty()) << "told again";
}

namespace kept_inputs_test
{
/** A state folder with one of the record folder's levels not the user's own: elsewhere is
    a folder of the user's own outside it, where a planted link leads. */
struct LevelCase
{
    const char* name;
    mode_t stateMode;
    bool (*plant) (const juce::File& state, const juce::File& elsewhere);
    const char* level; ///< the path below the state folder told (empty: the state folder)
    const char* cause;
};

bool linkAt (const juce::File& at, const juce::File& elsewhere)
{
    return at.getParentDirectory().createDirectory() && ::symlink (elsewhere.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
}

bool linkAtQuorix (const juce::File& state, const juce::File& elsewhere)
{
    return linkAt (state.getChildFile ("quorix"), elsewhere);
}

bool linkAtTheRecordFolder (const juce::File& state, const juce::File& elsewhere)
{
    return linkAt (state.getChildFile ("quorix/Sonorell/kept-inputs"), elsewhere);
}

bool groupWritableLevel (const juce::File& state, const juce::File&)
{
    const auto level = state.getChildFile ("quorix");
    return level.createDirectory() && ::chmod (level.getFullPathName().toRawUTF8(), 02770) == 0;
}

bool levelOfAnotherUser (const juce::File& state, const juce::File&)
{
    const auto level = state.getChildFile ("quorix/Sonorell");
    return ::geteuid() == 0 && level.createDirectory() && ::chown (level.getFullPathName().toRawUTF8(), 61999, 61999) == 0;
}

bool stateFolderOfAnotherUser (const juce::File& state, const juce::File&)
{
    return ::geteuid() == 0 && ::chown (state.getFullPathName().toRawUTF8(), 61999, 61999) == 0;
}

bool fileAtALevel (const juce::File& state, const juce::File&)
{
    return state.getChildFile ("quorix").replaceWithText ("x");
}

void PrintTo (const LevelCase& levelCase, std::ostream* os)
{
    *os << levelCase.name;
}

class KeptInputsRefusedFolder : public KeptInputsRecord,
                                public ::testing::WithParamInterface<LevelCase>
{
};
} // namespace kept_inputs_test

// A level of the record folder that is a link, another user's or that others may write (a
// service's state folder pointed at a shared folder, where another member planted a link) is
// never entered nor made or changed through: that is told once, naming it, and the inputs
// kept are remembered for the run only.
TEST_P (KeptInputsRefusedFolder, IsNotUsedAndTheRecordIsKeptInMemory)
{
    const auto& param = GetParam();
    const auto elsewhere = temp.file ("private");
    ASSERT_TRUE (stateHome.createDirectory() && elsewhere.createDirectory());
    ASSERT_EQ (::chmod (stateHome.getFullPathName().toRawUTF8(), param.stateMode), 0);
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0755), 0);

    if (!param.plant (stateHome, elsewhere))
        GTEST_SKIP() << "cannot make " << param.name << " here (not root)";

    const auto kept = input.getChildFile ("kept.wav");
    KeptInputs::checkRecordFolder();
    EXPECT_TRUE (KeptInputs::remember (kept, versionOf (1)).failed());
    EXPECT_TRUE (KeptInputs::remember (input.getChildFile ("other.wav"), versionOf (2)).failed());
    const auto entries = KeptInputs::read (input);
    ASSERT_EQ (entries.size(), 2u) << "the inputs kept are remembered for the run";
    EXPECT_EQ (entries[0].path, kept.getFullPathName());

    const auto told = KeptInputs::takeProblems();
    ASSERT_EQ (told.size(), 1) << told.joinIntoString ("\n");
    const auto level = juce::String (param.level).isEmpty() ? stateHome : stateHome.getChildFile (param.level);
    EXPECT_TRUE (told[0].contains ("the folder " + level.getFullPathName() + " is not used")) << told[0];
    EXPECT_TRUE (told[0].contains (param.cause)) << told[0];
    EXPECT_TRUE (told[0].contains ("for this run only")) << told[0];

    KeptInputs::checkRecordFolder();
    KeptInputs::read (input);
    EXPECT_TRUE (KeptInputs::takeProblems().isEmpty()) << "told again";

    EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).isEmpty()) << "followed";
    struct stat status;
    ASSERT_EQ (::stat (elsewhere.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 07777, 0755u) << "its mode set through the link";
    EXPECT_FALSE (record().exists());
}

INSTANTIATE_TEST_SUITE_P (
    Levels, KeptInputsRefusedFolder,
    ::testing::Values (LevelCase{"ALinkAtQuorixInAGroupWritableStateFolder", 02770, linkAtQuorix, "", "other users may write it"},
                       LevelCase{"ALinkAtQuorix", 0700, linkAtQuorix, "quorix", "symbolic link"},
                       LevelCase{"ALinkAtTheRecordFolder", 0700, linkAtTheRecordFolder, "quorix/Sonorell/kept-inputs", "symbolic link"},
                       LevelCase{"AGroupWritableLevel", 0700, groupWritableLevel, "quorix", "other users may write it"},
                       LevelCase{"ALevelOfAnotherUser", 0700, levelOfAnotherUser, "quorix/Sonorell", "belongs to user id 61999"},
                       LevelCase{"AStateFolderOfAnotherUser", 0700, stateFolderOfAnotherUser, "", "belongs to user id 61999"},
                       LevelCase{"AFileAtALevel", 0700, fileAtALevel, "quorix", "not a folder"}),
    [] (const ::testing::TestParamInfo<LevelCase>& param)
    { return std::string (param.param.name); });

// Each level made is the user's own and private, whatever the umask lets through.
TEST_F (KeptInputsRecord, EveryLevelMadeIsPrivateUnderAnyUmask)
{
    const auto umaskBefore = ::umask (0);
    const auto remembered = KeptInputs::remember (input.getChildFile ("kept.wav"), versionOf (1));
    ::umask (umaskBefore);
    ASSERT_TRUE (remembered.wasOk()) << remembered.getErrorMessage();

    for (const auto* level : {"quorix", "quorix/Sonorell", "quorix/Sonorell/kept-inputs"})
    {
        struct stat status;
        ASSERT_EQ (::lstat (stateHome.getChildFile (level).getFullPathName().toRawUTF8(), &status), 0) << level;
        EXPECT_TRUE (S_ISDIR (status.st_mode)) << level;
        EXPECT_EQ (status.st_mode & 07777, 0700u) << level;
        EXPECT_EQ (status.st_uid, ::geteuid()) << level;
    }
}
