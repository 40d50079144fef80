// Short Ogg Vorbis files normalised by the real Core: a file is as long as its granule
// positions say (libvorbisfile's ov_pcm_total), from the frame they make the first, and its
// output is as long as it. Files of one audio page (under about a second, as FFmpeg writes
// them) read hundreds of frames too long or too short when FFmpeg's own trimming was taken.

#include "core/support/CoreFixtures.h"
#include "support/CompressedFixtures.h"
#include "support/VorbisFileReference.h"

#include <cmath>

using namespace CoreFixtures;

namespace core_ogg_length_test
{
struct Clip
{
    const char* name;
    double seconds;
    int sampleRate;
    int numChannels;
};

const Clip clips[] = {
    {"tenth44k1Mono", 0.1, 44100, 1},
    {"third44k1Stereo", 0.3, 44100, 2},
    {"halfAt48kStereo", 0.5, 48000, 2},
    {"nearlyASecond", 0.9, 44100, 2},
    {"second22k05", 1.0, 22050, 2},
    {"quarterAt8k", 0.25, 8000, 1},
    {"fiveOneAt48k", 0.4, 48000, 6},
    {"twoSeconds96k", 2.0, 96000, 2},
    {"oneAndAHalf32k", 1.5, 32000, 1},
    {"fifthAt192k", 0.2, 192000, 2},
};

/** Loud noise and a tone, seeded: a shift of a frame changes the samples far beyond the
    decoders' rounding, and normalising writes a new file. */
WorkerFixtures::SignalFunction loudSignal (int sampleRate)
{
    return [sampleRate] (int ch, juce::int64 frame)
    {
        juce::Random random (frame * 131 + ch);
        return 0.3f * (float)std::sin (juce::MathConstants<double>::twoPi * (440.0 + 110.0 * ch) * (double)frame / sampleRate) + 0.2f * (random.nextFloat() - 0.5f);
    };
}

int maskOf (int numChannels)
{
    return numChannels == 1 ? 0x4 : numChannels == 2 ? 0x3
                                                     : 0x3F;
}

class CoreOggLengthTest : public CoreTestBase
{
};

TEST_F (CoreOggLengthTest, AnOggVorbisFileIsAsLongAsItsGranulePositionsAndSoIsItsOutput)
{
    auto& c = makeCore();

    for (const auto& clip : clips)
    {
        const auto source = file (juce::String (clip.name) + "-source.wav");
        const auto ogg = file (juce::String (clip.name) + ".ogg");
        ASSERT_TRUE (WorkerFixtures::writeWav (source, maskOf (clip.numChannels), clip.sampleRate, 16,
                                               (juce::int64)std::lround (clip.seconds * clip.sampleRate), loudSignal (clip.sampleRate)));
        ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", source.getFullPathName(), "-c:a", "libvorbis", ogg.getFullPathName()})) << clip.name;
        source.deleteFile();
        import (ogg);
    }

    ASSERT_TRUE (runBatch (true));

    for (const auto& clip : clips)
    {
        SCOPED_TRACE (clip.name);
        const auto ogg = file (juce::String (clip.name) + ".ogg");
        const auto reference = vorbis_reference::read (ogg);
        ASSERT_GT (reference.pcmTotal, 0);
        ASSERT_EQ (reference.samples.getNumSamples(), reference.pcmTotal);

        const auto* job = c.getJobList().getJobByInputFile (ogg);
        ASSERT_NE (job, nullptr);
        ASSERT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
        EXPECT_EQ (job->getStreamInfo().lengthInSamples, reference.pcmTotal);

        // Under 0.4 s no loudness block is whole: there is no loudness to normalise.
        if (clip.seconds < 0.4)
            continue;

        const auto outputs = job->getOutputFiles();
        ASSERT_EQ (outputs.size(), 1);
        const auto written = WorkerFixtures::readBack (juce::File (outputs[0]));
        EXPECT_EQ (written.lengthInSamples, reference.pcmTotal);
        EXPECT_EQ (written.numChannels, clip.numChannels);

        // The same frames as libvorbisfile's, scaled by the job's gain: the output follows
        // the input sample by sample (channels in Vorbis order are compared up to stereo).
        if (clip.numChannels <= 2 && written.lengthInSamples == reference.pcmTotal)
        {
            const auto gain = juce::Decibels::decibelsToGain (job->getResults (true).getIntegratedLoudness() - job->getResults (false).getIntegratedLoudness());
            float largest = 0.0f;

            for (int ch = 0; ch < clip.numChannels; ++ch)
                for (int i = 0; i < reference.samples.getNumSamples(); ++i)
                    largest = juce::jmax (largest, std::abs (written.samples.getSample (ch, i) - gain * reference.samples.getSample (ch, i)));

            // The output's 16-bit rounding and the gain's 0.01 dB; a shift of one frame of
            // the noise is about 0.1.
            EXPECT_LT (largest, 0.01f);
        }
    }
}
} // namespace core_ogg_length_test
