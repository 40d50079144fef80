// The program as an ordinary user, watching a folder another user copies into: a take whose
// copy stopped for good (its header gives more than it holds) is processed once its longer
// wait is over, as the audio it holds: its JSON line tells it processed as cut and complying
// on neither side, both its reports stand side by side in non_compliant under their own
// names, the message says where it ends and where its output is, and the input stays.
// sonorell-bench runs through setpriv as an unused user id, with no capabilities; the take
// is written by a second one. An MP3 is cut where its last frame is broken off, an Ogg file
// where its last page does not end its stream. A take judged without an output is judged once
// per profile.

#include "core/support/WatchOfTwoUsers.h"
#include "core/support/WorkerFixtures.h"
#include "support/CompressedFixtures.h"
#include "support/InotifyWatches.h"
#include "support/MessageLoopWaits.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench_cut_take_test
{
using namespace WorkerFixtures;
namespace users = test_support::other_users;

// Longer than the watch folder's longer wait (60 s), which a take that promises more than
// it holds waits, plus a few listings of 3 s and the job.
constexpr int watchSeconds = 75;
constexpr double rate = 48000.0;

struct CutCase
{
    const char* name;
    const char* extension;
    double heldFraction; // of the file's bytes
    const char* told;    // where it ends, of what its header gives
};

class BenchCutTake : public WatchOfTwoUsers<::testing::TestWithParam<CutCase>>
{
protected:
    /** A loud 4 s tone of the case's kind, cut, written by the writer's user. */
    juce::File dropCutTake()
    {
        const auto wav = temp.file ("tone.wav");
        EXPECT_TRUE (writeWav (wav, 0x3, rate, 24, (juce::int64) (4.0 * rate), sine (rate, 997.0, -10.0f)));
        auto whole = wav;

        if (juce::String (GetParam().extension) != ".wav")
        {
            whole = temp.file (juce::String ("tone") + GetParam().extension);
            const juce::String extension (GetParam().extension);
            const auto codec = extension == ".flac" ? "flac" : extension == ".ogg" ? "libvorbis"
                                                                                   : "libmp3lame";
            EXPECT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", codec, whole.getFullPathName()}));
        }

        juce::MemoryBlock bytes;
        EXPECT_TRUE (whole.loadFileAsData (bytes));
        const auto staged = temp.file (juce::String ("take") + GetParam().extension);
        EXPECT_TRUE (staged.replaceWithData (bytes.getData(), (size_t)((double)bytes.getSize() * GetParam().heldFraction)));
        EXPECT_EQ (::chmod (staged.getFullPathName().toRawUTF8(), 0644), 0);

        const auto take = input.getChildFile (staged.getFileName());
        const auto hidden = input.getChildFile ("." + staged.getFileName() + ".part");
        EXPECT_EQ (users::run (writer, {"cp", staged.getFullPathName().toStdString(), hidden.getFullPathName().toStdString()}), 0);
        EXPECT_EQ (users::run (writer, {"mv", hidden.getFullPathName().toStdString(), take.getFullPathName().toStdString()}), 0);
        return take;
    }
};
class BenchDamagedTake : public BenchCutTake
{
};
class BenchJudgedTake : public BenchCutTake
{
};
} // namespace bench_cut_take_test

using namespace bench_cut_take_test;

TEST_P (BenchCutTake, IsProcessedAsCutTheInputStayingAndBothReportsKeptApart)
{
    const auto take = dropCutTake();
    ASSERT_TRUE (take.existsAsFile());
    const auto takeBytes = take.getSize();

    users::Process bench (program,
                          {SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--watch", input.getFullPathName().toStdString(),
                           output.getFullPathName().toStdString(), "--seconds", std::to_string (watchSeconds)},
                          {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString()});
    bench.closeInput();
    ASSERT_EQ (bench.wait ((watchSeconds + 120) * 1000), 0) << bench.output();

    juce::Array<juce::var> lines;
    juce::StringArray messages;

    for (const auto& line : juce::StringArray::fromLines (bench.output()))
    {
        if (line.startsWithChar ('{') && line.contains (take.getFileName()))
            lines.add (juce::JSON::parse (line));
        else if (line.startsWith ("sonorell-bench: ") && line.contains (take.getFileName()))
            messages.add (line);
    }

    const juce::String told (GetParam().told);
    ASSERT_EQ (lines.size(), 1) << bench.output();
    EXPECT_EQ (lines[0]["error"].toString(), "Processed as cut: " + told);
    EXPECT_FALSE ((bool)lines[0]["compliant"]);
    ASSERT_TRUE (lines[0]["outCompliant"].isBool()) << "an output was written and measured";
    EXPECT_FALSE ((bool)lines[0]["outCompliant"]);

    ASSERT_EQ (messages.size(), 1) << bench.output();
    EXPECT_TRUE (messages[0].endsWith (take.getFileName() + " was processed as cut: " + told + "; its output and report are in non_compliant, and it stays in the input folder until it changes.")) << messages[0];

    const auto nonCompliant = output.getChildFile ("non_compliant");
    EXPECT_TRUE (nonCompliant.getChildFile ("take.wav").existsAsFile());

    for (const auto* name : {"take.txt", "take_input.txt"})
    {
        const auto report = nonCompliant.getChildFile (name).loadFileAsString();
        EXPECT_TRUE (report.contains ("\nProcessed as cut: " + told + "\n")) << name << ":\n"
                                                                             << report;
        EXPECT_FALSE (report.contains ("File is ")) << name;
    }

    EXPECT_TRUE (nonCompliant.getChildFile ("take.txt").loadFileAsString().contains ("corresponding input file")) << "the output's report";
    EXPECT_FALSE (nonCompliant.getChildFile ("take_input.txt").loadFileAsString().contains ("corresponding input file")) << "the input's report";

    EXPECT_TRUE (take.existsAsFile()) << "the input stays for its writer";
    EXPECT_EQ (take.getSize(), takeBytes);
}

// A FLAC whose frames in the middle fail their checks, and an MP3 with an Info header and
// 4 kB zeroed in the middle (its header still counts its bytes: it proves itself whole), are
// read up to the damage and fail there: no output, the inputs stay as they are, and they
// are recorded as kept, so that a later start does not read them again while they stay
// unchanged.
TEST_F (BenchDamagedTake, StaysAndIsNotReadAgainAfterARestart)
{
    const auto wav = temp.file ("tone.wav");
    ASSERT_TRUE (writeWav (wav, 0x3, rate, 24, (juce::int64) (4.0 * rate), sine (rate, 997.0, -10.0f)));
    std::map<juce::String, juce::int64> takes; // name, bytes

    for (const auto* extension : {".flac", ".mp3"})
    {
        const auto encoded = temp.file (juce::String ("tone") + extension);
        const bool flac = juce::String (extension) == ".flac";
        ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", flac ? "flac" : "libmp3lame", encoded.getFullPathName()}));

        juce::MemoryBlock bytes;
        ASSERT_TRUE (encoded.loadFileAsData (bytes));
        for (size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + (flac ? 20 : 4096); ++i)
            bytes[(int)i] = flac ? (char)~bytes[(int)i] : 0;

        // The program's own file: its lease proves it free, and it is taken at once.
        const auto take = input.getChildFile (juce::String ("take") + extension);
        ASSERT_TRUE (take.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_EQ (::chown (take.getFullPathName().toRawUTF8(), program, program), 0);
        takes[take.getFileName()] = take.getSize();
    }

    const auto run = [this]
    {
        users::Process bench (program,
                              {SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--watch", input.getFullPathName().toStdString(),
                               output.getFullPathName().toStdString(), "--seconds", "12"},
                              {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString(), "XDG_STATE_HOME=" + home.getChildFile ("state").getFullPathName().toStdString()});
        bench.closeInput();
        EXPECT_EQ (bench.wait (120 * 1000), 0) << bench.output();
        return bench.output();
    };

    const auto first = run();

    for (const auto& [name, takeBytes] : takes)
    {
        SCOPED_TRACE (name);
        juce::StringArray jobLines;

        for (const auto& line : juce::StringArray::fromLines (first))
            if (line.startsWithChar ('{') && line.contains (name))
                jobLines.add (line);

        ASSERT_EQ (jobLines.size(), 1) << first;
        const auto job = juce::JSON::parse (jobLines[0]);
        EXPECT_TRUE (job["error"].toString().contains ("damaged data at 00:00:0")) << jobLines[0];
        EXPECT_FALSE ((bool)job["compliant"]);
        EXPECT_TRUE (input.getChildFile (name).existsAsFile());
        EXPECT_EQ (input.getChildFile (name).getSize(), takeBytes);
    }

    EXPECT_TRUE (output.findChildFiles (juce::File::findFiles, true, "*.wav").isEmpty()) << "no output of a read that failed";
    EXPECT_TRUE (output.findChildFiles (juce::File::findFiles, true, "*.mp3").isEmpty()) << "no copy of a read that failed";
    const auto second = run();

    for (const auto& [name, takeBytes] : takes)
    {
        for (const auto& line : juce::StringArray::fromLines (second))
            EXPECT_FALSE (line.startsWithChar ('{') && line.contains (name)) << "read again after a restart: " << line;

        EXPECT_TRUE (input.getChildFile (name).existsAsFile());
    }
}

// Takes whose verdict leaves them without an output in "Scan & Normalize" (too short to
// measure, silence, a hot LFE that no pass can bring under the peak limit of a profile
// without a limiter) stay in the input folder: judged once, with one job line, one report
// and one message each, and not taken by the next start; under another profile each is
// judged once more.
TEST_F (BenchJudgedTake, IsJudgedOnceUntilTheProfileChanges)
{
    struct Take
    {
        const char* name;
        int channelMask;
        double seconds;
        SignalFunction signal;
        const char* verdict; // as its report and message say it, under the first profile
    };

    const auto quiet = sine (rate, 997.0, -23.0f);
    const auto mains = sine (rate, 997.0, -40.0f), lfe = sine (rate, 60.0, -6.0f);
    const Take takes[] = {
        {"short.wav", 0x3, 0.2, quiet, "the input is too short to measure its loudness"},
        {"silent.wav", 0x3, 2.0, [] (int, juce::int64)
         { return 0.0f; },
         "the input is silence"},
        // 5.1: the LFE (channel 3) at -6 dBFS, raised with the mains by some 12 dB.
        {"hot-lfe.wav", 0x3f, 2.0, [&] (int channel, juce::int64 frame)
         { return channel == 3 ? lfe (channel, frame) : mains (channel, frame); },
         "no normalizing pass made the file compliant"},
    };

    for (const auto& take : takes)
    {
        const auto file = input.getChildFile (take.name);
        ASSERT_TRUE (writeWav (file, take.channelMask, rate, 24, (juce::int64) (take.seconds * rate), take.signal));
        ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), program, program), 0); // taken at once
    }

    struct Start
    {
        std::map<juce::String, int> jobLines, messages; // by take
        juce::String output;
    };

    const auto start = [this, &takes] (const char* profile)
    {
        users::Process bench (program,
                              {SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--profile", profile, "--watch", input.getFullPathName().toStdString(),
                               output.getFullPathName().toStdString(), "--seconds", "10"},
                              {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString(), "XDG_STATE_HOME=" + home.getChildFile ("state").getFullPathName().toStdString()});
        bench.closeInput();
        Start result;
        EXPECT_EQ (bench.wait (120 * 1000), 0) << bench.output();
        result.output = bench.output();

        for (const auto& line : juce::StringArray::fromLines (result.output))
            for (const auto& take : takes)
                if (line.contains (take.name) && line.startsWithChar ('{'))
                    ++result.jobLines[take.name];
                else if (line.contains (take.name) && line.startsWith ("sonorell-bench: "))
                    ++result.messages[take.name]; // shown to the user (the log says it too)

        return result;
    };

    const auto reports = [this]
    { return output.findChildFiles (juce::File::findFiles, true, "*.txt").size(); };

    const auto first = start ("ITU-R BS. 1770-3");

    for (const auto& take : takes)
    {
        SCOPED_TRACE (take.name);
        EXPECT_EQ (first.jobLines.count (take.name) == 1 ? first.jobLines.at (take.name) : 0, 1) << first.output;
        ASSERT_EQ (first.messages.count (take.name) == 1 ? first.messages.at (take.name) : 0, 1) << first.output;
        EXPECT_TRUE (first.output.contains (juce::String (take.name) + ": Not normalized: " + take.verdict + ". It stays in the input folder")) << first.output;
        const auto takeReports = output.findChildFiles (juce::File::findFiles, true, juce::File (take.name).getFileNameWithoutExtension() + "*.txt");
        ASSERT_EQ (takeReports.size(), 1) << first.output;
        EXPECT_TRUE (takeReports[0].loadFileAsString().contains (take.verdict)) << takeReports[0].getFullPathName();
        EXPECT_TRUE (input.getChildFile (take.name).existsAsFile());
    }

    const auto firstReports = reports();
    const auto second = start ("ITU-R BS. 1770-3");
    EXPECT_TRUE (second.jobLines.empty()) << "judged again under the same profile: " << second.output;
    EXPECT_TRUE (second.messages.empty()) << "told again: " << second.output;
    EXPECT_EQ (reports(), firstReports);

    const auto third = start ("EBU R128 (2011)");

    for (const auto& take : takes)
        EXPECT_EQ (third.jobLines.count (take.name) == 1 ? third.jobLines.at (take.name) : 0, 1) << take.name << " under another profile: " << third.output;
}

INSTANTIATE_TEST_SUITE_P (Takes, BenchCutTake,
                          ::testing::Values (CutCase{"Wav", ".wav", 0.5, "the file ends at 00:00:01 of the 00:00:04 its header gives"},
                                             CutCase{"Flac", ".flac", 0.6, "the file ends at 00:00:02 of the 00:00:04 its header gives"},
                                             CutCase{"Mp3", ".mp3", 0.6, "the file ends at 00:00:02 of the 00:00:04 its header gives"},
                                             CutCase{"Ogg", ".ogg", 0.6, "the file ends at 00:00:01, before the end its header gives"}),
                          [] (const ::testing::TestParamInfo<CutCase>& param)
                          { return std::string (param.param.name); });

class BenchTaggedTake : public BenchCutTake
{
};

// An MP3 and a FLAC file followed by an APEv2 tag (a cover picture) of 1, 20 and 60 MiB,
// copied in by another user while the program watches: the tag is proved at its start and the frames before it prove
// the file whole, so each is taken at once (well before the 60 s a take that cannot prove
// itself whole waits) and read whole.
TEST_F (BenchTaggedTake, IsTakenAtOnceWhateverTheTagsSize)
{
    const auto wav = temp.file ("tone.wav");
    ASSERT_TRUE (writeWav (wav, 0x3, rate, 24, (juce::int64) (4.0 * rate), sine (rate, 997.0, -10.0f)));
    juce::StringArray names;

    for (const auto* extension : {".flac", ".mp3"})
    {
        const auto encoded = temp.file (juce::String ("tone") + extension);
        ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", juce::String (extension) == ".flac" ? "flac" : "libmp3lame", encoded.getFullPathName()}));
        juce::MemoryBlock audio;
        ASSERT_TRUE (encoded.loadFileAsData (audio));

        for (const int mebibytes : {1, 20, 60})
        {
            // The item's value is left a hole: a large tag costs no writing, and cp keeps it one.
            const auto valueBytes = (size_t)mebibytes << 20;
            const char key[] = "Cover Art (Front)";
            const auto size = (int)(8 + sizeof (key) + valueBytes + 32);
            juce::MemoryOutputStream head, footer;
            head.write (audio.getData(), audio.getSize());

            for (auto* out : {&head, &footer})
            {
                out->write ("APETAGEX", 8);
                out->writeInt (2000);
                out->writeInt (size);
                out->writeInt (1);
                out->writeInt ((int)(0x80000000u | (out == &head ? 0x20000000u : 0u)));
                out->writeInt64 (0);

                if (out == &head)
                {
                    out->writeInt ((int)valueBytes);
                    out->writeInt (2); // binary
                    out->write (key, sizeof (key));
                }
            }

            const auto name = "take-" + juce::String (mebibytes) + extension;
            const auto staged = temp.file (name);
            const int fd = ::open (staged.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE (fd, 0);
            EXPECT_EQ (::pwrite (fd, head.getData(), head.getDataSize(), 0), (ssize_t)head.getDataSize());
            EXPECT_EQ (::pwrite (fd, footer.getData(), footer.getDataSize(), (off_t)(head.getDataSize() + valueBytes)), (ssize_t)footer.getDataSize());
            ::close (fd);
            ASSERT_EQ (::chmod (staged.getFullPathName().toRawUTF8(), 0644), 0);

            names.add (name);
        }
    }

    users::Process bench (program,
                          {SONORELL_BENCH_PROGRAM, "--mode", "scan", "--watch", input.getFullPathName().toStdString(),
                           output.getFullPathName().toStdString(), "--seconds", "40"},
                          {"HOME=" + home.getFullPathName().toStdString(), "TMPDIR=" + home.getFullPathName().toStdString()});
    bench.closeInput();

    // 40 s: well inside the 60 s that a take which cannot prove itself whole waits, with room
    // for the sanitizer lanes. Copied in once the program watches its input, which then sees
    // each copy closed.
    ASSERT_TRUE (test_support::pumpUntil ([&]
                                          { return test_support::watchesFolder (bench.processId(), input); },
                                          20000))
        << bench.output();

    for (const auto& name : names)
        ASSERT_EQ (users::run (writer, {"cp", temp.file (name).getFullPathName().toStdString(), input.getChildFile (name).getFullPathName().toStdString()}), 0);

    ASSERT_EQ (bench.wait (120 * 1000), 0) << bench.output();

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        juce::StringArray jobLines;

        for (const auto& line : juce::StringArray::fromLines (bench.output()))
            if (line.startsWithChar ('{') && juce::JSON::parse (line)["file"].toString().endsWith ("/" + name))
                jobLines.add (line);

        ASSERT_EQ (jobLines.size(), 1) << bench.output();
        const auto job = juce::JSON::parse (jobLines[0]);
        EXPECT_TRUE (job["error"].isVoid() || job["error"].toString().isEmpty()) << jobLines[0];
        EXPECT_NEAR ((double)job["durationSeconds"], 4.0, 0.05) << jobLines[0];
    }
}
