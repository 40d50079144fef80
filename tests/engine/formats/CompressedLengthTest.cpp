// A compressed file's headers only announce its length: a LAME/Xing header counts the
// encoder's delay and padding, a file without one is estimated from its bit rate. Reading
// must deliver exactly the frames that decode (as many as FFmpeg's own command-line decode
// gives), from the same first sample, whatever was announced. An Ogg Vorbis file holds the
// frames its granule positions span, as libvorbisfile reads it.

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/io/OpenedAudioFileSource.h"
#include "support/CompressedFixtures.h"
#include "support/VorbisFileReference.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace
{
using compressed_fixtures::Encoding;

constexpr double fixtureSeconds = 3.0;
constexpr int scanBlockFrames = 4096; // what the worker's scan asks for

/** Reads the source in scan-sized blocks until it ends (at most 1000 blocks, so that a
    source that never ends fails instead of hanging). */
juce::AudioBuffer<float> readThroughSource (AudioFileSource& source, StreamInfo info)
{
    source.prepare (info);
    juce::AudioBuffer<float> block (info.getNumChannels(), scanBlockFrames);
    juce::AudioBuffer<float> everything (info.getNumChannels(), 0);
    int numFrames = 0;

    for (int blocks = 0; source.hasMoreData() && blocks < 1000; ++blocks)
    {
        block.clear();
        juce::AudioSourceChannelInfo request (&block, 0, scanBlockFrames);
        source.produceBlock (request);
        everything.setSize (everything.getNumChannels(), numFrames + request.numSamples, true);

        for (int ch = 0; ch < everything.getNumChannels(); ++ch)
            everything.copyFrom (ch, numFrames, block, ch, 0, request.numSamples);

        numFrames += request.numSamples;
    }

    return everything;
}

/** The largest difference between the samples read and ffmpeg's decode, over all of them.
    A shift of one sample moves the noise in the fixture by far more than any tolerance. */
float largestDifference (const juce::AudioBuffer<float>& read, const juce::AudioBuffer<float>& reference)
{
    float largest = 0.0f;
    const int numFrames = juce::jmin (read.getNumSamples(), reference.getNumSamples());

    for (int ch = 0; ch < reference.getNumChannels(); ++ch)
        for (int i = 0; i < numFrames; ++i)
            largest = juce::jmax (largest, std::abs (read.getSample (ch, i) - reference.getSample (ch, i)));

    return largest;
}

class CompressedLength : public ::testing::TestWithParam<Encoding>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (compressed_fixtures::encode (file, GetParam(), fixtureSeconds));
        reference = isOggVorbis() ? vorbis_reference::read (file).samples : compressed_fixtures::decodeWithFfmpeg (file, 2);
        ASSERT_EQ (reference.getNumChannels(), 2);
        ASSERT_GT (reference.getNumSamples(), 0);
    }

    bool isOggVorbis() const { return juce::String (GetParam().extension) == ".ogg"; }

    fixtures::TempFolder temp;
    juce::File file{temp.file (juce::String ("fixture") + GetParam().extension)};
    juce::AudioBuffer<float> reference;
};

/** The formats read through FFmpeg: all of them. */
class FFmpegReadLength : public CompressedLength
{
};

TEST_P (CompressedLength, TheSourceDeliversExactlyWhatDecodes)
{
    auto opened = openAudioFileSource (file);
    ASSERT_NE (opened.source, nullptr) << opened.error.code;

    const auto read = readThroughSource (*opened.source, opened.info);
    EXPECT_EQ (read.getNumSamples(), reference.getNumSamples()) << "announced " << opened.info.lengthInSamples;
    EXPECT_TRUE (opened.source->getResult().wasOk()) << opened.source->getResult().getErrorMessage();
    EXPECT_FALSE (opened.source->hasMoreData());

    // Every format goes through the same libavcodec decoders as the ffmpeg tool; libvorbis
    // computes Vorbis's inverse transform in another order of float operations.
    EXPECT_LE (largestDifference (read, reference), isOggVorbis() ? 1.0e-5f : 0.0f);
}

// The announced length never bounds reading: a reader told nothing (0), too little or far
// too much still ends exactly where decoding ends, with no silence added at the end.
TEST_P (FFmpegReadLength, AnyAnnouncedLengthEndsWhereDecodingEnds)
{
    const juce::int64 decodedFrames = reference.getNumSamples();

    for (const juce::int64 announced : {(juce::int64)0, (juce::int64)1000, decodedFrames - 1, decodedFrames + 1, 10 * decodedFrames})
    {
        SCOPED_TRACE (announced);
        auto opened = openAudioFileSource (file);
        ASSERT_NE (opened.source, nullptr);

        // The probe may have reached the end already for a tiny file; these are seconds long.
        auto* reader = dynamic_cast<CompressedAudioFormatReader*> (opened.source->getReader());
        ASSERT_NE (reader, nullptr);
        ASSERT_FALSE (reader->hasFoundEnd());
        reader->lengthInSamples = announced;
        opened.info.lengthInSamples = announced;

        const auto read = readThroughSource (*opened.source, opened.info);
        EXPECT_EQ (read.getNumSamples(), decodedFrames);
        EXPECT_TRUE (opened.source->getResult().wasOk());
        EXPECT_TRUE (reader->hasFoundEnd());
        EXPECT_EQ (reader->lengthInSamples, decodedFrames);
        EXPECT_LT (largestDifference (read, reference), 1.0e-3f);

        // Read again from the start, as a second pass does: the end found bounds it now.
        const auto again = readThroughSource (*opened.source, opened.info);
        EXPECT_EQ (again.getNumSamples(), decodedFrames);
        EXPECT_TRUE (opened.source->getResult().wasOk());
    }
}

// The reader itself: a read across the end of decoding delivers what decoded and clears
// the rest; reads past the end found are silence; neither fails.
TEST_P (FFmpegReadLength, AReadAcrossTheEndDeliversWhatDecoded)
{
    auto opened = openAudioFileSource (file);
    ASSERT_NE (opened.source, nullptr);
    auto& reader = *opened.source->getReader();
    const int decodedFrames = reference.getNumSamples();

    juce::AudioBuffer<float> tail (2, 3000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (tail.getWritePointer (ch), 7.0f, 3000);

    ASSERT_TRUE (reader.read (&tail, 0, 3000, decodedFrames - 1000, true, true));
    EXPECT_EQ (reader.lengthInSamples, decodedFrames);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR (tail.getSample (ch, i), reference.getSample (ch, decodedFrames - 1000 + i), isOggVorbis() ? 1.0e-5f : 0.0f) << i;
        for (int i = 1000; i < 3000; ++i)
            ASSERT_EQ (tail.getSample (ch, i), 0.0f) << i;
    }

    juce::AudioBuffer<float> beyond (2, 100);
    EXPECT_TRUE (reader.read (&beyond, 0, 100, decodedFrames + 50, true, true));
    EXPECT_EQ (beyond.getMagnitude (0, 100), 0.0f);
}

std::string encodingName (const ::testing::TestParamInfo<Encoding>& testInfo)
{
    return testInfo.param.name;
}

INSTANTIATE_TEST_SUITE_P (Formats, CompressedLength, ::testing::ValuesIn (compressed_fixtures::allEncodings()), encodingName);
INSTANTIATE_TEST_SUITE_P (Formats, FFmpegReadLength, ::testing::ValuesIn (compressed_fixtures::allEncodings()), encodingName);
} // namespace
