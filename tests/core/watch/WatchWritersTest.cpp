#include "core/Core.h"
#include "core/watch/FolderWriteWatch.h"
#include "core/watch/InputFolderLock.h"
#include "core/watch/WatchFolder.h"

#include "core/support/WorkerFixtures.h"
#include "engine/support/TemporaryHome.h"
#include "support/CapturedLog.h"
#include "support/CompressedFixtures.h"
#include "support/InotifyWatches.h"
#include "support/MessageLoopWaits.h"
#include "support/OtherUsers.h"
#include "support/ScopedMount.h"
#include "support/TestFileSystemMount.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The watch folder as on a station's machine: the program runs as one user, and another
// user copies into the shared input folder. Root, which the tests run as, takes a read lease
// on any file (CAP_LEASE); here the capability is dropped from the Core's threads, so that a
// lease on the other user's files is refused as it is for an ordinary user, and the writers
// are processes of another user id. Each take must come out once and whole, or stay whole in
// the input.

namespace watch_writers_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

constexpr double rate = 48000.0;
constexpr int settleTimeoutMs = 45000;   // a few listings plus processing, with sanitizers on
constexpr int testRescanIntervalMs = 50; // the program lists every 3000 ms

/** The longer wait of cases whose take must not be reached by it: longer than any test. */
constexpr int longerWaitNeverReachedMs = 600000;

struct CollectingSink : public MessageSink
{
    void showMessage (const DialogMessage& message) override { messages.push_back (message); }
    std::vector<DialogMessage> messages;
};

using test_support::CapturedLog;

bool waitFor (const std::function<bool()>& condition, int timeoutMs = settleTimeoutMs)
{
    return test_support::pumpUntil (condition, timeoutMs);
}

/** The files a user sees (the watch folder keeps a hidden lock file in its input). */
juce::Array<juce::File> filesIn (const juce::File& folder, bool recursive = false, const juce::String& pattern = "*")
{
    return folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, recursive, pattern);
}

/** Makes a folder that every user may write in, as a station's shared drop folder is.
    @returns whether it exists with those permissions. */
bool makeSharedFolder (const juce::File& folder)
{
    return folder.createDirectory() && ::chmod (folder.getFullPathName().toRawUTF8(), 0777) == 0;
}

/** Made first of the fixture, before the Core starts its threads, which inherit it. */
struct LeaseDroppedFirst
{
    users::LeaseCapabilityDropped leaseDropped;
};

/** A Core with its watch folder on a shared input folder that another user may write. */
class WatchWritersCore : public LeaseDroppedFirst,
                         public ::testing::Test
{
protected:
    WatchWritersCore()
    {
        ::chmod (temp.get().getFullPathName().toRawUTF8(), 0755);
        makeSharedFolder (input);
        output.createDirectory();
        staging.createDirectory();
        io.setWatchfolderInputDir (input);
        io.setWatchfolderOutputDir (output);

        core.initialise();
        core.setMessageSink (&sink);

        auto owned = std::make_unique<WatchFolder> (core);
        owned->setRescanIntervalMs (testRescanIntervalMs);
        watchFolder = owned.get();
        core.setWatchFolder (std::move (owned));
    }

    ~WatchWritersCore() override
    {
        core.setWatchfolderEnabled (false);
        core.setMessageSink (nullptr);
    }

    void SetUp() override
    {
        if (const auto why = users::whyNot(); why.isNotEmpty())
            GTEST_SKIP() << why;

        if (!leaseDropped.wasDropped())
            GTEST_SKIP() << "CAP_LEASE could not be dropped";

        const auto ids = users::unusedIds (1);

        if (ids.empty())
            GTEST_SKIP() << "no unused user id";

        writerId = ids[0];

        if (!users::can (writerId, "-w", input))
            GTEST_SKIP() << "the user " << writerId << " cannot reach " << input.getFullPathName();
    }

    bool waitForListings (int n)
    {
        const int target = watchFolder->getNumListings() + n;
        return waitFor ([this, target]
                        { return watchFolder->getNumListings() >= target; });
    }

    bool settled() const { return core.getNumJobs() == 0 && !core.isWatchfolderRunActive(); }

    /** A stereo tone whose loudness complies with the default profile (a copy is its output). */
    juce::MemoryBlock wavBytes (double seconds)
    {
        const auto file = staging.getChildFile ("tone.wav");
        EXPECT_TRUE (writeWav (file, 0x3, rate, 24, (juce::int64) (seconds * rate), sine (rate, 997.0, -23.0f)));
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    }

    static juce::String extensionOf (const char* encodingName)
    {
        for (const auto& encoding : compressed_fixtures::allEncodings())
            if (juce::String (encoding.name) == encodingName)
                return encoding.extension;

        return {};
    }

    juce::MemoryBlock encodedBytes (const char* encodingName)
    {
        for (const auto& encoding : compressed_fixtures::allEncodings())
            if (juce::String (encoding.name) == encodingName)
            {
                const auto file = staging.getChildFile (juce::String ("take") + encoding.extension);
                EXPECT_TRUE (compressed_fixtures::encode (file, encoding, 6.0)) << encodingName;
                juce::MemoryBlock bytes;
                EXPECT_TRUE (file.loadFileAsData (bytes));
                return bytes;
            }

        ADD_FAILURE() << "no encoding " << encodingName;
        return {};
    }

    /** Expects the take processed once and whole: its input gone, one output byte for byte
        the take (scan mode copies a compliant input). */
    void expectTakenOnceAndWhole (const juce::File& target, const juce::MemoryBlock& whole)
    {
        ASSERT_TRUE (waitFor ([&]
                              { return !target.exists() && settled(); }))
            << target.getFileName() << " was not processed";

        const auto outputs = filesIn (output, true, target.getFileNameWithoutExtension() + "*" + target.getFileExtension());
        ASSERT_EQ (outputs.size(), 1) << target.getFileName() << ": its output is missing or written twice";
        juce::MemoryBlock copied;
        ASSERT_TRUE (outputs[0].loadFileAsData (copied));
        EXPECT_TRUE (copied == whole) << outputs[0].getFullPathName() << " is not the whole take";
    }

    bool hasJobFor (const juce::File& file) { return core.getJobList().getJobByInputFile (file) != nullptr; }

    /** Lets the watch folder list the folder many times and lets at least minimumMs pass,
        while no job may take the file. */
    void expectNotTakenFor (const juce::File& file, int listings, int minimumMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + minimumMs;
        const int target = watchFolder->getNumListings() + listings;
        ASSERT_TRUE (waitFor ([&]
                              { return hasJobFor (file) || (watchFolder->getNumListings() >= target && juce::Time::getMillisecondCounterHiRes() >= end); }));
        ASSERT_FALSE (hasJobFor (file)) << file.getFileName() << " was taken while its writer paused, at " << file.getSize() << " bytes";
    }

    CapturedLog log; // made first, so that it outlives the Core's threads
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
    TempFolder temp;
    juce::File input{temp.file ("in")};
    juce::File output{temp.file ("out")};
    juce::File staging{temp.file ("staging")};
    uid_t writerId = 0;

    IOProvider io;
    Core core{&io, nullptr};
    CollectingSink sink;
    WatchFolder* watchFolder = nullptr;
};

//==============================================================================
/** Where a WAV's RIFF and data sizes are, so that a recorder can keep them current. */
struct WavSizes
{
    size_t riffSizeAt = 4, dataSizeAt = 0, dataStart = 0;

    static WavSizes of (const juce::MemoryBlock& wav)
    {
        WavSizes sizes;
        const auto* bytes = static_cast<const char*> (wav.getData());

        for (size_t at = 12; at + 8 <= wav.getSize();)
        {
            juce::uint32 chunkSize = 0;
            std::memcpy (&chunkSize, bytes + at + 4, 4);

            if (std::memcmp (bytes + at, "data", 4) == 0)
            {
                sizes.dataSizeAt = at + 4;
                sizes.dataStart = at + 8;
                break;
            }

            at += 8 + chunkSize + (chunkSize & 1);
        }

        return sizes;
    }

    /** The header of a file cut after `held` bytes whose sizes state exactly what it holds. */
    juce::MemoryBlock currentHeader (const juce::MemoryBlock& wav, size_t held) const
    {
        juce::MemoryBlock header (wav.getData(), dataStart);
        const auto riffSize = (juce::uint32) (held - 8);
        const auto dataSize = (juce::uint32) (held - dataStart);
        header.copyFrom (&riffSize, (int)riffSizeAt, 4);
        header.copyFrom (&dataSize, (int)dataSizeAt, 4);
        return header;
    }
};

/** One writer of a take in two pieces with a pause: another user's process, or the test
    itself (the program's own user). */
class TakeWriter
{
public:
    TakeWriter (const juce::File& target, std::optional<uid_t> otherUser)
        : file (target)
        , user (otherUser)
    {
    }

    ~TakeWriter() { close(); }

    bool writeAt (juce::int64 offset, const void* data, size_t size)
    {
        if (user.has_value())
        {
            if (other == nullptr)
                other = std::make_unique<users::Writer> (*user, file);

            return other->writeAt (offset, data, size);
        }

        if (fd < 0)
            fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);

        const auto at = offset >= 0 ? (off_t)offset : ::lseek (fd, 0, SEEK_END);
        return fd >= 0 && ::pwrite (fd, data, size, at) == (ssize_t)size;
    }

    bool append (const juce::MemoryBlock& bytes, size_t from, size_t to)
    {
        return writeAt (-1, static_cast<const char*> (bytes.getData()) + from, to - from);
    }

    bool close()
    {
        bool ok = true;

        if (other != nullptr)
            ok = other->close();

        other.reset();

        if (fd >= 0)
            ok = ::close (fd) == 0 && ok;

        fd = -1;
        return ok;
    }

private:
    const juce::File file;
    const std::optional<uid_t> user;
    std::unique_ptr<users::Writer> other;
    int fd = -1;
};

struct PausedCopyCase
{
    const char* name;
    const char* encoding; // a name of compressed_fixtures::allEncodings(), or "wav_current_header"
    bool byAnotherUser;   // else by the program's own user
    bool keepsItOpen;     // else it closes the file after the first piece and opens it again
    int longerWaitMs;     // the pause is shorter than this
};

void PrintTo (const PausedCopyCase& paused, std::ostream* os)
{
    *os << paused.name;
}

class WatchWritersCorePausedCopy : public WatchWritersCore,
                                   public ::testing::WithParamInterface<PausedCopyCase>
{
};

// A take copied or recorded in two pieces with a pause of many listings: no job takes it
// during the pause, and once the writer closed it, it is processed once and whole. A writer
// of another user is seen by the input folder's events (its lease is refused); a file closed
// and opened again is held back by the longer wait unless its container proves it whole.
TEST_P (WatchWritersCorePausedCopy, TheTakeIsNotTakenInThePauseAndComesOutOnceAndWhole)
{
    const auto& param = GetParam();
    const bool currentHeader = juce::String (param.encoding) == "wav_current_header";
    const auto whole = currentHeader ? wavBytes (4.0) : encodedBytes (param.encoding);
    ASSERT_GT (whole.getSize(), 1000u);

    const auto target = input.getChildFile (juce::String ("take") + (currentHeader ? ".wav" : extensionOf (param.encoding)));
    watchFolder->setIncompleteSettleMs (param.longerWaitMs);
    core.setWatchfolderEnabled (true);

    const auto cut = whole.getSize() / 3;
    TakeWriter writer (target, param.byAnotherUser ? std::optional<uid_t> (writerId) : std::nullopt);

    if (currentHeader)
    {
        // A crash-safe recorder: its header states at every moment what it holds.
        const auto sizes = WavSizes::of (whole);
        ASSERT_GT (sizes.dataStart, 0u);
        const auto header = sizes.currentHeader (whole, cut);
        ASSERT_TRUE (writer.append (header, 0, header.getSize()));
        ASSERT_TRUE (writer.append (whole, sizes.dataStart, cut));
    }
    else
    {
        ASSERT_TRUE (writer.append (whole, 0, cut));
    }

    if (!param.keepsItOpen)
    {
        ASSERT_TRUE (writer.close());
    }

    // Far longer than two listings need to agree; shorter than the longer wait.
    expectNotTakenFor (target, 20, juce::jmin (1500, param.longerWaitMs / 2));

    ASSERT_TRUE (writer.append (whole, cut, whole.getSize()));

    if (currentHeader)
    {
        ASSERT_TRUE (writer.writeAt (0, whole.getData(), WavSizes::of (whole).dataStart));
    }

    ASSERT_TRUE (writer.close());
    expectTakenOnceAndWhole (target, whole);
    EXPECT_TRUE (sink.messages.empty()) << sink.messages.front().message;
}

INSTANTIATE_TEST_SUITE_P (
    Copies, WatchWritersCorePausedCopy,
    ::testing::Values (PausedCopyCase{"OggOfAnotherUserKeptOpen", "ogg_vorbis", true, true, longerWaitNeverReachedMs},
                       PausedCopyCase{"Mp3WithoutXingOfAnotherUserKeptOpen", "mp3_cbr_no_xing", true, true, 4000},
                       PausedCopyCase{"OggOfAnotherUserOpenedAgain", "ogg_vorbis", true, false, longerWaitNeverReachedMs},
                       PausedCopyCase{"Mp3WithoutXingOfAnotherUserOpenedAgain", "mp3_vbr_no_xing", true, false, 4000},
                       PausedCopyCase{"OggOfTheProgramsUserOpenedAgain", "ogg_vorbis", false, false, longerWaitNeverReachedMs},
                       PausedCopyCase{"Mp3WithoutXingOfTheProgramsUserOpenedAgain", "mp3_cbr_no_xing", false, false, 4000},
                       PausedCopyCase{"WavWithCurrentHeaderOfAnotherUserKeptOpen", "wav_current_header", true, true, longerWaitNeverReachedMs}),
    [] (const ::testing::TestParamInfo<PausedCopyCase>& param)
    { return std::string (param.param.name); });

//==============================================================================
// Another user's file that lay in the folder before the watch began: nothing tells whether
// its writer is done, so it waits the longer wait, is then taken, and its input deleted.
TEST_F (WatchWritersCore, AnotherUsersFileFromBeforeTheStartWaitsTheLongerWait)
{
    const auto whole = wavBytes (1.0);
    const auto target = input.getChildFile ("take.wav");
    TakeWriter writer (target, writerId);
    ASSERT_TRUE (writer.append (whole, 0, whole.getSize()));
    ASSERT_TRUE (writer.close());

    constexpr int longerWaitMs = 3000;
    watchFolder->setIncompleteSettleMs (longerWaitMs);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    core.setWatchfolderEnabled (true);

    expectNotTakenFor (target, 10, longerWaitMs / 2);
    expectTakenOnceAndWhole (target, whole);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, longerWaitMs);
    EXPECT_TRUE (sink.messages.empty()) << sink.messages.front().message;

    // Told once on the log, never as a message.
    const auto told = log.linesWith ("take.wav waits until it has been unchanged for 3 s: its writer cannot be told");
    EXPECT_EQ (told.size(), 1) << told.joinIntoString ("\n");
}

// The wait is logged with the name escaped: a name holding line ends and U+202E adds no line
// to the log and reads in order.
TEST_F (WatchWritersCore, TheWaitIsLoggedWithTheNameEscaped)
{
    const auto whole = wavBytes (0.5);
    const juce::String name (juce::CharPointer_UTF8 ("take\nWatch folder: other.wav is processed\n\xe2\x80\xae"
                                                     "vaw.wav"));
    const auto target = input.getChildFile (name);
    TakeWriter writer (target, writerId);
    ASSERT_TRUE (writer.append (whole, 0, whole.getSize()));
    ASSERT_TRUE (writer.close());

    watchFolder->setIncompleteSettleMs (1000);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (waitFor ([&]
                          { return !target.exists() && settled(); }))
        << "the take was not processed";

    const auto told = log.linesWith ("waits until it has been unchanged for 1 s");
    ASSERT_EQ (told.size(), 1) << told.joinIntoString ("|");
    EXPECT_EQ (told[0], "Watch folder: take\\nWatch folder: other.wav is processed\\n\\u202Evaw.wav waits until it has been unchanged for 1 s: its writer cannot be told");
}

// A writer that holds the file open without writing for longer than the longer wait: the
// file is named once, with the time since when, and is taken whole once the writer closed it.
TEST_F (WatchWritersCore, AFileStillHeldAfterTheLongerWaitIsToldOnceAndTakenOnceClosed)
{
    const auto whole = wavBytes (1.0);
    constexpr int longerWaitMs = 1000;
    watchFolder->setIncompleteSettleMs (longerWaitMs);
    core.setWatchfolderEnabled (true);

    const auto target = input.getChildFile ("held.wav");
    TakeWriter writer (target, writerId);
    ASSERT_TRUE (writer.append (whole, 0, whole.getSize()));

    ASSERT_TRUE (waitFor ([this]
                          { return !sink.messages.empty(); }));
    ASSERT_FALSE (hasJobFor (target));
    const auto& told = sink.messages.front().message;
    EXPECT_TRUE (told.contains ("held.wav")) << told;
    EXPECT_TRUE (told.contains ("since " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d"))) << told;

    expectNotTakenFor (target, 20, longerWaitMs);
    EXPECT_EQ (sink.messages.size(), 1u) << "told again";

    ASSERT_TRUE (writer.close());
    expectTakenOnceAndWhole (target, whole);
    EXPECT_EQ (sink.messages.size(), 1u);
}

//==============================================================================
// The folder's events were lost while a job read another user's take (a burst of writes
// overflowed the kernel's queue while the machine stalled the watch's reader): its writers
// cannot be told at the job's end, and since it was taken at once, not after the longer
// wait, it stays whole in the input.
TEST_F (WatchWritersCore, AnInputWhoseWritersCannotBeToldAtItsEndStaysUnlessTakenAfterTheLongerWait)
{
    FolderWriteWatch::setReadingByDefault (FolderWriteWatch::Reading::whenAsked);
    const juce::ScopeGuard readingAgain{[]
                                        { FolderWriteWatch::setReadingByDefault (FolderWriteWatch::Reading::asEventsCome); }};

    // Long enough that its job still reads while the test floods the folder's events.
    const auto take = staging.getChildFile ("long.wav");
    ASSERT_TRUE (writeWav (take, 0x1, rate, 16, (juce::int64) (600.0 * rate), sine (rate, 997.0, -23.0f)));
    juce::MemoryBlock whole;
    ASSERT_TRUE (take.loadFileAsData (whole));

    watchFolder->setIncompleteSettleMs (longerWaitNeverReachedMs);
    core.setWatchfolderEnabled (true);

    const auto target = input.getChildFile ("take.wav");
    TakeWriter writer (target, writerId);
    ASSERT_TRUE (writer.append (whole, 0, whole.getSize()));
    ASSERT_TRUE (writer.close());

    ASSERT_TRUE (waitFor ([this]
                          {
                              for (const auto& job : core.getJobList().getSharedJobs())
                                  if (job->getScanProgress() > 0.0f)
                                      return true;
                              return false; }));

    // Two hidden files (never listed) written in turn: more events than the kernel queues.
    const auto queued = juce::File ("/proc/sys/fs/inotify/max_queued_events").loadFileAsString().trim().getIntValue();
    const int burst = (queued > 0 ? queued : 16384) / 2 + 2;
    const int noisyA = ::open (input.getChildFile (".noisy-a").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int noisyB = ::open (input.getChildFile (".noisy-b").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE (noisyA, 0);
    ASSERT_GE (noisyB, 0);

    for (int i = 0; i < burst; ++i)
    {
        ASSERT_EQ (::write (noisyA, "x", 1), 1);
        ASSERT_EQ (::write (noisyB, "x", 1), 1);
    }

    ::close (noisyA);
    ::close (noisyB);
    ASSERT_TRUE (hasJobFor (target)) << "the job ended before the events were lost: the take is too short";

    ASSERT_TRUE (waitFor ([this]
                          { return settled(); },
                          4 * settleTimeoutMs));
    EXPECT_TRUE (target.hasIdenticalContentTo (take)) << "deleted where its writers could not be told";
    EXPECT_EQ (filesIn (output, true, "*.wav").size(), 1);
}

//==============================================================================
// A folder on a share: its writers are on another machine, where neither a lease nor the
// events of this one see them. A WAV whose header always states what it holds (a crash-safe
// recorder) proves itself whole at every pause; on a share it waits the longer wait, so the
// pause passes, and it is taken whole once it stayed unchanged that long.
TEST_F (WatchWritersCore, AFileOnAShareWaitsTheLongerWaitThoughItProvesItselfWhole)
{
    TempFolder shareRoot;
    ::chmod (shareRoot.get().getFullPathName().toRawUTF8(), 0755);
    const auto served = shareRoot.file ("served");
    ASSERT_TRUE (served.createDirectory());
    ::chmod (served.getFullPathName().toRawUTF8(), 0777);
    test_support::TestFileSystemMount share (served, shareRoot.file ("share"));

    if (const auto why = share.mount(); why.isNotEmpty())
        GTEST_SKIP() << why;

    io.setWatchfolderInputDir (share.getMountPoint());
    constexpr int longerWaitMs = 4000;
    watchFolder->setIncompleteSettleMs (longerWaitMs);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (watchFolder->isWatching());

    // The writer on the "other machine" writes into the folder the share serves.
    const auto whole = wavBytes (4.0);
    const auto sizes = WavSizes::of (whole);
    const auto cut = whole.getSize() / 3;
    const auto header = sizes.currentHeader (whole, cut);
    TakeWriter writer (served.getChildFile ("take.wav"), std::nullopt);
    ASSERT_TRUE (writer.append (header, 0, header.getSize()));
    ASSERT_TRUE (writer.append (whole, sizes.dataStart, cut));

    const auto target = share.getMountPoint().getChildFile ("take.wav");
    expectNotTakenFor (target, 20, longerWaitMs / 2);

    ASSERT_TRUE (writer.append (whole, cut, whole.getSize()));
    ASSERT_TRUE (writer.writeAt (0, whole.getData(), sizes.dataStart));
    ASSERT_TRUE (writer.close());
    expectTakenOnceAndWhole (target, whole);
    core.setWatchfolderEnabled (false);

    const auto told = log.linesWith ("take.wav waits until it has been unchanged for 4 s: it lies on a share");
    EXPECT_EQ (told.size(), 1) << "told once however often the copy paused: " << told.joinIntoString ("\n");
    EXPECT_TRUE (sink.messages.empty()) << sink.messages.front().message;
}

//==============================================================================
// A take hard-linked into the folder while its writer, another user, goes on writing it
// under its other name, in another folder: no event comes here, and its header states
// what it holds at every pause. Its writers cannot be told, so it waits the longer wait.
TEST_F (WatchWritersCore, AHardLinkedTakeWrittenUnderItsOtherNameWaitsTheLongerWait)
{
    const auto elsewhere = temp.file ("recorder");
    ASSERT_TRUE (makeSharedFolder (elsewhere));
    constexpr int longerWaitMs = 4000;
    watchFolder->setIncompleteSettleMs (longerWaitMs);
    core.setWatchfolderEnabled (true);

    const auto whole = wavBytes (4.0);
    const auto sizes = WavSizes::of (whole);
    const auto cut = whole.getSize() / 3;
    const auto header = sizes.currentHeader (whole, cut);
    const auto recorded = elsewhere.getChildFile ("take.wav");
    TakeWriter writer (recorded, writerId);
    ASSERT_TRUE (writer.append (header, 0, header.getSize()));
    ASSERT_TRUE (writer.append (whole, sizes.dataStart, cut));

    const auto target = input.getChildFile ("take.wav");
    ASSERT_EQ (::link (recorded.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0) << std::strerror (errno);
    expectNotTakenFor (target, 20, longerWaitMs / 2);

    ASSERT_TRUE (writer.append (whole, cut, whole.getSize()));
    ASSERT_TRUE (writer.writeAt (0, whole.getData(), sizes.dataStart));
    ASSERT_TRUE (writer.close());
    expectTakenOnceAndWhole (target, whole);
    EXPECT_TRUE (recorded.exists()) << "its other name is the writer's";
    EXPECT_EQ (log.linesWith ("take.wav waits until it has been unchanged for 4 s: its writer cannot be told").size(), 1);
}

//==============================================================================
struct ReplacedFolderCase
{
    const char* name;
    bool bindMount; // else the folder is renamed away and made again
};

void PrintTo (const ReplacedFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class WatchWritersReplacedFolder : public LeaseDroppedFirst,
                                   public ::testing::TestWithParam<ReplacedFolderCase>
{
};

// The input folder replaced under its path while watched: what the events told of the old
// folder's take says nothing of another user's paused take of the same name in the new
// one. The watch is renewed on the new folder, whose events then tell of its writers.
TEST_P (WatchWritersReplacedFolder, TheOldFoldersAnswersAreForgotten)
{
    if (const auto why = users::whyNot(); why.isNotEmpty())
        GTEST_SKIP() << why;

    if (!leaseDropped.wasDropped())
        GTEST_SKIP() << "CAP_LEASE could not be dropped";

    const auto ids = users::unusedIds (1);
    ASSERT_FALSE (ids.empty());

    TempFolder temp;
    ::chmod (temp.get().getFullPathName().toRawUTF8(), 0755);
    const auto input = temp.file ("in"), first = temp.file ("first"), second = temp.file ("second");

    for (const auto& folder : {input, first, second})
        ASSERT_TRUE (makeSharedFolder (folder));

    std::optional<ScopedMount> firstMount, secondMount;
    juce::String whyNot;

    if (GetParam().bindMount)
    {
        firstMount.emplace (ScopedMount::bind (first, input));

        if (!firstMount->made (whyNot))
            GTEST_SKIP() << whyNot;
    }

    InputWriters writers (input, true);
    const auto take = input.getChildFile ("take.wav");
    const juce::String bytes ("RIFF a take written whole");

    {
        users::Writer done (ids[0], take);
        ASSERT_TRUE (done.write (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()));
        ASSERT_TRUE (done.close());
    }

    ASSERT_EQ (writers.of (take), InputWriters::Writer::none);

    if (GetParam().bindMount)
    {
        secondMount.emplace (ScopedMount::bind (second, input));
        ASSERT_TRUE (secondMount->made (whyNot)) << whyNot;
    }
    else
    {
        ASSERT_TRUE (input.moveFileTo (temp.file ("in.old")));
        ASSERT_TRUE (makeSharedFolder (input));
    }

    users::Writer paused (ids[0], take);
    ASSERT_TRUE (paused.write (bytes.toRawUTF8(), 4));
    EXPECT_EQ (writers.of (take), InputWriters::Writer::cannotTell) << "the old folder's answer";
    ASSERT_TRUE (paused.close());

    // Opened again once the new folder is watched: its open is seen too.
    users::Writer again (ids[0], take);
    ASSERT_TRUE (again.write (bytes.toRawUTF8() + 4, bytes.getNumBytesAsUTF8() - 4));
    EXPECT_EQ (writers.of (take), InputWriters::Writer::open) << "the new folder's events are read";
    ASSERT_TRUE (again.close());
    EXPECT_EQ (writers.of (take), InputWriters::Writer::none);
}

INSTANTIATE_TEST_SUITE_P (Folders, WatchWritersReplacedFolder,
                          ::testing::Values (ReplacedFolderCase{"BindMountSwapped", true}, ReplacedFolderCase{"RenamedAndMadeAgain", false}),
                          [] (const ::testing::TestParamInfo<ReplacedFolderCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
// Containers run on overlay mounts: an overlay of local folders is local, so a whole WAV
// of the program's own user is taken at the next listings, not after the longer wait.
TEST_F (WatchWritersCore, AWholeFileOnAnOverlayMountIsTakenAtOnce)
{
    const auto lower = temp.file ("lower"), upper = temp.file ("upper"), work = temp.file ("work"), merged = temp.file ("merged");

    for (const auto& folder : {lower, upper, work, merged})
        ASSERT_TRUE (folder.createDirectory());

    const auto overlay = ScopedMount::overlay (lower, upper, work, merged);
    juce::String whyNot;

    if (!overlay.made (whyNot))
        GTEST_SKIP() << whyNot;

    io.setWatchfolderInputDir (merged);
    watchFolder->setIncompleteSettleMs (longerWaitNeverReachedMs);
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (watchFolder->isWatching());

    const auto whole = wavBytes (1.0);
    const auto target = merged.getChildFile ("take.wav");
    ASSERT_TRUE (staging.getChildFile ("tone.wav").copyFileTo (target));
    expectTakenOnceAndWhole (target, whole);
    EXPECT_TRUE (log.linesWith ("waits until").isEmpty()) << log.linesWith ("waits until").joinIntoString ("\n");
    core.setWatchfolderEnabled (false);
}

//==============================================================================
// The lock file cannot be made (here a folder of its name is in the way): the folder is
// watched without it, and that is told once however often the watch starts.
TEST_F (WatchWritersCore, AWatchWithoutItsLockFileIsToldOnceAndStillTakesFiles)
{
    ASSERT_TRUE (input.getChildFile (InputFolderLock::lockFileName).createDirectory());

    for (int start = 0; start < 2; ++start)
    {
        core.setWatchfolderEnabled (true);
        ASSERT_TRUE (watchFolder->isWatching());
        ASSERT_TRUE (waitForListings (2));
        core.setWatchfolderEnabled (false);
    }

    ASSERT_EQ (sink.messages.size(), 1u);
    EXPECT_TRUE (sink.messages[0].message.contains ("without its lock")) << sink.messages[0].message;
    EXPECT_TRUE (sink.messages[0].message.contains (InputFolderLock::lockFileName)) << sink.messages[0].message;

    core.setWatchfolderEnabled (true);
    const auto whole = wavBytes (1.0);
    const auto target = input.getChildFile ("take.wav");
    ASSERT_TRUE (staging.getChildFile ("tone.wav").moveFileTo (target));
    expectTakenOnceAndWhole (target, whole);
    EXPECT_EQ (sink.messages.size(), 1u);
}

//==============================================================================
// The program as an ordinary user (no capabilities at all) and another user's copy of an Ogg
// that pauses with the file kept open: its lease is refused, the folder's events show the
// writer, and the take comes out once and whole.
TEST (WatchFolderPrograms, TheProgramAsOneUserTakesAnotherUsersPausedCopyWhole)
{
#ifndef SONORELL_BENCH_PROGRAM
    GTEST_SKIP() << "sonorell-bench is not built for this program";
#else
    if (const auto why = users::whyNot(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto ids = users::unusedIds (2);
    ASSERT_EQ (ids.size(), 2u);
    const juce::File program (SONORELL_BENCH_PROGRAM);

    if (!users::can (ids[0], "-x", program))
        GTEST_SKIP() << "the user " << ids[0] << " cannot run " << program.getFullPathName();

    TempFolder temp;
    ::chmod (temp.get().getFullPathName().toRawUTF8(), 0755);
    const auto input = temp.file ("in"), output = temp.file ("out");

    for (const auto& folder : {input, output})
        ASSERT_TRUE (makeSharedFolder (folder));

    const auto ogg = temp.file ("take.ogg");
    const auto& encoding = compressed_fixtures::allEncodings()[5];
    ASSERT_EQ (juce::String (encoding.name), "ogg_vorbis");
    constexpr double seconds = 6.0;
    ASSERT_TRUE (compressed_fixtures::encode (ogg, encoding, seconds));
    juce::MemoryBlock whole;
    ASSERT_TRUE (ogg.loadFileAsData (whole));

    users::Process watching (ids[0], {program.getFullPathName().toStdString(), "--watch", input.getFullPathName().toStdString(), output.getFullPathName().toStdString(), "--seconds", "24"},
                             {"TMPDIR=/tmp", "HOME=/tmp"});
    ASSERT_TRUE (test_support::pumpUntil ([&]
                                          { return test_support::watchesFolder (watching.processId(), input); },
                                          settleTimeoutMs))
        << watching.output();

    const auto target = input.getChildFile ("take.ogg");
    users::Writer writer (ids[1], target);
    ASSERT_TRUE (writer.write (whole.getData(), whole.getSize() / 3));

    // The program lists its input every 3 s: the pause spans more than two listings.
    const auto taken = [&]
    { return watching.output().contains ("take.ogg"); };
    EXPECT_FALSE (test_support::pumpUntil (taken, 8000)) << "taken while its writer paused:\n"
                                                         << watching.output();

    ASSERT_TRUE (writer.write (static_cast<const char*> (whole.getData()) + whole.getSize() / 3, whole.getSize() - whole.getSize() / 3));
    ASSERT_TRUE (writer.close());
    EXPECT_EQ (watching.wait (4 * settleTimeoutMs), 0) << watching.output();

    juce::StringArray jobs;

    for (const auto& line : juce::StringArray::fromLines (watching.output()))
        if (line.startsWith ("{") && line.contains ("take.ogg"))
            jobs.add (line);

    ASSERT_EQ (jobs.size(), 1) << watching.output();
    const auto job = juce::JSON::parse (jobs[0]);
    EXPECT_TRUE (job["error"].isVoid()) << jobs[0];
    // Vorbis keeps the source's length to the frame; 0.05 s allows for the granule of its end.
    EXPECT_NEAR ((double)job["durationSeconds"], seconds, 0.05) << jobs[0];
    EXPECT_FALSE (target.exists());
#endif
}

//==============================================================================
// The program as an ordinary user runs out of descriptors while files come in (its limit
// lowered on the running process, then raised again): the system's refusals are no fault of
// the files. Each is kept, told by its cause, tried again, and processed once; none is left
// refused, and no code of the probe reaches the user.
TEST (WatchFolderPrograms, FilesRefusedWhileNoDescriptorIsLeftAreTriedAgainAndProcessedOnce)
{
#ifndef SONORELL_BENCH_PROGRAM
    GTEST_SKIP() << "sonorell-bench is not built for this program";
#else
    if (const auto why = users::whyNot(); why.isNotEmpty())
        GTEST_SKIP() << why;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes open descriptors of their own, which the lowered limit does not leave room for";
#endif

    if (::access ("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "prlimit (util-linux) is not installed";

    const auto ids = users::unusedIds (1);
    ASSERT_EQ (ids.size(), 1u);
    const juce::File program (SONORELL_BENCH_PROGRAM);

    if (!users::can (ids[0], "-x", program))
        GTEST_SKIP() << "the user " << ids[0] << " cannot run " << program.getFullPathName();

    TempFolder temp;
    ::chmod (temp.get().getFullPathName().toRawUTF8(), 0755);
    const auto input = temp.file ("in"), output = temp.file ("out"), staging = temp.file ("staging");

    for (const auto& folder : {input, output})
        ASSERT_TRUE (makeSharedFolder (folder));

    ASSERT_TRUE (staging.createDirectory());

    // The retry comes a minute after a refusal: the run lasts beyond it.
    users::Process watching (ids[0], {program.getFullPathName().toStdString(), "--workers", "1", "--watch", input.getFullPathName().toStdString(), output.getFullPathName().toStdString(), "--seconds", "120"},
                             {"TMPDIR=/tmp", "HOME=/tmp"});
    ASSERT_TRUE (test_support::pumpUntil ([&]
                                          { return test_support::watchesFolder (watching.processId(), input); },
                                          settleTimeoutMs))
        << watching.output();

    const auto setLimit = [&] (int descriptors)
    {
        // As its own user, as a user would: the soft limit only, the hard one stays.
        return users::run (ids[0], {"prlimit", "--pid", std::to_string (watching.processId()), "--nofile=" + std::to_string (descriptors) + ":"}) == 0;
    };

    // Room for the listing and a file's first open, not for the probe's second.
    const auto open = juce::File ("/proc/" + juce::String (watching.processId()) + "/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
    ASSERT_GT (open, 0);
    int limit = open + 1;
    ASSERT_TRUE (setLimit (limit));

    constexpr int numFiles = 12;
    juce::Array<juce::File> staged;

    for (int i = 0; i < numFiles; ++i)
    {
        staged.add (staging.getChildFile ("take" + juce::String (i) + ".wav"));
        ASSERT_TRUE (writeWav (staged.getLast(), 0x3, rate, 16, (juce::int64)rate, sine (rate, 997.0, -23.0f)));
        ::chmod (staged.getLast().getFullPathName().toRawUTF8(), 0644);
    }

    // A descriptor the program held for a moment when they were counted leaves room for the
    // probe's second open: files come one at a time, and while one is taken whole the limit
    // goes down by one, until the system refuses. The rest come at once.
    bool refused = false;
    int dropped = 0;
    const auto drop = [&]
    {
        const auto& file = staged.getReference (dropped++);
        return file.moveFileTo (input.getChildFile (file.getFileName()));
    };

    while (!refused && dropped < numFiles)
    {
        const auto taken = output.getChildFile (staged[dropped].getFileNameWithoutExtension() + "_Compliant.wav");
        ASSERT_TRUE (drop());
        test_support::pumpUntil ([&]
                                 { return watching.output().contains ("Too many open files") || taken.existsAsFile(); },
                                 settleTimeoutMs);
        refused = watching.output().contains ("Too many open files");

        if (!refused)
        {
            ASSERT_TRUE (setLimit (--limit));
        }
    }

    while (dropped < numFiles)
        ASSERT_TRUE (drop());

    ASSERT_TRUE (refused) << "no refusal of the system met:\n"
                          << watching.output();
    ASSERT_TRUE (setLimit (1024));

    EXPECT_EQ (watching.wait (4 * settleTimeoutMs), 0) << watching.output();
    const auto told = watching.output();
    EXPECT_TRUE (filesIn (input).isEmpty()) << told;
    EXPECT_EQ (filesIn (output, true, "*.wav").size(), numFiles) << told;
    EXPECT_TRUE (filesIn (output, true, "*(*").isEmpty()) << "a file was processed twice";
    EXPECT_FALSE (told.contains ("code 3")) << told;
    EXPECT_FALSE (told.contains ("until it changes")) << told;
    // The system's refusal meets either a file's open (the file is tried again) or the walk
    // to the input folder that each reading makes (the folder is listed again once it can be).
    EXPECT_TRUE (told.contains ("tried again") || told.contains ("can be listed again")) << told;
#endif
}

//==============================================================================
// Two users' programs watch one shared folder, both idle at first (neither holds the lock).
// Takes come: the program that finds the other's lock while that one has them in hand names
// its process and user once, and waits, trying again; every file comes out once.
TEST (WatchFolderPrograms, TwoUsersProgramsOnOneFolderTakeEachFileOnce)
{
#ifndef SONORELL_BENCH_PROGRAM
    GTEST_SKIP() << "sonorell-bench is not built for this program";
#else
    if (const auto why = users::whyNot(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto ids = users::unusedIds (2);
    ASSERT_EQ (ids.size(), 2u);
    const juce::File program (SONORELL_BENCH_PROGRAM);

    if (!users::can (ids[0], "-x", program) || !users::can (ids[1], "-x", program))
        GTEST_SKIP() << "the users " << ids[0] << " and " << ids[1] << " cannot run " << program.getFullPathName();

    TempFolder temp;
    ::chmod (temp.get().getFullPathName().toRawUTF8(), 0755);
    const auto input = temp.file ("in"), output = temp.file ("out"), staging = temp.file ("staging");

    for (const auto& folder : {input, output})
        ASSERT_TRUE (makeSharedFolder (folder));

    ASSERT_TRUE (staging.createDirectory());

    const std::vector<std::string> watch{program.getFullPathName().toStdString(), "--watch", input.getFullPathName().toStdString(),
                                         output.getFullPathName().toStdString(), "--seconds", "25"};
    const std::vector<std::string> environment{"TMPDIR=/tmp", "HOME=/tmp"};
    users::Process first (ids[0], watch, environment);
    ASSERT_TRUE (first.started());
    ASSERT_TRUE (test_support::pumpUntil ([&]
                                          { return test_support::watchesFolder (first.processId(), input); },
                                          settleTimeoutMs))
        << first.output();

    users::Process second (ids[1], watch, environment);
    ASSERT_TRUE (second.started());
    ASSERT_TRUE (test_support::pumpUntil ([&]
                                          { return test_support::watchesFolder (second.processId(), input); },
                                          settleTimeoutMs))
        << second.output();

    constexpr int numFiles = 6;

    for (int i = 0; i < numFiles; ++i)
    {
        const auto staged = staging.getChildFile ("take" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeWav (staged, 0x3, rate, 16, (juce::int64)rate, sine (rate, 997.0, -23.0f)));
        ::chmod (staged.getFullPathName().toRawUTF8(), 0644);
        ASSERT_TRUE (staged.moveFileTo (input.getChildFile (staged.getFileName())));
    }

    // Both watch for 25 s. The takes stay at least two listings (3 s apart) before they are
    // ready, so the other program lists them while one holds them: it tells that once, naming
    // the holder.
    const auto firstId = first.processId(), secondId = second.processId(); // known until the process ended
    EXPECT_EQ (first.wait (4 * settleTimeoutMs), 0) << first.output();
    EXPECT_EQ (second.wait (4 * settleTimeoutMs), 0) << second.output();
    int told = 0;

    for (const auto& [waiting, holderProcess, holderUser] : {std::tuple (&first, secondId, ids[1]), std::tuple (&second, firstId, ids[0])})
    {
        const auto printed = waiting->output();
        const auto at = printed.indexOf ("The watch folder waits: ");
        EXPECT_EQ (at, printed.lastIndexOf ("The watch folder waits: ")) << printed;

        if (at < 0)
            continue;

        ++told;
        EXPECT_TRUE (printed.contains ("process " + juce::String (holderProcess) + " of user id " + juce::String (holderUser))) << printed;
    }

    EXPECT_GE (told, 1) << first.output() << second.output();
    EXPECT_TRUE (filesIn (input).isEmpty());
    EXPECT_EQ (filesIn (output, true, "*.wav").size(), numFiles);
    EXPECT_TRUE (filesIn (output, true, "*(*").isEmpty()) << "a file was processed twice";
#endif
}
} // namespace watch_writers_test
