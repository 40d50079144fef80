// Clips of a few seconds, normalised by the real Core from real files: every output value a
// job reports, and whether its last pass complied, are those of a scan of the file it wrote.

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

/** Every output value the job reports, and whether its last pass complied, against the
    program's own scan of the file it wrote (a pass is judged as the worker judges it, from
    the scanned values). */
void expectOutputIsThatOfItsFile (const ProcessingJob& job, const ProcessingProfile& profile, int numChannels)
{
    const auto* integrated = profile.getValue (ProcessingValueNames::integratedLoudness);
    const auto* truePeak = profile.getValue (ProcessingValueNames::maxTruePeak);
    ASSERT_NE (integrated, nullptr);
    ASSERT_NE (truePeak, nullptr);
    const auto outputs = job.getOutputFiles();
    ASSERT_EQ (outputs.size(), 1);

    WorkerFixtures::JobSetup setup;
    setup.input = juce::File (outputs[0]);
    setup.normalize = false;
    auto scan = WorkerFixtures::makeWorkerJob (setup);
    ASSERT_NE (scan, nullptr);
    WorkerFixtures::RecordingListener listener;
    ASSERT_TRUE (WorkerFixtures::runToCompletion (*scan, listener));
    ASSERT_FALSE (scan->hasErrorsOccured()) << scan->getFailureReason();

    const auto& reported = job.getResults (true);
    const auto& scanned = scan->getResults (false);
    expectSame (reported.getIntegratedLoudness(), scanned.getIntegratedLoudness(), "integrated");
    expectSame (reported.getLoudnessRange(), scanned.getLoudnessRange(), "loudness range");
    expectSame (reported.getMaxMomentary(), scanned.getMaxMomentary(), "maximum momentary");
    expectSame (reported.getMaxShortTerm(), scanned.getMaxShortTerm(), "maximum short-term");
    expectSame (reported.getMaxTruePeakDb(), scanned.getMaxTruePeakDb(), "true peak");

    for (int ch = 0; ch < numChannels; ++ch)
        expectSame (reported.getChannelValue (ch, true), scanned.getChannelValue (ch, true), ("true peak of channel " + std::to_string (ch)).c_str());

    // The output is named "_Compliant" only when its last pass complied.
    const float target = integrated->getValue().getValue();
    const float tolerance = integrated->getTolerance().getValue();
    const float loudness = scanned.getIntegratedLoudness();
    const bool loudnessComplies = target - tolerance <= loudness && loudness < juce::jmax (target + tolerance, target - tolerance);
    const bool peakComplies = roundToOneDecimal (scanned.getMaxTruePeakDb()) <= roundToOneDecimal (truePeak->getValue().getValue());
    const bool scanComplies = loudnessComplies && peakComplies;
    EXPECT_EQ (job.hasSuccessfullyBeenNormalized(), scanComplies) << loudness << " LUFS, " << scanned.getMaxTruePeakDb() << " dBTP";
    EXPECT_EQ (outputs[0].contains ("_Compliant"), scanComplies) << outputs[0];
}

class CoreOutputValuesTest : public CoreTestBase
{
};

TEST_F (CoreOutputValuesTest, OutputValuesAndComplianceAreThoseOfTheWrittenFile)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    const auto profile = StandardProfiles::createEbuR128v2011();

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
        expectOutputIsThatOfItsFile (*job, *profile, juce::countNumberOfBits ((juce::uint32)clip.channelMask));
    }
}
//==============================================================================
// 8-bit inputs give 8-bit outputs, whose samples are the chain's rounded to 1/128: the values
// a job reports for its output are those of the rounded samples.
struct EightBitClip
{
    const char* name;
    bool aiff;
    int numChannels;
    double sampleRate;
    Channels (*make) (int numChannels, double sampleRate, int numFrames);
};

Channels noiseOfAmplitude (int numChannels, int numFrames, float amplitude)
{
    Channels x;

    for (int ch = 0; ch < numChannels; ++ch)
        x.push_back (truepeak_signals::noise (numFrames, amplitude, 880u + (std::uint32_t)ch));

    return x;
}

const EightBitClip eightBitClips[] = {
    // A few steps of 1/128 each, raised by the gain.
    {"quietMono8k", false, 1, 8000.0, [] (int n, double, int frames)
     { return noiseOfAmplitude (n, frames, 0.03f); }},
    {"quietFour8k", true, 4, 8000.0, [] (int n, double, int frames)
     { return noiseOfAmplitude (n, frames, 0.03f); }},
    {"quietEight48k", false, 8, 48000.0, [] (int n, double, int frames)
     { return noiseOfAmplitude (n, frames, 0.02f); }},
    // Lowered by the gain, so that the rounding down of the writer takes a step off many samples.
    {"loudStereo44k", false, 2, 44100.0, [] (int n, double, int frames)
     { return noiseOfAmplitude (n, frames, 0.6f); }},
    {"loudFive48k", true, 5, 48000.0, [] (int n, double, int frames)
     { return noiseOfAmplitude (n, frames, 0.5f); }},
    {"squareSix8k", false, 6, 8000.0, [] (int n, double sampleRate, int frames)
     {
         Channels x ((size_t)n, std::vector<float> ((size_t)frames));
         for (int ch = 0; ch < n; ++ch)
             for (int i = 0; i < frames; ++i)
                 x[(size_t)ch][(size_t)i] = (int)(i * (100.0 + 10.0 * ch) * 2.0 / sampleRate) % 2 == 0 ? 0.4f : -0.4f;
         return x;
     }},
    // Near full-scale sines at a quarter of the rate, 45 degrees off the samples: true peaks
    // 3 dB above the sample peaks, which the limiter takes down.
    {"interSamplePeaksThree48k", false, 3, 48000.0, [] (int n, double sampleRate, int frames)
     {
         Channels x;
         for (int ch = 0; ch < n; ++ch)
         {
             x.push_back (truepeak_signals::sine (sampleRate, sampleRate / 4.0, 0.97 - 0.1 * ch, 45.0, frames));
             truepeak_signals::fadeInOut (x.back(), 480);
         }
         return x;
     }},
    {"interSamplePeaksSeven44k", true, 7, 44100.0, [] (int n, double sampleRate, int frames)
     {
         auto x = noiseOfAmplitude (n, frames, 0.1f);
         x[0] = truepeak_signals::sine (sampleRate, sampleRate / 4.0, 0.98, 45.0, frames);
         truepeak_signals::fadeInOut (x[0], 441);
         return x;
     }},
};

/** Writes 8-bit samples with JUCE's WAV or AIFF writer (its channel layout for the count). */
bool writeEightBit (const juce::File& f, bool aiff, double sampleRate, const Channels& x)
{
    f.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;

    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = f.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned)x.size(), 8, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    std::vector<const float*> channels;

    for (const auto& channel : x)
        channels.push_back (channel.data());

    return writer->writeFromFloatArrays (channels.data(), (int)channels.size(), (int)x[0].size());
}

TEST_F (CoreOutputValuesTest, EightBitOutputValuesAndComplianceAreThoseOfTheWrittenFile)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    const auto profile = StandardProfiles::createEbuR128v2011();
    auto inputOf = [this] (const EightBitClip& clip)
    { return file (juce::String (clip.name) + (clip.aiff ? ".aiff" : ".wav")); };

    for (const auto& clip : eightBitClips)
    {
        const auto x = clip.make (clip.numChannels, clip.sampleRate, (int)(3.0 * clip.sampleRate));
        ASSERT_TRUE (writeEightBit (inputOf (clip), clip.aiff, clip.sampleRate, x)) << clip.name;
        import (inputOf (clip));
    }

    ASSERT_TRUE (runBatch (true, 120000));

    for (const auto& clip : eightBitClips)
    {
        SCOPED_TRACE (clip.name);
        const auto* job = c.getJobList().getJobByInputFile (inputOf (clip));
        ASSERT_NE (job, nullptr);
        ASSERT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
        ASSERT_FALSE (job->isCompliant()) << "the input must be normalised, not copied";
        expectOutputIsThatOfItsFile (*job, *profile, clip.numChannels);
    }
}
} // namespace core_output_values_test
