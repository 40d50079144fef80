// One view of each MPEG audio stream: the frames the program's walk finds are the frames
// decoded. A frame that differs from the stream in any field its first frame of audio
// fixes (the protection bit too) is damage at its time; CRCs hold or fail throughout;
// valid files with long junk, tags between frames anywhere, false headers in the junk or
// Layer II frames read whole with the samples of the same file without them; a file whose
// first frame is not found is refused saying so. Every case beside its clean twin.

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/ContainerLength.h"
#include "engine/io/FileProbe.h"
#include "support/CompressedFixtures.h"
#include "support/CompressedReads.h"
#include "support/Mp3Frames.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace mp3_stream_view_test
{
using fixtures::TempFolder;
using namespace compressed_reads;

/** Where each MPEG audio frame (any layer) starts: after the leading ID3v2 tag, header to
    header, to the end; the first is the Info frame where there is one. */
std::vector<size_t> framesOf (const Bytes& file)
{
    const auto* data = static_cast<const juce::uint8*> (file.getData());
    size_t at = 0;

    if (file.getSize() > 10 && std::memcmp (data, "ID3", 3) == 0)
        at = 10 + (size_t)((data[6] & 0x7f) << 21 | (data[7] & 0x7f) << 14 | (data[8] & 0x7f) << 7 | (data[9] & 0x7f));

    std::vector<size_t> starts;
    for (; at + 4 <= file.getSize() && test_support::mpegFrameSize (data + at) > 0; at += test_support::mpegFrameSize (data + at))
        starts.push_back (at);

    return starts;
}

/** Seeded bytes of every value with a copy of the stream's header (first4) planted every
    kilobyte or so, away from the end: headers of the stream in junk that lead nowhere. */
Bytes junk (size_t count, const juce::uint8* first4)
{
    Bytes bytes (count, true);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    juce::Random random ((juce::int64)count + 17);

    for (size_t i = 0; i < count; ++i)
        b[i] = (juce::uint8)random.nextInt (256);

    for (size_t at = 100; at + 3000 < count; at += 900 + (size_t)random.nextInt (200))
        std::memcpy (b + at, first4, 4);

    return bytes;
}

Bytes zeros (size_t count)
{
    return Bytes (count, true);
}

Bytes withByte (Bytes bytes, size_t at, juce::uint8 andMask, juce::uint8 orMask)
{
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[at] = (juce::uint8) ((b[at] & andMask) | orMask);
    return bytes;
}

/** The file with the CRC word of each frame in [from, to) (indices into frames) made wrong. */
Bytes withWrongCrcs (Bytes bytes, const std::vector<size_t>& frames, size_t from, size_t to)
{
    for (auto f = from; f < juce::jmin (to, frames.size()); ++f)
        static_cast<juce::uint8*> (bytes.getData())[frames[f] + 4] ^= 0x5a;
    return bytes;
}

class Mp3StreamView : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempFolder>();
        const auto source = folder->file ("source.wav");
        ASSERT_TRUE (fixtures::runTool ({"sox", "-R", "-n", "-r", "48000", "-c", "2", source.getFullPathName(), "synth", "6", "pinknoise", "gain", "-6"}));

        const auto lame = [&] (const char* name, const juce::StringArray& options)
        {
            const auto file = folder->file (juce::String ("plain-") + name + ".mp3");
            juce::StringArray arguments{"lame", "--quiet"};
            arguments.addArray (options);
            arguments.addArray ({source.getFullPathName(), file.getFullPathName()});
            ASSERT_TRUE (fixtures::runTool (arguments)) << name;
            ASSERT_TRUE (file.loadFileAsData (plains[name]));
        };
        const auto twolame = [&] (const char* name, const juce::StringArray& options)
        {
            const auto file = folder->file (juce::String ("plain-") + name + ".mp2");
            juce::StringArray arguments{"-i", source.getFullPathName(), "-c:a", "libtwolame", "-b:a", "192k"};
            arguments.addArray (options);
            arguments.add (file.getFullPathName());
            ASSERT_TRUE (compressed_fixtures::runFfmpeg (arguments)) << name;
            ASSERT_TRUE (file.loadFileAsData (plains[name]));
        };

        lame ("protected", {"-p", "-b", "192", "-m", "s"});
        lame ("unprotected", {"-b", "192", "-m", "s"});
        lame ("without Info", {"-t", "-b", "192", "-m", "s"});
        lame ("nores", {"--nores", "-b", "128"});
        lame ("vbr 12 kHz", {"-V", "4", "--resample", "12"});
        twolame ("layer II", {});
        twolame ("layer II protected", {"-error_protection", "1"});
        lame ("free format", {"--freeformat", "-b", "400"});
    }

    static void TearDownTestSuite()
    {
        plains.clear();
        folder.reset();
    }

    static juce::File write (const juce::String& name, const Bytes& bytes)
    {
        const auto file = folder->file (name.replaceCharacters (" ,.", "___") + ".mp3");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    /** The index of the frame that holds the time (seconds), counting the Info frame. */
    static size_t frameAt (const juce::String& plain, double seconds)
    {
        const auto& bytes = plains[plain];
        const auto* h = static_cast<const juce::uint8*> (bytes.getData()) + framesOf (bytes)[0];
        const bool mpeg1 = ((h[1] >> 3) & 3) == 3, layer3 = ((h[1] >> 1) & 3) == 1;
        const double rate = mpeg1 ? 48000.0 : 12000.0;
        const bool info = plain != "without Info" && !plain.startsWith ("layer II");
        return (info ? 1 : 0) + (size_t)(seconds * rate / (layer3 && !mpeg1 ? 576.0 : 1152.0));
    }

    static inline std::unique_ptr<TempFolder> folder;
    static inline std::map<juce::String, Bytes> plains;
};

/** How a case must read. */
enum class Expect
{
    whole,   ///< to its end, not cut, with the samples of its clean twin
    damaged, ///< failing with "damaged data at" the time given
    refused  ///< not opened: the probe refuses it as an unsupported format, for the reason given
};

struct Case
{
    juce::String name;
    juce::String plain;
    Bytes bytes;
    Expect expect;
    juce::String said; ///< the damage's time, or the refusal's text
};

TEST_F (Mp3StreamView, EachStreamIsTheFramesItsWalkFindsBesideItsCleanTwin)
{
    std::vector<Case> cases;
    const auto frames = [] (const juce::String& plain)
    { return framesOf (plains[plain]); };
    const auto& protectedBytes = plains["protected"];
    const auto protectedFrames = frames ("protected");

    // The protection bit cleared in one frame of a protected stream: no CRC to fail, still
    // not a frame of its stream. The protection bit set in one frame of an unprotected
    // stream, within its first 72 KiB. (Frames of 24 ms counted from the Info frame, 1,105
    // samples of delay left out: frames the last build decoded as noise among them.)
    const std::pair<size_t, const char*> cleared[] = {{64, "00:00:01"}, {95, "00:00:02"}, {145, "00:00:03"}, {226, "00:00:05"}};
    const std::pair<size_t, const char*> set[] = {{20, "00:00:00"}, {57, "00:00:01"}, {77, "00:00:01"}};

    for (const auto& [frame, time] : cleared)
        cases.push_back ({"protection cleared in frame " + juce::String ((int)frame), "protected",
                          withByte (protectedBytes, protectedFrames[frame] + 1, 0xff, 0x01), Expect::damaged, time});

    for (const auto& [frame, time] : set)
        cases.push_back ({"protection set in frame " + juce::String ((int)frame), "unprotected",
                          withByte (plains["unprotected"], frames ("unprotected")[frame] + 1, 0xfe, 0), Expect::damaged, time});

    // CRCs that hold and fail in one stream: damaged at the first that fails, known where
    // one holds; every audio CRC wrong (the Info frame's right) is an encoder's habit.
    cases.push_back ({"audio CRCs wrong from 3 s on", "protected", withWrongCrcs (protectedBytes, protectedFrames, frameAt ("protected", 3.2), protectedFrames.size()), Expect::damaged, "00:00:03"});
    cases.push_back ({"audio CRCs wrong up to 2 s", "protected", withWrongCrcs (protectedBytes, protectedFrames, 1, frameAt ("protected", 2.0)), Expect::damaged, "00:00:00"});
    cases.push_back ({"every audio CRC wrong, the Info frame's right", "protected", withWrongCrcs (protectedBytes, protectedFrames, 1, protectedFrames.size()), Expect::whole, {}});

    // Layer II: its protection bit is compared as Layer III's (its CRCs are not checked).
    const auto layer2 = frames ("layer II protected");
    cases.push_back ({"layer II protection cleared at 2.5", "layer II protected", withByte (plains["layer II protected"], layer2[frameAt ("layer II protected", 2.5)] + 1, 0xff, 0x01), Expect::damaged, "00:00:02"});
    cases.push_back ({"layer II protection set at 4.5", "layer II", withByte (plains["layer II"], frames ("layer II")[frameAt ("layer II", 4.5)] + 1, 0xfe, 0), Expect::damaged, "00:00:04"});

    // Zeros or junk up to the last bytes searched, with and without an Info frame, after a
    // 60 KiB tag or not: the first frame's run reaches past the 64 KiB, and so does the
    // reading of its Info frame.
    for (const auto* plain : {"unprotected", "without Info"})
    {
        const auto& bytes = plains[plain];
        const auto* first = static_cast<const juce::uint8*> (bytes.getData()) + frames (plain).back();

        for (const size_t count : {65400, 65500, 65530})
            for (const bool isJunk : {false, true})
                for (const bool tagged : {false, true})
                    cases.push_back ({juce::String (count) + (isJunk ? " junk" : " zeros") + (tagged ? " after a tag " : " ") + plain, plain, join ({tagged ? id3v2 (60 * 1024) : Bytes(), isJunk ? junk (count, first) : zeros (count), bytes}), Expect::whole, {}});
    }

    // Two false headers one frame apart in the junk: two frames are no run.
    {
        const auto& bytes = plains["without Info"];
        const auto starts = frames ("without Info");
        auto falsePair = junk (8000, static_cast<const juce::uint8*> (bytes.getData()));
        falsePair.copyFrom (static_cast<const char*> (bytes.getData()) + starts[3], 3000, 4);
        falsePair.copyFrom (static_cast<const char*> (bytes.getData()) + starts[3], 3000 + (int)(starts[4] - starts[3]), 4);
        cases.push_back ({"two false headers a frame apart in the junk", "without Info", join ({falsePair, bytes}), Expect::whole, {}});
    }

    // A tag before each of the last three frames of a file whose last frames end in zeros.
    {
        const auto& bytes = plains["nores"];
        const auto starts = frames ("nores");
        for (size_t back = 1; back <= 3; ++back)
        {
            const auto at = starts[starts.size() - back];
            cases.push_back ({"a tag before the last frame but " + juce::String ((int)back - 1), "nores", join ({slice (bytes, 0, at), id3v2 (300), slice (bytes, at, bytes.getSize())}), Expect::whole, {}});
        }
    }

    // Large tags where the stream begins: between the Info frame and the first frame of
    // audio, and after the sixth frame of a 12 kHz stream.
    {
        const auto& bytes = plains["unprotected"];
        const auto at = frames ("unprotected")[1];
        cases.push_back ({"a 200 kB tag after the Info frame", "unprotected", join ({slice (bytes, 0, at), id3v2 (200000), slice (bytes, at, bytes.getSize())}), Expect::whole, {}});

        const auto& low = plains["vbr 12 kHz"];
        const auto sixth = frames ("vbr 12 kHz")[6];
        cases.push_back ({"a 200 kB tag after frame 6 at 12 kHz", "vbr 12 kHz", join ({slice (low, 0, sixth), id3v2 (200000), slice (low, sixth, low.getSize())}), Expect::whole, {}});
    }

    for (const auto* plain : {"layer II", "layer II protected"})
        cases.push_back ({juce::String ("clean ") + plain, plain, plains[plain], Expect::whole, {}});

    // No first frame where it is looked for: refused saying so, never "damaged data".
    const auto& unprotected = plains["unprotected"];
    cases.push_back ({"100 kB of junk before the frames", "unprotected", join ({junk (100000, static_cast<const juce::uint8*> (unprotected.getData())), unprotected}), Expect::refused,
                      "no MPEG audio frame in the first 64 KiB after its tags"});
    cases.push_back ({"free format", "free format", plains["free format"], Expect::refused, "free-format MPEG audio"});

    std::map<juce::String, Decoded> cleans;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (cleans.count (c.plain) == 0 && c.expect != Expect::refused)
        {
            cleans[c.plain] = decodeAll (write ("clean " + c.plain, plains[c.plain]));
            ASSERT_TRUE (cleans[c.plain].failure.isEmpty() && !cleans[c.plain].cut) << cleans[c.plain].failure;
            ASSERT_GT (cleans[c.plain].samples.getNumSamples(), 0);
        }

        const auto file = write (c.name, c.bytes);

        if (c.expect == Expect::refused)
        {
            const auto refusal = probeAudioFile (file).error;
            EXPECT_EQ (refusal.code, FileProbeError::unsupportedAudioFormat);
            EXPECT_EQ (refusal.detail, c.said);
            continue;
        }

        const auto read = decodeAll (file);

        if (c.expect == Expect::damaged)
        {
            EXPECT_EQ (read.failure, "damaged data at " + c.said);
            continue;
        }

        EXPECT_EQ (read.failure, "");
        EXPECT_FALSE (read.cut);
        EXPECT_EQ (read.samples.getNumSamples(), cleans[c.plain].samples.getNumSamples());
        EXPECT_TRUE (sameSamples (read.samples, cleans[c.plain].samples));

        // The whole-or-cut proof finds the stream where the reader does.
        EXPECT_NE (ContainerLength::judge (file).verdict, ContainerLength::Verdict::promisesMore);
    }
}

// The frames handed to FFmpeg's decoders are the ones its demuxer handed them: every clean
// file decodes to FFmpeg's own decode of it, bit for bit (LAME's delay and padding left out
// as the tag gives them; Layer II through its own decoder).
TEST_F (Mp3StreamView, CleanStreamsDecodeToFfmpegsOwnSamples)
{
    for (const auto* plain : {"protected", "unprotected", "without Info", "nores", "vbr 12 kHz", "layer II", "layer II protected"})
    {
        SCOPED_TRACE (plain);
        const auto file = write (juce::String ("reference ") + plain, plains[plain]);
        const auto ours = decodeAll (file);
        ASSERT_EQ (ours.failure, "");
        const auto theirs = compressed_fixtures::decodeWithFfmpeg (file, ours.samples.getNumChannels());
        ASSERT_GT (theirs.getNumSamples(), 0);
        EXPECT_EQ (ours.samples.getNumSamples(), theirs.getNumSamples());
        EXPECT_TRUE (sameSamples (ours.samples, theirs));
    }
}
} // namespace mp3_stream_view_test
