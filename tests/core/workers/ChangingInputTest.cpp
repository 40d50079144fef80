// Inputs that change while their job reads them, through the real job core (a Worker running
// a job prepared as the Core prepares one, on real files): another thread cuts, grows or
// replaces the file once the job has read its first blocks, while the worker waits for it.
// A file cut or grown fails its job naming the time, in every format, in the scan and in a
// normalise pass; a file that was already short when the job opened it is read as the audio
// it holds.

#include "core/support/WorkerFixtures.h"
#include "support/CompressedFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <thread>
#include <unistd.h>

namespace changing_input
{
using namespace WorkerFixtures;

constexpr double inputSeconds = 4.0;
constexpr juce::int64 encodedRate = 44100; // what compressed_fixtures::encode writes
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
    grown
};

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

/** Whether the reason names a time as "HH:MM:SS". */
bool namesTheTime (const juce::String& reason)
{
    return std::regex_search (reason.toStdString(), std::regex (" at [0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

class InputChangedWhileRead : public ::testing::TestWithParam<compressed_fixtures::Encoding>
{
protected:
    TempFolder temp;
};

TEST_P (InputChangedWhileRead, FailsTheJobNamingTheTimeUnlessItChangedBeforeTheJobOpenedIt)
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
        {"scan of a file cut to half before", Change::cutToHalf, false, true},
        {"normalise of a file cut to half before", Change::cutToHalf, true, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = temp.file (juce::String ("take") + format.extension);
        const auto output = temp.file ("out/take.wav");
        ASSERT_TRUE (original.copyFileTo (input));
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

        RecordingListener listener;
        ASSERT_TRUE (runToCompletion (*job, listener));
        ASSERT_TRUE (changed);

        const auto reason = job->getFailureReason();

        if (c.beforeOpening)
        {
            EXPECT_FALSE (job->hasErrorsOccured()) << reason;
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

INSTANTIATE_TEST_SUITE_P (Formats, InputChangedWhileRead, ::testing::ValuesIn (everyFormat()),
                          [] (const ::testing::TestParamInfo<compressed_fixtures::Encoding>& param)
                          { return std::string (param.param.name); });

} // namespace changing_input
