// FLAC files are read as libFLAC reads their frames, through the real Core's batches (scan
// and normalise): a frame that fails its header CRC-8 in the middle of the file, or its
// CRC-16 anywhere (the last frame too), fails the job naming where, and so does a frame
// lost (with or without the stream information's total); blocks above the stream
// information's largest (at the start, in the middle) are read whole; a file cut short (also
// after bytes like a header whose CRC-8 fails) is processed as the audio it holds, as a job
// whose error says where it ends of the length its header gives; a tag after the last frame
// changes nothing. An Ogg file holding two audio streams at once is
// refused saying so, one holding a video stream beside its audio is read as its audio.

#include "core/support/CoreFixtures.h"
#include "core/support/FlacFrames.h"
#include "support/CompressedFixtures.h"
#include "support/OggPages.h"

#include <functional>
#include <vector>

using namespace CoreFixtures;
using namespace FlacFrames;

namespace core_flac_frames_test
{
class CoreFlacFramesTest : public CoreTestBase
{
};

/** About -13 dBFS RMS of noise, the same for a channel and frame in every file. */
juce::int16 noiseSample (int ch, juce::int64 frame)
{
    juce::Random random (frame * 2 + ch + 1);
    return (juce::int16) (random.nextInt (20001) - 10000);
}

/** An APEv2 tag with its header and one item, as taggers append it after the audio. */
juce::MemoryBlock apeTag()
{
    juce::MemoryOutputStream item;
    item.writeInt (5); // value bytes
    item.writeInt (0); // flags: UTF-8 text
    item.write ("Title", 6);
    item.write ("Take1", 5);

    auto headerOrFooter = [&item] (juce::MemoryOutputStream& out, bool header)
    {
        out.write ("APETAGEX", 8);
        out.writeInt (2000);
        out.writeInt ((int)item.getDataSize() + 32); // items and footer
        out.writeInt (1);                            // one item
        out.writeInt ((int)(0x80000000u | (header ? 0x20000000u : 0u)));
        out.writeRepeatedByte (0, 8);
    };

    juce::MemoryOutputStream tag;
    headerOrFooter (tag, true);
    tag.write (item.getData(), item.getDataSize());
    headerOrFooter (tag, false);
    return tag.getMemoryBlock();
}

// 50 frames of 4,096 (4.6 s at 44.1 kHz) with their samples verbatim; frame 33 begins at
// 3.07 s, frame 25 at 2.32 s, frame 49 at 4.55 s.
TEST_F (CoreFlacFramesTest, FramesThatFailAreDamageBlocksAboveTheLargestAreReadAndACutFileSaysWhereItEnds)
{
    constexpr int block = 4096;
    const std::vector<int> plainBlocks (50, block);
    constexpr juce::int64 plainFrames = 50 * block;

    std::vector<size_t> offsets;
    const auto plain = file ("plain.flac");
    ASSERT_TRUE (writeVariableBlockFlac (plain, plainBlocks, block, noiseSample, &offsets));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (plain.loadFileAsData (bytes));

    auto flipped = [&bytes] (size_t at)
    {
        auto copy = bytes;
        copy[at] = (char)(copy[at] ^ 0x21);
        return copy;
    };

    auto withLargeBlock = [&] (const char* name, const std::vector<int>& blocks)
    {
        EXPECT_TRUE (writeVariableBlockFlac (file (name), blocks, block, noiseSample));
        juce::MemoryBlock written;
        EXPECT_TRUE (file (name).loadFileAsData (written));
        return written;
    };

    auto tagged = bytes;
    tagged.append (apeTag().getData(), apeTag().getSize());

    // Frame 33 lost, with the stream information's total and with a total of 0 (a
    // streaming encoder's): the frames around the gap are whole, the file ends where it should.
    auto frameLost = bytes;
    frameLost.removeSection (offsets[33], offsets[34] - offsets[33]);
    auto frameLostNoTotal = frameLost;
    frameLostNoTotal[21] = (char)(frameLostNoTotal[21] & 0xF0); // the total's 36 bits end the 8 bytes at 18
    for (int i = 22; i < 26; ++i)
        frameLostNoTotal[i] = 0;

    // Bytes like a frame header in frame 25's first channel (samples 100 to 103): a sync
    // code, 44.1 kHz stereo 16-bit, frame 0 of 3,840, and a CRC-8 that fails. The file is
    // cut a little after them, inside frame 25.
    juce::MemoryOutputStream falseHeader;
    for (const int byte : {0xFF, 0xF8, 0x79, 0x18, 0x00, 0x0E, 0xFF})
        falseHeader.writeByte ((char)byte);
    const auto badCrc = (flacCrc (falseHeader, 0, 8, 0x07) + 1) & 0xFF;
    const auto falseSyncSample = [badCrc] (int ch, juce::int64 frame)
    {
        const juce::uint16 words[] = {0xFFF8, 0x7918, 0x000E, (juce::uint16) (0xFF00 | badCrc)};
        const auto at = frame - (25 * block + 100);
        return ch == 0 && at >= 0 && at < 4 ? (juce::int16)words[at] : noiseSample (ch, frame);
    };
    ASSERT_TRUE (writeVariableBlockFlac (file ("false-sync-source.flac"), plainBlocks, block, falseSyncSample));
    juce::MemoryBlock falseSync;
    ASSERT_TRUE (file ("false-sync-source.flac").loadFileAsData (falseSync));
    falseSync.setSize (offsets[25] + 11 + 1 + 2 * 104 + 20); // an 11-byte header, the subframe's byte

    // A sample in the last frame: its CRC-16 fails, though no frame follows.
    const auto lastFlipped = flipped (offsets[49] + 4000);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 frames;  // read and written; 0: the read fails
        const char* failure; // part of the job's error; nullptr: none
    };

    const Case cases[] = {
        // The coded sample number in frame 33's header: its CRC-8 fails.
        {"header-flipped.flac", flipped (offsets[33] + 5), 0, "damaged data at 00:00:03"},
        // A sample in frame 33: its CRC-16 fails.
        {"body-flipped.flac", flipped (offsets[33] + 4000), 0, "damaged data at 00:00:03"},
        {"large-middle.flac", withLargeBlock ("large-middle-source.flac", {block, block, block, 44000, block, block}), 5 * block + 44000, nullptr},
        {"large-first.flac", withLargeBlock ("large-first-source.flac", {44000, block, block, block}), 3 * block + 44000, nullptr},
        {"cut.flac", juce::MemoryBlock (bytes.getData(), offsets[25] + 3000), 25 * block, "the file ends at 00:00:02 of the 00:00:04 its header gives"},
        {"tagged.flac", tagged, plainFrames, nullptr},
        {"frame-lost.flac", frameLost, 0, "damaged data at 00:00:03"},
        {"frame-lost-no-total.flac", frameLostNoTotal, 0, "damaged data at 00:00:03"},
        {"cut-after-false-sync.flac", falseSync, 25 * block, "the file ends at 00:00:02 of the 00:00:04 its header gives"},
        {"last-flipped.flac", lastFlipped, 0, "damaged data at 00:00:04"},
    };

    for (const bool normalise : {false, true})
    {
        SCOPED_TRACE (normalise ? "normalise" : "scan");
        auto& c = makeCore();

        for (const auto& flac : cases)
        {
            ASSERT_TRUE (file (flac.name).replaceWithData (flac.bytes.getData(), flac.bytes.getSize()));
            import (file (flac.name));
        }

        ASSERT_TRUE (runBatch (normalise));

        for (const auto& flac : cases)
        {
            SCOPED_TRACE (flac.name);
            const auto* job = c.getJobList().getJobByInputFile (file (flac.name));
            ASSERT_NE (job, nullptr);

            if (flac.failure == nullptr)
                EXPECT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
            else
                EXPECT_TRUE (job->getFailureReason().contains (flac.failure)) << job->getFailureReason();

            const auto outputs = job->getOutputFiles();

            if (flac.frames == 0)
            {
                for (const auto& output : outputs)
                    EXPECT_FALSE (juce::File (output).exists()) << output;
                continue;
            }

            EXPECT_EQ (job->getStreamInfo().lengthInSamples, flac.frames);

            if (normalise)
            {
                ASSERT_EQ (outputs.size(), 1);
                EXPECT_EQ (WorkerFixtures::readBack (juce::File (outputs[0])).lengthInSamples, flac.frames);
            }
        }
    }
}

// A 2 s tone and an 8 s noise stream in one Ogg file (of one codec or two, multiplexed by
// ffmpeg or page by page) are two audio streams at once: the first alone was read, and the
// 8 s lost without a word. A video stream beside the audio is no audio stream.
TEST_F (CoreFlacFramesTest, AnOggFileHoldingTwoAudioStreamsAtOnceIsRefusedSayingSo)
{
    auto& c = makeCore();
    const juce::StringArray toneInput{"-f", "lavfi", "-i", "sine=frequency=997:duration=2:sample_rate=48000"};
    const juce::StringArray noiseInput{"-f", "lavfi", "-i", "anoisesrc=duration=8:amplitude=0.1:sample_rate=48000"};

    auto encoded = [] (const juce::File& target, juce::StringArray arguments)
    {
        arguments.add (target.getFullPathName());
        return compressed_fixtures::runFfmpeg (arguments);
    };

    auto withInputs = [] (std::initializer_list<juce::StringArray> parts)
    {
        juce::StringArray arguments;
        for (const auto& part : parts)
            arguments.addArray (part);
        return arguments;
    };

    // Two Ogg Vorbis files, their pages interleaved as an encoder multiplexes them.
    auto interleaved = [&] (const juce::File& target)
    {
        const auto first = target.getSiblingFile ("tone-alone.ogg"), second = target.getSiblingFile ("noise-alone.ogg");
        juce::MemoryBlock a, b;

        if (!encoded (first, withInputs ({toneInput, {"-c:a", "libvorbis"}})) || !encoded (second, withInputs ({noiseInput, {"-c:a", "libvorbis"}})) || !first.loadFileAsData (a) || !second.loadFileAsData (b))
            return false;

        const auto bytes = ogg_pages::multiplex (a, b);
        return target.replaceWithData (bytes.getData(), bytes.getSize());
    };

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        const char* refusal; // the detail of the refusal; nullptr: read as the tone
    };

    const Case cases[] = {
        {"two-vorbis.ogg", [&] (const juce::File& f)
         { return encoded (f, withInputs ({toneInput, noiseInput, {"-map", "0", "-map", "1", "-c:a", "libvorbis"}})); },
         "holds 2 audio streams at once"},
        {"vorbis-opus.ogg", [&] (const juce::File& f)
         { return encoded (f, withInputs ({toneInput, noiseInput, {"-map", "0", "-map", "1", "-c:a:0", "libvorbis", "-c:a:1", "libopus"}})); },
         "holds 2 audio streams at once"},
        {"interleaved.ogg", interleaved, "holds 2 audio streams at once"},
        {"with-video.ogg", [&] (const juce::File& f)
         { return encoded (f, withInputs ({toneInput, {"-f", "lavfi", "-i", "testsrc=duration=2:size=64x48:rate=5", "-map", "0", "-map", "1", "-c:a", "libvorbis", "-c:v", "libtheora"}})); },
         nullptr},
    };

    for (const auto& ogg : cases)
    {
        SCOPED_TRACE (ogg.name);
        ASSERT_TRUE (ogg.make (file (ogg.name)));

        const auto error = c.importFiles (file (ogg.name), false);

        if (ogg.refusal != nullptr)
        {
            EXPECT_EQ (error.getCode(), 3);
            EXPECT_EQ (error.getDescription(), "unsupported audio format");
            EXPECT_EQ (error.getDetailText(), ogg.refusal);
        }
        else
        {
            EXPECT_FALSE (error.isError()) << error.getDescription() << " " << error.getDetailText();
        }
    }

    ASSERT_TRUE (runBatch (true));
    const auto* job = c.getJobList().getJobByInputFile (file ("with-video.ogg"));
    ASSERT_NE (job, nullptr);
    EXPECT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
    EXPECT_EQ (job->getStreamInfo().lengthInSamples, 2 * 48000);
}
} // namespace core_flac_frames_test
