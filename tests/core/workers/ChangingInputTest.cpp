// Inputs that change while their job reads them, through the real job core (a Worker running
// a job prepared as the Core prepares one, on real files): another thread cuts, grows or
// replaces the file once the job has read its first blocks, while the worker waits for it.
// A file cut, grown or written over in place at its size fails its job naming the time, in
// every format, in the scan and in a normalise pass; a file that was already short when the job opened it is read as the audio
// it holds. A watch-folder input that another file replaced is not deleted, and its copy is
// the file read. A file renamed onto the input between the measure and the copy is never
// published under that measure, nor one rewritten in place with its times set back.

#include "core/support/WorkerFixtures.h"
#include "engine/naming/IOProvider.h"
#include "support/CompressedFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace changing_input
{
// Qualified where another test file of the batch makes a name of the core's fixtures visible.
using namespace WorkerFixtures;

constexpr double inputSeconds = 4.0;
constexpr juce::int64 encodedRate = 44100;       // what compressed_fixtures::encode writes
constexpr juce::int64 firstBlocks = encodedRate; // one second: a few blocks into a read

/** Makes the change on a thread of its own while the job's worker waits for it at the block
    where the test acts, so that the job reads on only after the change. */
void changeFromAnotherThread (const std::function<void()>& change)
{
    std::thread (change).join();
}

enum class Change
{
    cutToHalf,
    cutToNothing,
    grown,
    rewrittenInPlace
};

/** Writes bytes over the start of the file without cutting it (as `dd conv=notrunc`). */
bool writeInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    const bool written = ::pwrite (fd, bytes.getData(), bytes.getSize(), 0) == (ssize_t)bytes.getSize();
    return ::close (fd) == 0 && written;
}

/** Sets the file's modification time an hour back, so that a write into it in the same
    tick of the file system's clock still gives it another time. */
bool ageByAnHour (const juce::File& file)
{
    return file.setLastModificationTime (file.getLastModificationTime() - juce::RelativeTime::hours (1.0));
}

bool apply (Change change, const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const auto size = file.getSize();

    switch (change)
    {
        case Change::cutToHalf:
            return ::truncate (path.c_str(), (off_t)(size / 2)) == 0;
        case Change::cutToNothing:
            return ::truncate (path.c_str(), 0) == 0;
        case Change::grown:
        {
            // A recorder or a slow copy appending to the file.
            juce::FileOutputStream out (file);
            juce::MemoryBlock more ((size_t)(size / 4), true);
            return out.openedOk() && out.write (more.getData(), more.getSize()) && (out.flush(), out.getStatus().wasOk());
        }
        case Change::rewrittenInPlace:
        {
            // Its own bytes again: nothing read differs, only the file's version tells.
            juce::MemoryBlock bytes;
            return file.loadFileAsData (bytes) && writeInPlace (file, bytes) && file.getSize() == size;
        }
    }

    return false;
}

/** Every format the program reads, each written by ffmpeg from the same loud signal (about
    -10 LUFS, so that normalising runs a pass). */
const std::vector<compressed_fixtures::Encoding>& everyFormat()
{
    static const auto formats = []
    {
        std::vector<compressed_fixtures::Encoding> list{
            {"wav", ".wav", {"-c:a", "pcm_s16le"}},
            {"rf64", ".wav", {"-c:a", "pcm_s24le", "-rf64", "always"}},
            {"aiff", ".aiff", {"-c:a", "pcm_s16be"}},
        };

        for (const auto& encoding : compressed_fixtures::allEncodings())
            for (const auto* name : {"mp3_cbr", "wma", "ogg_vorbis", "flac"})
                if (juce::String (encoding.name) == name)
                    list.push_back (encoding);

        return list;
    }();

    return formats;
}

/** Whether the reason ends naming a time as " at HH:MM:SS" (or goes on after it in
    parentheses, as a job's reason that quotes the read's). */
bool namesTheTime (const juce::String& reason)
{
    const auto time = reason.fromLastOccurrenceOf (" at ", false, false).upToFirstOccurrenceOf (")", false, false);
    return reason.contains (" at ") && time.length() == 8 && time.containsOnly ("0123456789:") && time[2] == ':' && time[5] == ':';
}

class InputChangedWhileAWorkerReadsIt : public ::testing::TestWithParam<compressed_fixtures::Encoding>
{
protected:
    TempFolder temp;
};

TEST_P (InputChangedWhileAWorkerReadsIt, FailsTheJobNamingTheTimeUnlessItChangedBeforeTheJobOpenedIt)
{
    const auto& format = GetParam();
    const auto original = temp.file (juce::String ("original") + format.extension);
    ASSERT_TRUE (compressed_fixtures::encode (original, format, inputSeconds));

    if (juce::String (format.name) == "rf64")
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (original.loadFileAsData (bytes));
        ASSERT_EQ (std::memcmp (bytes.getData(), "RF64", 4), 0);
    }

    // The scan reads what decodes; a pass starts after it.
    const auto scanFrames = (juce::int64)compressed_fixtures::decodeWithFfmpeg (original, 2).getNumSamples();
    ASSERT_GT (scanFrames, 3 * encodedRate);

    struct Case
    {
        const char* what;
        Change change;
        bool normalize;
        bool beforeOpening; // the file was cut before the job opened it: it holds what it holds
    };

    const Case cases[] = {
        {"scan, cut to half", Change::cutToHalf, false, false},
        {"scan, cut to nothing", Change::cutToNothing, false, false},
        {"scan, grown", Change::grown, false, false},
        {"normalise pass, cut to half", Change::cutToHalf, true, false},
        {"normalise pass, cut to nothing", Change::cutToNothing, true, false},
        {"normalise pass, grown", Change::grown, true, false},
        {"scan, rewritten in place", Change::rewrittenInPlace, false, false},
        {"normalise pass, rewritten in place", Change::rewrittenInPlace, true, false},
        {"scan of a file cut to half before", Change::cutToHalf, false, true},
        {"normalise of a file cut to half before", Change::cutToHalf, true, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = temp.file (juce::String ("take") + format.extension);
        const auto output = temp.file ("out/take.wav");
        ASSERT_TRUE (original.copyFileTo (input));
        ASSERT_TRUE (ageByAnHour (input));
        output.deleteFile();

        if (c.beforeOpening)
        {
            ASSERT_TRUE (apply (c.change, input));
        }

        JobSetup setup;
        setup.input = input;
        setup.output = output;
        setup.normalize = c.normalize;
        auto job = makeWorkerJob (setup);
        ASSERT_NE (job, nullptr);

        bool changed = c.beforeOpening;

        if (!c.beforeOpening)
        {
            setup.scripted->triggerTotalFrame = (c.normalize ? scanFrames : 0) + firstBlocks;
            setup.scripted->action = [&]
            { changeFromAnotherThread ([&]
                                       { changed = apply (c.change, input); }); };
        }

        WorkerFixtures::RecordingListener listener;
        ASSERT_TRUE (runToCompletion (*job, listener));
        ASSERT_TRUE (changed);

        const auto reason = job->getFailureReason();

        // An ASF file cut short lacks packets its data object counts: damage.
        if (c.beforeOpening && juce::String (format.extension) == ".wma")
        {
            EXPECT_TRUE (reason.contains ("damaged data at")) << reason;
            EXPECT_TRUE (namesTheTime (reason)) << reason;
            EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
            EXPECT_FALSE (output.exists());
            continue;
        }

        if (c.beforeOpening)
        {
            EXPECT_EQ (WorkerFixtures::whatIsWrongWithAJobReadAsItIs (*job, input), "");
            EXPECT_GT (job->getStreamInfo().lengthInSamples, encodedRate);
            EXPECT_LT (job->getStreamInfo().lengthInSamples, 3 * encodedRate);
            EXPECT_EQ (job->hasSuccessfullyBeenNormalized(), c.normalize);
            EXPECT_EQ (output.existsAsFile(), c.normalize);
            continue;
        }

        EXPECT_TRUE (job->hasErrorsOccured());
        EXPECT_TRUE (reason.contains ("reading the audio failed")) << reason;
        EXPECT_TRUE (namesTheTime (reason)) << reason;
        EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
        EXPECT_FALSE (output.exists());

        if (!c.normalize)
        {
            EXPECT_TRUE (job->hasStateBit (JobState::incomplete)) << job->getState();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, InputChangedWhileAWorkerReadsIt, ::testing::ValuesIn (everyFormat()),
                          [] (const ::testing::TestParamInfo<compressed_fixtures::Encoding>& param)
                          { return std::string (param.param.name); });

//==============================================================================
// A copy tool writes its file under another name, then renames it onto the path while the job
// reads the file it opened: that file's change time changed, and no one can tell what else
// did, so nothing is published under its measure. The job fails outside its input (the
// watch folder tries it again), and what now lies at the path, never read, stays.
TEST (WatchFolderInputReplacedWhileAWorkerReadsIt, StaysAndNothingIsPublishedUnderTheMeasure)
{
    TempFolder temp;
    IOProvider io;
    const auto watchOutput = temp.file ("watch-out");
    io.setWatchfolderOutputDir (watchOutput);
    io.setNormalizedFileNameAddition ("_Compliant");

    constexpr double rate = 48000.0;
    constexpr juce::int64 frames = 4 * 48000;

    struct Case
    {
        const char* what;
        bool normalize;
        bool sameSizeAndTime; // a replacement as `cp -p` or `rsync -t` leave it
    };

    const Case cases[] = {
        {"normalise", true, false},
        {"normalise, a replacement of the same size and time", true, true},
        {"scan", false, false},
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto name = "take" + juce::String (index++);
        const auto input = temp.file (name + ".wav");
        const auto staged = temp.file ("." + name + ".wav.part");
        // An empty output for each case (the program makes no configured folder again).
        watchOutput.deleteRecursively();
        ASSERT_TRUE (watchOutput.createDirectory());

        // The job's file is loud (normalising runs a pass); the new one differs in length, or
        // only in its samples when it keeps the size and time.
        ASSERT_TRUE (writeWav (input, 0x3, rate, 24, frames, sine (rate, 997.0, -10.0f)));
        ASSERT_TRUE (writeWav (staged, 0x3, rate, 24, c.sameSizeAndTime ? frames : frames / 2, sine (rate, 440.0, -20.0f)));

        if (c.sameSizeAndTime)
        {
            ASSERT_EQ (staged.getSize(), input.getSize());
            ASSERT_TRUE (staged.setLastModificationTime (input.getLastModificationTime()));
        }

        juce::MemoryBlock newBytes;
        ASSERT_TRUE (staged.loadFileAsData (newBytes));

        JobSetup setup;
        setup.input = input;
        setup.output = temp.file ("ignored/" + name + ".wav");
        setup.normalize = c.normalize;
        setup.watchFolder = true;
        auto job = makeWorkerJob (setup);
        ASSERT_NE (job, nullptr);

        bool renamed = false;
        setup.scripted->triggerTotalFrame = (c.normalize ? frames : 0) + 48000;
        setup.scripted->action = [&]
        { changeFromAnotherThread ([&]
                                   { renamed = std::rename (staged.getFullPathName().toRawUTF8(), input.getFullPathName().toRawUTF8()) == 0; }); };

        WorkerFixtures::RecordingListener listener;
        ASSERT_TRUE (runToCompletion (*job, listener));
        ASSERT_TRUE (renamed);

        juce::MemoryBlock atThePath;
        ASSERT_TRUE (input.loadFileAsData (atThePath)) << "the new file was deleted";
        EXPECT_EQ (atThePath, newBytes);

        EXPECT_TRUE (job->hasErrorsOccured());
        EXPECT_TRUE (job->failedOutsideTheInput()) << job->getFailureReason();
        EXPECT_TRUE (job->getFailureReason().contains ("changed")) << job->getFailureReason();
        EXPECT_TRUE (watchOutput.findChildFiles (juce::File::findFiles, true, "*.wav").isEmpty());
    }
}

// `dd conv=notrunc` of other audio over a watch-folder input while its normalise pass reads
// it: the output would hold old and new audio. The job fails, and the input stays.
TEST (WatchFolderInputRewrittenWhileAWorkerReadsIt, FailsAndLeavesTheInput)
{
    TempFolder temp;
    IOProvider io;
    const auto watchOutput = temp.file ("watch-out");
    io.setWatchfolderOutputDir (watchOutput);
    io.setNormalizedFileNameAddition ("_Compliant");

    constexpr double rate = 48000.0;
    constexpr juce::int64 frames = 4 * 48000;
    const auto input = temp.file ("take.wav");
    const auto other = temp.file ("other.wav");
    ASSERT_TRUE (writeWav (input, 0x3, rate, 24, frames, sine (rate, 997.0, -10.0f)));
    ASSERT_TRUE (writeWav (other, 0x3, rate, 24, frames, sine (rate, 440.0, -20.0f)));
    ASSERT_TRUE (ageByAnHour (input));
    juce::MemoryBlock otherBytes;
    ASSERT_TRUE (other.loadFileAsData (otherBytes));
    ASSERT_EQ ((juce::int64)otherBytes.getSize(), input.getSize());

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("ignored/take.wav");
    setup.watchFolder = true;
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);

    bool rewritten = false;
    setup.scripted->triggerTotalFrame = frames + 48000;
    setup.scripted->action = [&]
    { changeFromAnotherThread ([&]
                               { rewritten = writeInPlace (input, otherBytes); }); };

    WorkerFixtures::RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));
    ASSERT_TRUE (rewritten);

    const auto reason = job->getFailureReason();
    EXPECT_TRUE (job->hasErrorsOccured());
    EXPECT_TRUE (reason.contains ("the file changed while it was read")) << reason;
    EXPECT_TRUE (namesTheTime (reason)) << reason;
    EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());

    juce::MemoryBlock atThePath;
    ASSERT_TRUE (input.loadFileAsData (atThePath)) << "the input was deleted";
    EXPECT_EQ (atThePath, otherBytes);
    EXPECT_TRUE (watchOutput.findChildFiles (juce::File::findFiles, true, "*.wav").isEmpty());
}

// One file of a group replaced after the job opened it: the group is one take, measured with
// a file whose change time changed since; none of its files is deleted, and the job is tried
// again.
TEST (WatchFolderInputReplacedWhileAWorkerReadsIt, NoFileOfTheGroupIsDeleted)
{
    TempFolder temp;
    IOProvider io;
    io.setWatchfolderOutputDir (temp.file ("watch-out"));
    io.setNormalizedFileNameAddition ("_Compliant");

    constexpr double rate = 48000.0;
    const auto left = temp.file ("take_L.wav");
    const auto right = temp.file ("take_R.wav");
    ASSERT_TRUE (writeWav (left, 0x1, rate, 24, 4 * 48000, sine (rate, 997.0, -10.0f)));
    ASSERT_TRUE (writeWav (right, 0x1, rate, 24, 4 * 48000, sine (rate, 997.0, -12.0f)));

    JobSetup setup;
    setup.input = left;
    setup.output = temp.file ("ignored/take_L.wav");
    setup.discriminators = {"_L", "_R"};
    setup.watchFolder = true;
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);

    // Replaced after the job opened its files.
    const auto replacement = temp.file (".take_R.wav.part");
    ASSERT_TRUE (writeWav (replacement, 0x1, rate, 24, 2 * 48000, sine (rate, 440.0, -20.0f)));
    ASSERT_EQ (std::rename (replacement.getFullPathName().toRawUTF8(), right.getFullPathName().toRawUTF8()), 0);

    WorkerFixtures::RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));

    EXPECT_TRUE (job->hasErrorsOccured());
    EXPECT_TRUE (job->failedOutsideTheInput()) << job->getFailureReason();
    EXPECT_TRUE (left.existsAsFile());
    ASSERT_TRUE (right.existsAsFile());
    EXPECT_EQ (readBack (right).lengthInSamples, 2 * 48000);
}

//==============================================================================
/** Renames another file onto the input once, when the worker first asks about an output
    name: after the measure, before the copy is made. */
class SwappingListener : public WorkerFixtures::RecordingListener
{
public:
    std::function<bool()> swap; ///< run once on the worker's thread

    bool isInputOfAnotherJob (const ProcessingJob&, const juce::File&) override
    {
        if (!asked.exchange (true))
            swapped = swap();

        return false;
    }

    std::atomic<bool> asked{false}, swapped{false};
};

/** Sets the WAV's RIFF and "data" sizes to 0xFFFFFFFF, as a stream written to a pipe leaves
    them, so that its copy is its checked file, written anew. */
bool unknownSizes (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (!file.loadFileAsData (bytes) || bytes.getSize() < 12)
        return false;

    const auto* start = static_cast<const char*> (bytes.getData());
    const auto* end = start + bytes.getSize();
    const char data[] = {'d', 'a', 't', 'a'};
    const auto* found = std::search (start + 12, end, std::begin (data), std::end (data));

    if (end - found < 8)
        return false;

    const char unknown[] = {'\xff', '\xff', '\xff', '\xff'};
    bytes.copyFrom (unknown, 4, sizeof (unknown));
    bytes.copyFrom (unknown, (int)(found - start) + 4, sizeof (unknown));
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** Rewrites the file in place with bytes of its size, sets its times back to what they
    were, and gives it a second name: only its change time and link count tell. */
bool rewriteHidden (const juce::File& file, const juce::MemoryBlock& bytes)
{
    struct stat before;

    if (::stat (file.getFullPathName().toRawUTF8(), &before) != 0 || !writeInPlace (file, bytes))
        return false;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    const bool timesSet = fd >= 0 && ::futimens (fd, times) == 0;

    if (fd >= 0)
        ::close (fd);

    return timesSet && ::link (file.getFullPathName().toRawUTF8(), (file.getFullPathName() + ".link").toRawUTF8()) == 0;
}

// A take swapped for a louder one of the same size between the measure and the copy, by a
// rename or rewritten in place with its times set back and a hard link added (only its change
// time and link count tell): the verdict was the quiet take's, so the loud one is never
// published under it. The take measured lost its name or changed, so it is not published
// either: the job fails, and in the watch folder the loud one stays to be taken as a new
// file.
TEST (InputSwappedBetweenMeasureAndCopy, IsNeverPublishedUnderTheMeasure)
{
    constexpr double rate = 48000.0;
    constexpr juce::int64 frames = 4 * 48000;

    struct Case
    {
        const char* what;
        bool watchFolder;
        bool normalize; // "Scan & Normalize": a compliant take is copied
        bool damaged;   // its copy is written anew from the audio it holds
        bool inPlace;   // rewritten in place, its times set back, a link added; else renamed onto
    };

    const Case cases[] = {
        {"batch scan", false, false, false, false},
        {"batch scan, damaged WAV", false, false, true, false},
        {"batch scan and normalise, compliant take", false, true, false, false},
        {"watch scan", true, false, false, false},
        {"watch scan, damaged WAV", true, false, true, false},
        {"watch scan and normalise, compliant take", true, true, false, false},
        {"batch scan, rewritten in place", false, false, false, true},
        {"watch scan, rewritten in place", true, false, false, true},
        {"watch scan and normalise, compliant take rewritten in place", true, true, false, true},
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        IOProvider io;
        const auto watchOutput = temp.file ("watch-out");
        io.setWatchfolderOutputDir (watchOutput);
        io.setNormalizedFileNameAddition ("_Compliant");
        ASSERT_TRUE (watchOutput.createDirectory());

        const auto name = "take" + juce::String (index++);
        const auto input = temp.file (name + ".wav");
        const auto loud = temp.file ("." + name + ".wav.part");

        // The measured take complies (a 1 kHz sine at -23 dBFS on both channels reads -23
        // LUFS); the loud one is 13 dB louder at the same size.
        ASSERT_TRUE (writeWav (input, 0x3, rate, 24, frames, sine (rate, 997.0, -23.0f)));
        ASSERT_TRUE (writeWav (loud, 0x3, rate, 24, frames, sine (rate, 997.0, -10.0f)));

        if (c.damaged)
        {
            ASSERT_TRUE (unknownSizes (input));
            ASSERT_TRUE (unknownSizes (loud));
        }

        ASSERT_EQ (loud.getSize(), input.getSize());
        juce::MemoryBlock loudBytes;
        ASSERT_TRUE (loud.loadFileAsData (loudBytes));

        JobSetup setup;
        setup.input = input;
        setup.output = c.watchFolder ? temp.file ("ignored/" + name + ".wav") : temp.file ("out/" + name + "_Compliant.wav");
        setup.normalize = c.normalize;
        setup.noCopyOnScan = false;
        setup.watchFolder = c.watchFolder;
        auto job = makeWorkerJob (setup);
        ASSERT_NE (job, nullptr);

        SwappingListener listener;
        listener.swap = [&]
        { return c.inPlace ? rewriteHidden (input, loudBytes) : std::rename (loud.getFullPathName().toRawUTF8(), input.getFullPathName().toRawUTF8()) == 0; };
        ASSERT_TRUE (runToCompletion (*job, listener));
        ASSERT_TRUE (listener.swapped);
        EXPECT_TRUE (job->isCompliant());

        // Whatever was published holds the quiet take's audio, never the loud one's.
        juce::Array<juce::File> published;

        for (const auto& folder : {watchOutput, temp.file ("out")})
            published.addArray (folder.findChildFiles (juce::File::findFiles, true, "*"));

        for (const auto& file : published)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_FALSE (bytes == loudBytes) << file.getFullPathName();
            const auto back = readBack (file);
            ASSERT_EQ (back.numChannels, 2) << file.getFullPathName();
            // The quiet take peaks at -23 dBFS, the loud one at -10: 1 dB tells them apart
            // far beyond 24-bit rounding.
            EXPECT_LT (juce::Decibels::gainToDecibels (back.samples.getMagnitude (0, back.samples.getNumSamples())), -22.0f) << file.getFullPathName();
        }

        juce::MemoryBlock atThePath;
        ASSERT_TRUE (input.loadFileAsData (atThePath));
        EXPECT_TRUE (atThePath == loudBytes) << "the loud take was deleted or changed";

        EXPECT_TRUE (job->hasErrorsOccured());
        EXPECT_TRUE (job->getFailureReason().contains (name + ".wav")) << job->getFailureReason();
        EXPECT_TRUE (published.isEmpty()) << published[0].getFullPathName();
    }
}
} // namespace changing_input
