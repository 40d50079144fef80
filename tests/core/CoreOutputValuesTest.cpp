// Clips of a few seconds that need the limiter, normalised by the real Core from real files:
// every output value a job reports, and whether its last pass complied, are those of a scan
// of the file it wrote.

#include "core/support/CoreFixtures.h"
#include "dsp/support/TruePeakSignals.h"

#include <cmath>
#include <limits>

using namespace CoreFixtures;

namespace core_output_values_test
{
constexpr double rate = 48000.0;
constexpr int blockHop = 4800; // 100 ms, the hop of the 400 ms loudness blocks at 48 kHz

using Channels = std::vector<std::vector<float>>;

struct Clip
{
    const char* name;
    int channelMask;
    Channels (*make)();
};

/** Noise with a click every 4800 frames, a seed per channel: quiet enough that the gain
    raises it, so that the clicks need the limiter. */
Channels clicksOverNoise (int numChannels, int numFrames, double noiseRmsDb, std::uint32_t seed)
{
    Channels x;

    for (int ch = 0; ch < numChannels; ++ch)
        x.push_back (truepeak_signals::clicksOverNoise (numFrames, noiseRmsDb + 2.0 * ch, 0.9f, blockHop, seed + (std::uint32_t)ch));

    return x;
}

const Clip clips[] = {
    // A quiet tone whose last 99.8 ms are a near full-scale tone: the file's last loudness block
    // ends before that burst, the blocks of the audio delayed by the limiters take it in. Metered
    // that way, a pass read -22.0 LUFS ("_Compliant") for a file of -29.0 LUFS.
    {"toneEndingInABurst", 3, []
     {
         constexpr int numFrames = 35 * blockHop - 8;
         std::vector<float> x ((size_t)numFrames);
         for (int i = 0; i < numFrames; ++i)
             x[(size_t)i] = i < 34 * blockHop ? 0.03f * (float)std::sin (2.0 * truepeak_signals::pi * 440.0 * i / rate)
                                              : 0.99f * (float)std::sin (2.0 * truepeak_signals::pi * 997.0 * i / rate);
         return Channels{x, x};
     }},
    {"clicksOverNoise1s2", 3, []
     { return clicksOverNoise (2, 57600, -38.0, 4801); }},
    {"clicksOverNoise2s6", 3, []
     { return clicksOverNoise (2, 124800 + 777, -38.0, 4802); }},
    // Mono noise whose level changes every 0.35 s, so that each loudness block holds other
    // audio, with a click in each step.
    {"steppedNoise3s9", 1, []
     {
         constexpr int numFrames = 187200 + 123;
         auto x = truepeak_signals::noise (numFrames, 1.0f, 4803);
         const float levels[] = {0.01f, 0.06f, 0.003f, 0.03f, 0.1f, 0.02f};
         for (int i = 0; i < numFrames; ++i)
             x[(size_t)i] = i % 16800 == 8400 ? 0.95f : x[(size_t)i] * levels[(i / 16800) % 6];
         return Channels{x};
     }},
    // 5.1 with a loud LFE, which the loudness must leave out after the limiters as a scan does.
    {"fiveOneWithLoudLfe", 63, []
     {
         auto x = clicksOverNoise (6, 81600, -50.0, 4804);
         x[3] = truepeak_signals::sine (rate, 50.0, 0.7, 0.0, 81600);
         return x;
     }},
};

/** Equal within 0.01 (LU, LUFS or dB); a value that does not exist (not finite) on one side
    must not exist on the other either. */
void expectSame (float reported, float scanned, const char* what)
{
    if (!std::isfinite (reported) || !std::isfinite (scanned) || reported <= -std::numeric_limits<float>::max() / 2.0f)
        EXPECT_EQ (reported, scanned) << what;
    else
        EXPECT_NEAR (reported, scanned, 0.01f) << what;
}

class CoreOutputValuesTest : public CoreTestBase
{
};

TEST_F (CoreOutputValuesTest, OutputValuesAndComplianceAreThoseOfTheWrittenFile)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    const auto profile = StandardProfiles::createEbuR128v2011();
    const auto* integrated = profile->getValue (ProcessingValueNames::integratedLoudness);
    const auto* truePeak = profile->getValue (ProcessingValueNames::maxTruePeak);
    ASSERT_NE (integrated, nullptr);
    ASSERT_NE (truePeak, nullptr);

    for (const auto& clip : clips)
    {
        const auto x = clip.make();
        ASSERT_TRUE (WorkerFixtures::writeWav (file (juce::String (clip.name) + ".wav"), clip.channelMask, rate, 24, (juce::int64)x[0].size(),
                                               [&x] (int ch, juce::int64 frame)
                                               { return x[(size_t)ch][(size_t)frame]; }));
        import (file (juce::String (clip.name) + ".wav"));
    }

    ASSERT_TRUE (runBatch (true));

    for (const auto& clip : clips)
    {
        SCOPED_TRACE (clip.name);
        const auto* job = c.getJobList().getJobByInputFile (file (juce::String (clip.name) + ".wav"));
        ASSERT_NE (job, nullptr);
        ASSERT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
        ASSERT_TRUE ((bool)job->getColumnValue (JobColumn::limiterUsed)) << "the clip does not test the limiter's delay";
        const auto outputs = job->getOutputFiles();
        ASSERT_EQ (outputs.size(), 1);

        // The program's own scan of the file written.
        WorkerFixtures::JobSetup setup;
        setup.input = juce::File (outputs[0]);
        setup.normalize = false;
        auto scan = WorkerFixtures::makeWorkerJob (setup);
        ASSERT_NE (scan, nullptr);
        WorkerFixtures::RecordingListener listener;
        ASSERT_TRUE (WorkerFixtures::runToCompletion (*scan, listener));
        ASSERT_FALSE (scan->hasErrorsOccured()) << scan->getFailureReason();

        const auto& reported = job->getResults (true);
        const auto& scanned = scan->getResults (false);
        expectSame (reported.getIntegratedLoudness(), scanned.getIntegratedLoudness(), "integrated");
        expectSame (reported.getLoudnessRange(), scanned.getLoudnessRange(), "loudness range");
        expectSame (reported.getMaxMomentary(), scanned.getMaxMomentary(), "maximum momentary");
        expectSame (reported.getMaxShortTerm(), scanned.getMaxShortTerm(), "maximum short-term");
        expectSame (reported.getMaxTruePeakDb(), scanned.getMaxTruePeakDb(), "true peak");

        for (int ch = 0; ch < juce::countNumberOfBits ((juce::uint32)clip.channelMask); ++ch)
            expectSame (reported.getChannelValue (ch, true), scanned.getChannelValue (ch, true), ("true peak of channel " + std::to_string (ch)).c_str());

        // The pass's verdict (the output is named "_Compliant" only when it complied), as the
        // worker judges a pass, from the scanned values.
        const float target = integrated->getValue().getValue();
        const float tolerance = integrated->getTolerance().getValue();
        const float loudness = scanned.getIntegratedLoudness();
        const bool loudnessComplies = target - tolerance <= loudness && loudness < juce::jmax (target + tolerance, target - tolerance);
        const bool peakComplies = roundToOneDecimal (scanned.getMaxTruePeakDb()) <= roundToOneDecimal (truePeak->getValue().getValue());
        const bool scanComplies = loudnessComplies && peakComplies;
        EXPECT_EQ (job->hasSuccessfullyBeenNormalized(), scanComplies) << loudness << " LUFS, " << scanned.getMaxTruePeakDb() << " dBTP";
        EXPECT_EQ (outputs[0].contains ("_Compliant"), scanComplies) << outputs[0];
    }
}
} // namespace core_output_values_test
