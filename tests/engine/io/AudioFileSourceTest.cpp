/*
 * Drives the audio file sources and sinks through whole runs and checks the samples, block sizes,
 * ends and errors they give. A source gets its readers or files, then prepare(), then
 * produceBlock() until hasMoreData() is false, and it shortens the block's numSamples to the
 * frames delivered. A sink goes through prepare(), consumeBlock() and release(), after which its
 * file is probed or read back. StreamInfo carries rate, length, block size and channel mask to
 * both ends. Failures are not returned by these calls but kept for getResult(), so a run must ask
 * for it at the end.
 */
#include "engine/io/AudioFileSink.h"
#include "engine/io/FileProbe.h"
#include "engine/io/MultiAudioFileSink.h"
#include "engine/io/MultiAudioFileSource.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using fixtures::TempFolder;

// Moves the probe's reader into a new source and leaves prepare() to the caller, who may first
// change the info, such as its start position. If the probe fails it returns null and leaves info
// untouched, so a caller checks the pointer before using either.
std::unique_ptr<AudioFileSource> openSource (const juce::File& file, StreamInfo& info)
{
    auto probe = probeAudioFile (file);
    if (probe.failed())
        return nullptr;
    info = probe.info;
    auto source = makeAudioFileSource();
    source->setReader (std::move (probe.reader));
    return source;
}

TEST (AudioFileSource, IntegerSamplesScaleByTwoToTheMinus31)
{
    TempFolder temp;
    fixtures::RawWav wav;
    wav.numChannels = 1;
    wav.bitsPerSample = 32;
    // Divided by 2^31, the smallest value gives -1, 2^30 gives 0.5 and -2^29 gives -0.25. The
    // largest, 2^31 - 1, needs 31 bits where a float holds 24, so it is expected as 1.0.
    wav.samples = {std::numeric_limits<juce::int32>::min(), std::numeric_limits<juce::int32>::max(), 0, 1 << 30, -(1 << 29)};
    const auto file = temp.file ("int32.wav");
    ASSERT_TRUE (fixtures::writeRawWav (file, wav));

    StreamInfo info;
    auto source = openSource (file, info);
    ASSERT_NE (source, nullptr);
    source->prepare (info);

    juce::AudioBuffer<float> buffer (1, 16);
    buffer.clear();
    juce::AudioSourceChannelInfo block (&buffer, 0, 16);
    source->produceBlock (block);

    // Sixteen frames were asked for and the file holds five, so the block is shortened instead of
    // being padded with silence.
    ASSERT_EQ (block.numSamples, 5);
    const float expected[] = {-1.0f, 1.0f, 0.0f, 0.5f, -0.25f}; // exact: every value is a power of two times 2^-31
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (buffer.getSample (0, i), expected[i]) << i;
    // clear() above set JUCE's cleared flag. If it were still set after samples were written,
    // later buffer calls such as applyGain would take the buffer for silence and skip it.
    EXPECT_FALSE (buffer.hasBeenCleared());
}

TEST (AudioFileSource, FloatFilesPassThroughUnscaled)
{
    TempFolder temp;
    const auto file = temp.file ("float.wav");
    juce::WavAudioFormat format;
    ASSERT_TRUE (fixtures::writeWithJuce (format, file, 48000.0, juce::AudioChannelSet::stereo(), 32, 300));

    StreamInfo info;
    auto source = openSource (file, info);
    ASSERT_NE (source, nullptr);
    source->prepare (info);
    juce::AudioBuffer<float> buffer (2, 300);
    juce::AudioSourceChannelInfo block (&buffer, 0, 300);
    source->produceBlock (block);
    ASSERT_EQ (block.numSamples, 300);
    // Equality can be exact because 32-bit WAV samples are floats from end to end. The integer
    // factor of 2^-31, applied here by mistake, would leave almost nothing of them.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), fixtures::testSample (ch, i, 48000.0));
}

TEST (AudioFileSource, BlocksRespectMaxBlockSizeAndTheEnd)
{
    TempFolder temp;
    const auto file = temp.file ("take.wav");
    juce::WavAudioFormat format;
    ASSERT_TRUE (fixtures::writeWithJuce (format, file, 48000.0, juce::AudioChannelSet::stereo(), 24, 10000));

    StreamInfo info;
    auto source = openSource (file, info);
    ASSERT_NE (source, nullptr);
    source->setPosition (777); // overwritten by prepare, which takes startPosition
    source->prepare (info);
    EXPECT_EQ (source->getPosition(), 0);

    juce::AudioBuffer<float> buffer (2, 8192);
    // Each call asks for 8192 frames and gets at most 4096, so 10000 come as 4096 + 4096 + 1808.
    // Calls after the end give empty blocks and are no error.
    const int expectedBlocks[] = {4096, 4096, 1808, 0, 0};
    juce::int64 total = 0;
    for (int expected : expectedBlocks)
    {
        // Made anew for each call because produceBlock() shortens numSamples: a reused one would
        // ask for only 1808 frames, or none, the next time.
        juce::AudioSourceChannelInfo block (&buffer, 0, 8192);
        block.clearActiveBufferRegion();
        source->produceBlock (block);
        EXPECT_EQ (block.numSamples, expected);
        EXPECT_EQ (block.startSample, 0);
        // total still counts only the earlier blocks here, so total + i is the sample's index in
        // the file.
        for (int i = 0; i < block.numSamples; i += 97)
            ASSERT_NEAR (buffer.getSample (1, i), fixtures::testSample (1, total + i, 48000.0), 1.0e-6); // 24-bit quantisation
        total += block.numSamples;
        EXPECT_EQ (source->getPosition(), total);
    }
    EXPECT_FALSE (source->hasMoreData());
    EXPECT_TRUE (source->getResult().wasOk());
}

TEST (AudioFileSource, StartsAtTheStreamsStartPosition)
{
    TempFolder temp;
    const auto file = temp.file ("take.wav");
    juce::WavAudioFormat format;
    ASSERT_TRUE (fixtures::writeWithJuce (format, file, 48000.0, juce::AudioChannelSet::mono(), 32, 1000));

    StreamInfo info;
    auto source = openSource (file, info);
    // Must be set before prepare(), which takes the position from the info. Of 1000 frames, 400
    // are left from frame 600 on.
    info.startPosition = 600;
    source->prepare (info);
    juce::AudioBuffer<float> buffer (1, 1000);
    juce::AudioSourceChannelInfo block (&buffer, 0, 1000);
    source->produceBlock (block);
    ASSERT_EQ (block.numSamples, 400);
    EXPECT_EQ (buffer.getSample (0, 0), fixtures::testSample (0, 600, 48000.0));
}

/** A reader that fails every read after its first frames, as a file that breaks part-way. */
class BreakingReader : public juce::AudioFormatReader
{
public:
    // There is no stream behind this reader, so the format fields that a real one takes from a
    // file header are filled in by hand.
    BreakingReader()
        : juce::AudioFormatReader (nullptr, "test")
    {
        sampleRate = 48000.0;
        bitsPerSample = 16;
        lengthInSamples = 10000;
        numChannels = 1;
    }

    // Fills the samples even when it reports failure, so only the return value tells a good read
    // from a bad one. A read succeeds if it ends by frame 5000: 0 + 4096 does, 4096 + 4096 = 8192
    // does not.
    bool readSamples (int* const* dest, int, int offset, juce::int64 start, int num) override
    {
        for (int i = 0; i < num; ++i)
            dest[0][offset + i] = 1 << 30;
        return start + num <= 5000;
    }
};

TEST (AudioFileSource, AFailedReadIsReportedNotSilence)
{
    StreamInfo info;
    info.sampleRate = 48000.0;
    info.lengthInSamples = 10000;
    info.maxBlockSize = 4096;
    auto source = makeAudioFileSource();
    source->setReader (std::make_unique<BreakingReader>());
    source->prepare (info);

    juce::AudioBuffer<float> buffer (1, 4096);
    juce::AudioSourceChannelInfo first (&buffer, 0, 4096);
    source->produceBlock (first);
    EXPECT_EQ (first.numSamples, 4096);
    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);

    juce::AudioSourceChannelInfo second (&buffer, 0, 4096);
    source->produceBlock (second);
    // The failed block is emptied although the reader wrote samples into it, and hasMoreData()
    // turns false so that a reading loop ends. Only getResult() tells this from a normal end.
    EXPECT_EQ (second.numSamples, 0);
    EXPECT_FALSE (source->hasMoreData());
    EXPECT_TRUE (source->getResult().failed());
}

/** A reader of a steady half-scale signal that never fails, of any length and width. */
class SteadyReader : public juce::AudioFormatReader
{
public:
    SteadyReader (int channels, juce::int64 frames)
        : juce::AudioFormatReader (nullptr, "test")
    {
        sampleRate = 48000.0;
        bitsPerSample = 16;
        lengthInSamples = frames;
        numChannels = (unsigned int)channels;
    }

    // JUCE lets a caller pass null for a channel it does not want, so such entries are skipped.
    // The value 2^30 is half scale and arrives as 0.5.
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int num) override
    {
        for (int ch = 0; ch < numDest; ++ch)
            if (dest[ch] != nullptr)
                std::fill (dest[ch] + offset, dest[ch] + offset + num, 1 << 30);
        return true;
    }
};

// Every block is bounded by what was asked, the buffer, the stream's block size, the stream's
// length and the reader's own length, and the source ends: a stream without a block size or
// one that claims more frames than the file holds must not deliver empty blocks for ever.
TEST (AudioFileSource, BlocksAreBoundedAndTheSourceEnds)
{
    struct Case
    {
        const char* what;
        int maxBlockSize;
        juce::int64 streamLength, readerLength;
        int bufferChannels, bufferFrames, askedFrames;
        std::vector<int> expectedBlocks;
    };
    // The smallest bound decides each block. In the second row the stream claims 5000 frames but
    // the reader has 600, so blocks of 256 give 256 + 256 + 88; in the fourth, 4096 are asked of a
    // buffer of 100, which gives 100 + 100 + 50.
    const Case cases[] = {
        {"no block size", 0, 1000, 1000, 2, 300, 300, {300, 300, 300, 100}},
        {"stream claims more than the file", 256, 5000, 600, 2, 512, 512, {256, 256, 88}},
        {"file holds more than the stream", 0, 500, 5000, 2, 512, 512, {500}},
        {"asks more than the buffer holds", 4096, 250, 250, 2, 100, 4096, {100, 100, 50}},
        {"buffer narrower than the stream", 4096, 300, 300, 1, 200, 200, {200, 100}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StreamInfo info;
        info.sampleRate = 48000.0;
        // Two channels, to match the reader below. The buffer's width comes from the row and may
        // be smaller, and then only the channels it has are filled.
        info.wavMultiChannelMask = 0x3;
        info.lengthInSamples = c.streamLength;
        info.maxBlockSize = c.maxBlockSize;
        auto source = makeAudioFileSource();
        source->setReader (std::make_unique<SteadyReader> (2, c.readerLength));
        source->prepare (info);

        juce::AudioBuffer<float> buffer (c.bufferChannels, c.bufferFrames);
        std::vector<int> blocks;
        // No row expects more than four blocks, so the limit of 100 turns a source that never ends
        // into a failed comparison instead of a test that hangs.
        while (source->hasMoreData() && blocks.size() < 100)
        {
            juce::AudioSourceChannelInfo block (&buffer, 0, c.askedFrames);
            source->produceBlock (block);
            blocks.push_back (block.numSamples);
            // An empty block has no last frame: numSamples - 1 would be index -1.
            for (int ch = 0; ch < c.bufferChannels && block.numSamples > 0; ++ch)
                ASSERT_EQ (buffer.getSample (ch, block.numSamples - 1), 0.5f);
        }

        EXPECT_EQ (blocks, c.expectedBlocks);
        EXPECT_TRUE (source->getResult().wasOk());
    }
}

TEST (MultiAudioFileSource, ReadersAreOrderedByKey)
{
    TempFolder temp;
    auto formats = juce::WavAudioFormat();
    // Added out of order and with a gap at 2, so neither the order of adding nor the key itself
    // can serve as the channel index. Sorted, keys 0, 1 and 3 become channels 0, 1 and 2.
    const int keys[] = {1, 0, 3};
    auto source = std::make_unique<MultiAudioFileSource>();

    for (int k : keys)
    {
        fixtures::RawWav wav;
        wav.numChannels = 1;
        wav.samples.assign (100, (k + 1) << 28); // channel with key k holds (k + 1) / 8
        const auto file = temp.file ("take_" + juce::String (k) + ".wav");
        ASSERT_TRUE (fixtures::writeRawWav (file, wav));
        auto probe = probeAudioFile (file);
        ASSERT_FALSE (probe.failed());
        source->addReader (k, std::move (probe.reader));
    }

    StreamInfo info;
    info.sampleRate = 48000.0;
    info.lengthInSamples = 100;
    info.maxBlockSize = 4096;
    // Bits 0, 1 and 3, the same places as the keys: three channels, not four, although the highest
    // key is 3.
    info.wavMultiChannelMask = 0xB;
    info.multiMonoStream = true;
    source->prepare (info);

    juce::AudioBuffer<float> buffer (3, 128);
    juce::AudioSourceChannelInfo block (&buffer, 0, 128);
    source->produceBlock (block);
    ASSERT_EQ (block.numSamples, 100);
    EXPECT_EQ (buffer.getSample (0, 50), 0.125f); // key 0
    EXPECT_EQ (buffer.getSample (1, 50), 0.25f);  // key 1
    EXPECT_EQ (buffer.getSample (2, 50), 0.5f);   // key 3
    EXPECT_FALSE (source->hasMoreData());
}

// A file of a split-mono group cut or grown while the group is read fails the read, naming
// the time, as a single file does (the job core's tests cover every format that way).
TEST (MultiAudioFileSource, AChannelFileThatChangesWhileReadFailsTheRead)
{
    constexpr int rate = 48000;
    constexpr juce::int64 frames = 4 * rate;

    for (const bool cut : {true, false})
    {
        SCOPED_TRACE (cut ? "cut to half" : "grown");
        TempFolder temp;
        auto source = std::make_unique<MultiAudioFileSource>();

        for (int k = 0; k < 2; ++k)
        {
            fixtures::RawWav wav;
            wav.numChannels = 1;
            wav.samples.assign ((size_t)frames, 1 << 28);
            const auto file = temp.file (k == 0 ? "take_L.wav" : "take_R.wav");
            ASSERT_TRUE (fixtures::writeRawWav (file, wav));
            // Hands over the file instead of an open reader, so the source opens it itself in
            // openFile(), which has to come after the last addFile() and before prepare().
            source->addFile (k, file);
        }

        ASSERT_TRUE (source->openFile().wasOk());

        StreamInfo info;
        info.sampleRate = rate;
        info.lengthInSamples = frames;
        info.maxBlockSize = 4096;
        info.wavMultiChannelMask = 0x3;
        info.multiMonoStream = true;
        source->prepare (info);

        juce::AudioBuffer<float> buffer (2, 4096);
        juce::int64 read = 0;

        // Stops at the first block that reaches one second: with full blocks that is 12 * 4096 =
        // 49152 frames, well before both the cut at about two seconds and the end at four.
        for (; read < rate && source->hasMoreData();)
        {
            juce::AudioSourceChannelInfo block (&buffer, 0, 4096);
            source->produceBlock (block);
            read += block.numSamples;
        }

        ASSERT_TRUE (source->getResult().wasOk());

        const auto right = temp.file ("take_R.wav");
        bool changed = false;
        // Joined at once, so the change is complete before the next read and changed can be read
        // here without a lock.
        std::thread ([&]
                     {
                         if (cut)
                         {
                             changed = ::truncate (right.getFullPathName().toRawUTF8(), right.getSize() / 2) == 0;
                             return;
                         }

                         // A juce::FileOutputStream on an existing file starts at its end, so this
                         // appends. The bytes may still sit in its buffer after the write; its
                         // destructor flushes them when the lambda ends, which join() waits for.
                         juce::FileOutputStream out (right);
                         changed = out.openedOk() && out.writeRepeatedByte (0, 4096); })
            .join();
        ASSERT_TRUE (changed);

        while (source->hasMoreData())
        {
            juce::AudioSourceChannelInfo block (&buffer, 0, 4096);
            source->produceBlock (block);
            read += block.numSamples;
        }

        // For the cut file at most one block beyond the half, 96000 + 4096 frames, may be counted.
        // The grown one still holds the old audio, so all 192000 frames may come before the
        // failure, but not one more.
        EXPECT_LT (read, cut ? frames / 2 + 4096 : frames + 1);
        ASSERT_TRUE (source->getResult().failed());
        EXPECT_TRUE (source->getResult().getErrorMessage().startsWith ("reading the audio failed: the file")) << source->getResult().getErrorMessage();
        // The cut lies near frame 96000, and the last full block before it ends at 23 * 4096 =
        // 94208, or 1.96 s. A failure noticed at once or only at the cut therefore names second 1,
        // while the grown file is reported at its old end, second 4.
        EXPECT_TRUE (source->getResult().getErrorMessage().endsWith (cut ? " at 00:00:01" : " at 00:00:04")) << source->getResult().getErrorMessage();
    }
}

TEST (AudioFileSink, RoundTripKeepsSamplesAndTheChannelMask)
{
    TempFolder temp;
    const auto input = temp.file ("in.wav");
    juce::WavAudioFormat format;
    juce::AudioChannelSet fivePointOne;
    // JUCE's channel types count from 1 and the mask's bits from 0, so bit 0 becomes type 1 (left)
    // and bit 5 becomes type 6.
    for (int bit : {0, 1, 2, 3, 4, 5})
        fivePointOne.addChannel ((juce::AudioChannelSet::ChannelType) (bit + 1));
    // 6 channels whose mask is 5.1 back (0x3F), not JUCE's default 6-channel layout
    ASSERT_TRUE (fixtures::writeWithJuce (format, input, 48000.0, fivePointOne, 24, 5000));

    StreamInfo info;
    auto source = openSource (input, info);
    ASSERT_NE (source, nullptr);
    ASSERT_EQ (info.wavMultiChannelMask, 0x3F);

    const auto output = temp.file ("out/sub/result.wav"); // missing folders are created
    auto sink = makeWavFileSink (output.getFullPathName(), info);
    source->prepare (info);
    sink->prepare (info);
    juce::AudioBuffer<float> buffer (6, 4096);
    while (source->hasMoreData())
    {
        juce::AudioSourceChannelInfo block (&buffer, 0, 4096);
        block.clearActiveBufferRegion();
        source->produceBlock (block);
        sink->consumeBlock (block);
    }
    // The result is asked for after release(), so that a failure anywhere in the run counts, and
    // the sink is gone before its file is opened again.
    sink->release();
    EXPECT_TRUE (sink->getResult().wasOk()) << sink->getResult().getErrorMessage();
    sink.reset();

    const auto back = probeAudioFile (output);
    ASSERT_FALSE (back.failed());
    EXPECT_EQ (back.info.wavMultiChannelMask, 0x3F);
    EXPECT_EQ (back.info.lengthInSamples, 5000);
    EXPECT_EQ (back.info.bitsPerSample, 24);

    juce::AudioBuffer<float> a (6, 5000), b (6, 5000);
    // Reads the input through JUCE alone, so a fault in the source under test cannot appear on
    // both sides and cancel out. The reader takes over the released stream, and true has it
    // deleted if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> original (format.createReaderFor (input.createInputStream().release(), true));
    original->read (&a, 0, 5000, 0, true, true);
    back.reader->read (&b, 0, 5000, 0, true, true);
    for (int ch = 0; ch < 6; ++ch)
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i; // 24-bit to 24-bit is lossless
}

TEST (AudioFileSink, MetadataCountsAreBoundedByTheEntriesPresent)
{
    // JUCE's writer makes one entry per count, filling the missing ones with defaults:
    // counts that a damaged file (or another format's tags) states must not reach it.
    TempFolder temp;
    StreamInfo info;
    info.sampleRate = 48000.0;
    info.bitsPerSample = 16;
    info.wavMultiChannelMask = 0x3;
    info.maxBlockSize = 4096;
    // The stated counts are 1000000, 70000 and 3, while the loop below adds only entries 0 and 1
    // for cues and loops and none for labels. What reaches the file must be 2, 2 and no label
    // count at all.
    info.metaData.set ("NumCuePoints", "1000000");
    info.metaData.set ("NumCueLabels", "70000");
    info.metaData.set ("NumSampleLoops", "3");
    info.metaData.set ("MidiUnityNote", "60");

    for (int i = 0; i < 2; ++i)
    {
        info.metaData.set ("Cue" + juce::String (i) + "Identifier", juce::String (i + 1));
        info.metaData.set ("Cue" + juce::String (i) + "Offset", juce::String (100 * i));
        info.metaData.set ("Loop" + juce::String (i) + "Type", "0");
        info.metaData.set ("Loop" + juce::String (i) + "Identifier", juce::String (i));
    }

    const auto output = temp.file ("meta.wav");
    auto sink = makeWavFileSink (output.getFullPathName(), info);
    sink->prepare (info);
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    juce::AudioSourceChannelInfo block (&buffer, 0, 1000);
    sink->consumeBlock (block);
    sink->release();
    ASSERT_TRUE (sink->getResult().wasOk()) << sink->getResult().getErrorMessage();
    sink.reset();

    const auto back = probeAudioFile (output);
    ASSERT_FALSE (back.failed());
    EXPECT_EQ (back.info.lengthInSamples, 1000);
    EXPECT_EQ (back.info.metaData["NumCuePoints"], "2");
    EXPECT_EQ (back.info.metaData["NumSampleLoops"], "2");
    EXPECT_EQ (back.info.metaData["Cue1Offset"], "100");
    EXPECT_FALSE (back.info.metaData.containsKey ("NumCueLabels"));
    // 1000 frames of two 16-bit channels are 4000 bytes. A WAV cue point takes 24, so the stated
    // million would add 24 MB.
    EXPECT_LT (output.getSize(), 1000 * 4 + 4096); // the audio, a header, a few small chunks
}

TEST (AudioFileSink, BitDepthsTheWavWriterLacksRoundUp)
{
    struct Case
    {
        int requested, written;
    };
    // Between two depths the next higher one is taken, 12 to 16 and 20 to 24. A depth of 0,
    // meaning none stated, becomes 16, and one above the highest is lowered to it, 48 to 32.
    const Case cases[] = {{8, 8}, {12, 16}, {16, 16}, {20, 24}, {24, 24}, {32, 32}, {0, 16}, {48, 32}};
    TempFolder temp;

    for (const auto& c : cases)
    {
        StreamInfo info;
        info.sampleRate = 44100.0;
        info.bitsPerSample = c.requested;
        info.wavMultiChannelMask = 1;
        const auto file = temp.file ("bits" + juce::String (c.requested) + ".wav");
        // Uses the target without a sink around it, so opening, writing and closing each return
        // their own result. The file is probed only after closeWriter().
        auto target = makeWavFileTarget (file.getFullPathName(), info);
        ASSERT_TRUE (target->openWriter().wasOk()) << c.requested;
        juce::AudioBuffer<float> silence (1, 10);
        silence.clear();
        EXPECT_TRUE (target->write (silence.getArrayOfReadPointers(), 10).wasOk());
        EXPECT_TRUE (target->closeWriter().wasOk());

        auto probe = probeAudioFile (file);
        ASSERT_FALSE (probe.failed()) << c.requested;
        EXPECT_EQ (probe.info.bitsPerSample, c.written) << c.requested;
    }
}

TEST (AudioFileSink, WritesTheSameFileAsJucesFloatWriter)
{
    // Samples over full scale, exactly at it and just below it, and a call longer than the
    // target converts at once: every depth must give JUCE's own bytes.
    struct Case
    {
        int bits, mask;
    };
    const Case cases[] = {{8, 0x4}, {16, 0x3}, {24, 0x7}, {32, 0x3}};
    // An odd count: one 8-bit channel gives 10007 bytes and three 24-bit channels give 90063. RIFF
    // pads chunks of odd size to an even one, so the padding is compared too.
    constexpr int numFrames = 10007;
    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        StreamInfo info;
        info.sampleRate = 48000.0;
        info.bitsPerSample = c.bits;
        info.wavMultiChannelMask = c.mask;
        const int numChannels = info.getNumChannels();

        juce::AudioBuffer<float> signal (numChannels, numFrames);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numFrames; ++i)
                signal.setSample (ch, i, 1.3f * fixtures::testSample (ch, i, 48000.0) * 2.0f);
        // 0.99999994 is the largest float below 1, where scaling and rounding can reach or pass
        // the highest integer. 1.0e-9 is far below one 24-bit step of about 1.2e-7, so it vanishes
        // at the integer depths but not in 32-bit float.
        const float edges[] = {1.0f, -1.0f, 0.99999994f, -0.99999994f, 2.0f, -2.0f, 1.0e-9f};
        for (int i = 0; i < (int)std::size (edges); ++i)
            signal.setSample (0, i, edges[i]);

        const auto ours = temp.file ("ours" + juce::String (c.bits) + ".wav");
        auto target = makeWavFileTarget (ours.getFullPathName(), info);
        ASSERT_TRUE (target->openWriter().wasOk());
        ASSERT_TRUE (target->write (signal.getArrayOfReadPointers(), numFrames).wasOk());
        ASSERT_TRUE (target->closeWriter().wasOk());

        const auto theirs = temp.file ("juce" + juce::String (c.bits) + ".wav");
        {
            // The writer lives only in this scope because JUCE completes the header and closes the
            // stream when it is destroyed. Loaded any earlier, the file could lack its final
            // lengths.
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
                theirs.createOutputStream().release(), 48000.0,
                AudioFileTarget::channelSetFor (c.mask, numChannels), c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromFloatArrays (signal.getArrayOfReadPointers(), numChannels, numFrames));
        }

        juce::MemoryBlock oursBytes, theirsBytes;
        ASSERT_TRUE (ours.loadFileAsData (oursBytes));
        ASSERT_TRUE (theirs.loadFileAsData (theirsBytes));
        EXPECT_TRUE (oursBytes == theirsBytes);
    }
}

TEST (AudioFileSink, UnwritableFolderIsAnErrorAndLeavesNoFile)
{
    TempFolder temp;
    const auto notAFolder = temp.file ("plain.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    // The parent is a plain file, so no folder can be made there whatever rights the test runs
    // with.
    const auto output = notAFolder.getChildFile ("out.wav");

    StreamInfo info;
    info.sampleRate = 48000.0;
    info.bitsPerSample = 16;
    info.wavMultiChannelMask = 3;
    auto sink = makeWavFileSink (output.getFullPathName(), info);
    sink->prepare (info);
    EXPECT_TRUE (sink->getResult().failed());
    juce::AudioBuffer<float> buffer (2, 10);
    buffer.clear();
    // A caller that does not look at the result goes on after a failed prepare(), so the block and
    // release() must do no harm and the error must outlast both.
    sink->consumeBlock (juce::AudioSourceChannelInfo (&buffer, 0, 10));
    sink->release();
    EXPECT_TRUE (sink->getResult().failed());
    EXPECT_FALSE (output.exists());

    // A sink may be built without a target; it then reports the failure from prepare() on instead
    // of using the null pointer.
    auto noTarget = std::make_unique<AudioFileSink> (nullptr);
    noTarget->prepare (info);
    EXPECT_TRUE (noTarget->getResult().failed());
}

TEST (AudioFileSink, SecondPrepareReplacesTheFile)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");
    StreamInfo info;
    info.sampleRate = 48000.0;
    info.bitsPerSample = 16;
    info.wavMultiChannelMask = 1;
    auto sink = makeWavFileSink (output.getFullPathName(), info);
    juce::AudioBuffer<float> buffer (1, 500);
    buffer.clear();

    for (int run = 0; run < 2; ++run)
    {
        sink->prepare (info);
        // The second run is the shorter one on purpose: appending would leave 700 frames, and
        // writing over the old file without cutting it could leave 500, so only a replaced file
        // gives 200.
        sink->consumeBlock (juce::AudioSourceChannelInfo (&buffer, 0, run == 0 ? 500 : 200));
        sink->release();
        ASSERT_TRUE (sink->getResult().wasOk());
    }
    sink.reset();
    EXPECT_EQ (probeAudioFile (output).info.lengthInSamples, 200);
}

TEST (MultiAudioFileSink, EachChannelGoesToItsMonoFile)
{
    TempFolder temp;
    StreamInfo mono;
    mono.sampleRate = 48000.0;
    mono.bitsPerSample = 24;
    mono.wavMultiChannelMask = 1;
    auto sink = std::make_unique<MultiAudioFileSink>();
    const juce::File files[] = {temp.file ("take_L.wav"), temp.file ("take_R.wav"), temp.file ("missing/dir/../take_C.wav")};
    // The order of adding decides the channel: the first target gets channel 0 of the block, the
    // third channel 2.
    for (const auto& file : files)
        sink->addTarget (makeWavFileTarget (file.getFullPathName(), mono));

    StreamInfo group = mono;
    // The group's mask has three bits for the three targets, while each target keeps the mono info
    // it was made with and so writes a file of one channel.
    group.wavMultiChannelMask = 7;
    group.multiMonoStream = true;
    sink->prepare (group);
    auto signal = fixtures::testSignal (3, 3000, 48000.0);
    sink->consumeBlock (juce::AudioSourceChannelInfo (&signal, 0, 3000));
    sink->release();
    EXPECT_TRUE (sink->getResult().wasOk()) << sink->getResult().getErrorMessage();
    sink.reset();

    for (int ch = 0; ch < 3; ++ch)
    {
        StreamInfo info;
        // Reads each file back as an ordinary mono file, so a mix-up of channels shows as a
        // difference from the signal of that channel.
        auto source = openSource (files[ch], info);
        ASSERT_NE (source, nullptr) << ch;
        EXPECT_EQ (info.getNumChannels(), 1);
        source->prepare (info);
        juce::AudioBuffer<float> buffer (1, 3000);
        juce::AudioSourceChannelInfo block (&buffer, 0, 3000);
        source->produceBlock (block);
        ASSERT_EQ (block.numSamples, 3000);
        for (int i = 0; i < 3000; i += 101)
            ASSERT_NEAR (buffer.getSample (0, i), signal.getSample (ch, i), 1.0e-6) << ch; // 24-bit quantisation
    }
}

TEST (MultiAudioFileSink, OneUnwritableTargetIsReportedAndTheOthersAreWritten)
{
    TempFolder temp;
    const auto blocker = temp.file ("file.txt");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    StreamInfo mono;
    mono.sampleRate = 48000.0;
    mono.bitsPerSample = 16;
    mono.wavMultiChannelMask = 1;
    auto sink = std::make_unique<MultiAudioFileSink>();
    sink->addTarget (makeWavFileTarget (temp.file ("a_L.wav").getFullPathName(), mono));
    // This path lies below a plain file, so this target cannot be opened while the one added
    // before it can.
    sink->addTarget (makeWavFileTarget (blocker.getChildFile ("a_R.wav").getFullPathName(), mono));

    sink->prepare (mono);
    auto signal = fixtures::testSignal (2, 100, 48000.0);
    sink->consumeBlock (juce::AudioSourceChannelInfo (&signal, 0, 100));
    sink->release();
    EXPECT_TRUE (sink->getResult().failed());
    sink.reset();
    // The first file is complete with its 100 frames, so the failed target neither stopped the run
    // nor cost the other channel its audio.
    EXPECT_EQ (probeAudioFile (temp.file ("a_L.wav")).info.lengthInSamples, 100);
}
} // namespace
