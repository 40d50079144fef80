// Files whose material sits on a DC offset, scanned by the real Core: the integrated loudness
// is libebur128's for the samples of the file.

#include "core/support/CoreFixtures.h"

#include <ebur128.h>

#include <random>

using namespace CoreFixtures;

namespace core_dc_offset_loudness_test
{
struct OffsetFile
{
    const char* name;
    double sampleRate;
    double offset;   ///< linear, on both channels
    double noiseRms; ///< Gaussian noise over it
};

// The first is near silence whose loudness is only the offset's onset; a noise floor made by
// the filter's rounding read -64.5 LUFS there where the reference gives -53.7.
const OffsetFile offsetFiles[] = {
    {"dc0.03Noise1e-5At96k", 96000.0, 0.03, 1e-5},
    {"dc0.3Noise1e-3At48k", 48000.0, 0.3, 1e-3},
    {"dc0.1Noise3e-3At192k", 192000.0, 0.1, 3e-3},
};

double libebur128Loudness (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const int numChannels = samples.getNumChannels();
    auto* state = ebur128_init ((unsigned)numChannels, (unsigned long)sampleRate, EBUR128_MODE_I);
    std::vector<float> interleaved ((size_t)(samples.getNumSamples() * numChannels));

    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            interleaved[(size_t)(i * numChannels + ch)] = samples.getSample (ch, i);

    ebur128_add_frames_float (state, interleaved.data(), (size_t)samples.getNumSamples());
    double lufs = 0.0;
    ebur128_loudness_global (state, &lufs);
    ebur128_destroy (&state);
    return lufs;
}

class CoreDcOffsetLoudnessTest : public CoreTestBase
{
};

TEST_F (CoreDcOffsetLoudnessTest, ScannedLoudnessIsLibebur128sOfTheFile)
{
    auto& c = makeCore();
    std::mt19937 random (5203u);

    for (const auto& f : offsetFiles)
    {
        std::normal_distribution<double> noise (0.0, f.noiseRms);
        ASSERT_TRUE (WorkerFixtures::writeWav (file (juce::String (f.name) + ".wav"), 3, f.sampleRate, 24, (juce::int64) (6.0 * f.sampleRate),
                                               [&] (int, juce::int64)
                                               { return (float)(f.offset + noise (random)); }));
        import (file (juce::String (f.name) + ".wav"));
    }

    ASSERT_TRUE (runBatch (false));

    for (const auto& f : offsetFiles)
    {
        SCOPED_TRACE (f.name);
        const auto input = file (juce::String (f.name) + ".wav");
        const auto* job = c.getJobList().getJobByInputFile (input);
        ASSERT_NE (job, nullptr);
        ASSERT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
        const auto samples = WorkerFixtures::readBack (input);
        const double reference = libebur128Loudness (samples.samples, samples.sampleRate);
        ASSERT_TRUE (std::isfinite (reference));

        // Both are BS.1770-4 meters in double with the same gates; their filter designs differ
        // by well under 0.05 LU.
        EXPECT_NEAR (job->getResults (false).getIntegratedLoudness(), reference, 0.05);
    }
}
} // namespace core_dc_offset_loudness_test
