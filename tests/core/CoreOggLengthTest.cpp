// Short Ogg Vorbis files normalised by the real Core: a file is as long as its granule
// positions say (libvorbisfile's ov_pcm_total), from the frame they make the first, and its
// output is as long as it. Files of one audio page (under about a second, as FFmpeg writes
// them) read hundreds of frames too long or too short when FFmpeg's own trimming was taken.
// A chained file is its links one after the other, each as its granule positions span it:
// a first link of one page was read alone, and every later link 128 to 256 frames long.

#include "core/support/CoreFixtures.h"
#include "support/CompressedFixtures.h"
#include "support/VorbisFileReference.h"

#include <ebur128.h>

#include <cmath>
#include <vector>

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

/** The largest difference between the written output and the reference scaled by the
    job's gain, over the channels whose place Vorbis and the output's order agree on (all of
    mono and stereo, the front left of more). The output is as long as the reference. */
float largestDifferenceFromScaledReference (const WorkerFixtures::ReadBack& written, const juce::AudioBuffer<float>& reference, float gain)
{
    float largest = 0.0f;

    for (int ch = 0; ch < (reference.getNumChannels() <= 2 ? reference.getNumChannels() : 1); ++ch)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (written.samples.getSample (ch, i) - gain * reference.getSample (ch, i)));

    return largest;
}

/** libebur128's integrated loudness (LUFS) of samples in Vorbis channel order (1, 2 or 6
    channels: 5.1 is front left, centre, front right, rear left, rear right, LFE). */
double libebur128Loudness (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const int numChannels = samples.getNumChannels();
    auto* state = ebur128_init ((unsigned)numChannels, (unsigned long)sampleRate, EBUR128_MODE_I);

    if (numChannels == 6)
    {
        const int vorbisOrder[] = {EBUR128_LEFT, EBUR128_CENTER, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND, EBUR128_UNUSED};
        for (unsigned ch = 0; ch < 6; ++ch)
            ebur128_set_channel (state, ch, vorbisOrder[ch]);
    }

    std::vector<float> interleaved ((size_t)samples.getNumSamples() * (size_t)numChannels);

    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            interleaved[(size_t)i * (size_t)numChannels + (size_t)ch] = samples.getSample (ch, i);

    ebur128_add_frames_float (state, interleaved.data(), (size_t)samples.getNumSamples());
    double lufs = 0.0;
    ebur128_loudness_global (state, &lufs);
    ebur128_destroy (&state);
    return lufs;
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

            // The output's 16-bit rounding and the gain's 0.01 dB; a shift of one frame of
            // the noise is about 0.1.
            EXPECT_LT (largestDifferenceFromScaledReference (written, reference.samples, gain), 0.01f);
        }
    }
}

// Chains as `cat` makes them of files FFmpeg wrote (each with its own serial number): a
// short ident before a programme (its one audio page also ends its link), a programme
// before one, one-page links between longer ones, at several rates and channel counts.
TEST_F (CoreOggLengthTest, AChainedOggVorbisFileIsItsLinksOneAfterTheOther)
{
    struct Chain
    {
        const char* name;
        int sampleRate;
        int numChannels;
        std::vector<double> linkSeconds;
    };

    const Chain chains[] = {
        {"identThenProgramme48kMono", 48000, 1, {0.5, 10.0}},
        {"programmeThenIdent48kMono", 48000, 1, {10.0, 0.5}},
        {"shortLinkBetween44k1Stereo", 44100, 2, {3.0, 0.3, 2.0}},
        {"threeShortLinks22k05Stereo", 22050, 2, {0.2, 0.9, 0.6}},
        {"fiveOne48k", 48000, 6, {0.4, 2.5}},
        {"twoSeconds96kStereo", 96000, 2, {2.0, 1.2}},
        {"quarterThenSecond8kMono", 8000, 1, {0.25, 1.0, 1.5}},
    };

    auto& c = makeCore();

    for (const auto& chain : chains)
    {
        juce::MemoryOutputStream bytes;

        for (size_t link = 0; link < chain.linkSeconds.size(); ++link)
        {
            const auto source = file (juce::String (chain.name) + "-link.wav");
            const auto encoded = file (juce::String (chain.name) + "-link.ogg");
            const auto signal = loudSignal (chain.sampleRate);
            const auto numFrames = (juce::int64)std::lround (chain.linkSeconds[link] * chain.sampleRate);
            const auto seed = (juce::int64)link * 1000003; // each link its own noise

            ASSERT_TRUE (WorkerFixtures::writeWav (source, maskOf (chain.numChannels), chain.sampleRate, 16, numFrames, [signal, seed] (int ch, juce::int64 frame)
                                                   { return signal (ch, frame + seed); }));
            ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", source.getFullPathName(), "-c:a", "libvorbis", "-fflags", "+bitexact",
                                                          "-serial_offset", juce::String (1001 * (int)(link + 1)), encoded.getFullPathName()}))
                << chain.name;

            juce::MemoryBlock linkBytes;
            ASSERT_TRUE (encoded.loadFileAsData (linkBytes));
            bytes.write (linkBytes.getData(), linkBytes.getSize());
            source.deleteFile();
            encoded.deleteFile();
        }

        const auto ogg = file (juce::String (chain.name) + ".ogg");
        ASSERT_TRUE (ogg.replaceWithData (bytes.getData(), bytes.getDataSize()));
        import (ogg);
    }

    ASSERT_TRUE (runBatch (true));

    for (const auto& chain : chains)
    {
        SCOPED_TRACE (chain.name);
        const auto ogg = file (juce::String (chain.name) + ".ogg");
        const auto reference = vorbis_reference::read (ogg);
        ASSERT_EQ (reference.numLinks, (int)chain.linkSeconds.size());
        ASSERT_EQ (reference.samples.getNumSamples(), reference.pcmTotal);

        const auto* job = c.getJobList().getJobByInputFile (ogg);
        ASSERT_NE (job, nullptr);
        ASSERT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
        EXPECT_EQ (job->getStreamInfo().lengthInSamples, reference.pcmTotal);

        // The meters' float sums and the reference's double ones differ by about 0.001 LU;
        // a link lost or 256 frames too many at each boundary move it by more than 0.01.
        EXPECT_NEAR (job->getResults (false).getIntegratedLoudness(), libebur128Loudness (reference.samples, chain.sampleRate), 0.01);

        const auto outputs = job->getOutputFiles();
        ASSERT_EQ (outputs.size(), 1);
        const auto written = WorkerFixtures::readBack (juce::File (outputs[0]));
        EXPECT_EQ (written.lengthInSamples, reference.pcmTotal);
        EXPECT_EQ (written.numChannels, chain.numChannels);

        // Frame by frame libvorbisfile's, scaled by the job's gain (tolerance as above).
        if (written.lengthInSamples == reference.pcmTotal && written.numChannels == chain.numChannels)
        {
            const auto gain = juce::Decibels::decibelsToGain (job->getResults (true).getIntegratedLoudness() - job->getResults (false).getIntegratedLoudness());
            EXPECT_LT (largestDifferenceFromScaledReference (written, reference.samples, gain), 0.01f);
        }
    }
}
} // namespace core_ogg_length_test
