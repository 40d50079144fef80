#include "core/workers/Worker.h"
#include "core/support/WorkerFixtures.h"
#include "engine/naming/IOProvider.h"
#include "support/CompressedFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace WorkerFixtures;

namespace
{
constexpr double rate = 48000.0;
constexpr juce::int64 fourSeconds = 4 * 48000;

/** BS.1770 loudness of steady 997 Hz sines: the K-weighting gain at 997 Hz equals the
    0.691 dB offset, so each channel adds weight * amplitude^2 / 2 of power. */
float expectedToneLufs (const std::vector<std::pair<float, float>>& weightAndPeakDb)
{
    double power = 0.0;

    for (const auto& [weight, peakDb] : weightAndPeakDb)
        power += weight * std::pow (10.0, peakDb / 10.0) / 2.0;

    return (float)(10.0 * std::log10 (power));
}

std::unique_ptr<ProcessingProfile> ebuWith (std::function<void (ProcessingProfile&)> change)
{
    auto profile = StandardProfiles::createEbuR128v2011();
    change (*profile);
    return profile;
}

void setValue (ProcessingProfile& profile, const char* name, float value)
{
    profile.getValue (name)->getValue().setValue (value);
}

void setTolerance (ProcessingProfile& profile, const char* name, float tolerance)
{
    profile.getValue (name)->getTolerance().setValue (tolerance);
}

juce::Array<juce::File> filesEndingWith (const juce::File& folder, const juce::String& ending)
{
    juce::Array<juce::File> found;

    // Hidden files are listed too: outputs being written have hidden names.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (entry.getFile().getFileName().endsWith (ending))
            found.add (entry.getFile());

    return found;
}

/** Measures a file the way the worker scans a job (scan mode, nothing copied). */
ResultHolder scanFile (const juce::File& file)
{
    JobSetup setup;
    setup.input = file;
    setup.normalize = false;
    auto job = makeWorkerJob (setup);

    if (job == nullptr)
        return {};

    RecordingListener listener;
    runToCompletion (*job, listener);
    return job->getResults (false);
}

class WorkerTest : public ::testing::Test
{
protected:
    TempFolder temp;

    juce::File writeTone (const juce::String& name, int mask, SignalFunction signal, int bits = 24,
                          juce::int64 frames = fourSeconds)
    {
        auto file = temp.file (name);
        EXPECT_TRUE (writeWav (file, mask, rate, bits, frames, signal));
        return file;
    }

    std::unique_ptr<ProcessingJob> run (JobSetup& setup, RecordingListener& listener)
    {
        auto job = makeWorkerJob (setup);

        if (job == nullptr)
        {
            ADD_FAILURE() << "the input cannot be probed";
            return {};
        }

        EXPECT_TRUE (runToCompletion (*job, listener));
        return job;
    }
};
} // namespace

//==============================================================================
TEST (WorkerFirstPassTarget, FollowsTheWindowAndHeadroomRules)
{
    struct Case
    {
        const char* what;
        float tolerance;
        bool peakActive;
        float integrated;
        float maxPeakDb;
        std::optional<float> expected;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Target -23 LUFS, limit -1 dBTP.
    const Case cases[] = {
        {"inside, peak below limit keeps the gain", 1.0f, true, -23.0f, -10.0f, std::nullopt},
        {"lower edge is inside", 1.0f, true, -24.0f, -10.0f, std::nullopt},
        {"upper edge is outside", 1.0f, true, -22.0f, -10.0f, -23.0f},
        {"1 dB headroom: m = -25 outside [-24,-22) aims at T", 1.0f, true, -26.0f, -2.0f, -23.0f},
        {"1 dB headroom, tolerance 2: m = -25 inside [-25,-21) aims at m", 2.0f, true, -26.0f, -2.0f, -25.0f},
        {"m inside but T - L <= headroom aims at T", 2.0f, true, -26.0f, -5.0f, -23.0f},
        {"inside but peak above limit lowers to m", 1.0f, true, -23.0f, 0.0f, -24.0f},
        {"peak not active: inside keeps the gain although the peak is high", 1.0f, false, -23.0f, 3.0f, std::nullopt},
        {"peak not active: outside aims at T", 1.0f, false, -30.0f, -10.0f, -23.0f},
        {"NaN loudness aims at T", 1.0f, true, nan, -10.0f, -23.0f},
    };

    for (const auto& c : cases)
    {
        auto profile = ebuWith ([&] (ProcessingProfile& p)
                                {
                                    setTolerance (p, ProcessingValueNames::integratedLoudness, c.tolerance);
                                    p.getValue (ProcessingValueNames::maxTruePeak)->setActivOnNormalizing (c.peakActive); });

        const auto target = firstPassTargetLufs (c.integrated, c.maxPeakDb, *profile);
        EXPECT_EQ (target.has_value(), c.expected.has_value()) << c.what;

        if (target.has_value() && c.expected.has_value())
        {
            EXPECT_FLOAT_EQ (*target, *c.expected) << c.what;
        }
    }
}

TEST (WorkerRounding, RoundsToOneDecimalWithTiesToEven)
{
    // -0.96 and -1.0 agree at one decimal, so such a peak complies with a -1.0 limit.
    EXPECT_FLOAT_EQ (roundToOneDecimal (-0.96f), -1.0f);
    EXPECT_FLOAT_EQ (roundToOneDecimal (-0.94f), -0.9f);
    EXPECT_FLOAT_EQ (roundToOneDecimal (0.25f), 0.2f);
    EXPECT_FLOAT_EQ (roundToOneDecimal (0.75f), 0.8f);
}

//==============================================================================
TEST_F (WorkerTest, ScanOfStereoTonesGivesResultsPerChannel)
{
    auto input = writeTone ("tones.wav", 0x3, perChannel ({sine (rate, 997.0, -20.0f), sine (rate, 997.0, -30.0f)}));

    JobSetup setup;
    setup.input = input;
    setup.normalize = false;
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    const auto& results = job->getResults (false);
    const float expected = expectedToneLufs ({{1.0f, -20.0f}, {1.0f, -30.0f}});

    // 0.1 LU: the conformance tolerance of EBU Tech 3341 for steady tones.
    EXPECT_NEAR (results.getIntegratedLoudness(), expected, 0.1f);
    EXPECT_NEAR (results.getMaxMomentary(), expected, 0.1f);
    EXPECT_NEAR (results.getMaxShortTerm(), expected, 0.1f);
    EXPECT_NEAR (results.getLoudnessRange(), 0.0f, 0.1f);

    // A 997 Hz sine's true peak is its amplitude; 0.05 dB covers the interpolation error.
    EXPECT_NEAR (results.getChannelValue (0, true), -20.0f, 0.05f);
    EXPECT_NEAR (results.getChannelValue (1, true), -30.0f, 0.05f);
    EXPECT_EQ (results.getNumOverShoots(), 0);

    EXPECT_EQ (job->getState(), JobState::analyzed);
    EXPECT_FALSE (job->hasErrorsOccured());
    EXPECT_FLOAT_EQ (job->getScanProgress(), 1.0f);
    EXPECT_EQ (listener.getNumPasses(), 1);
    EXPECT_FALSE (job->isRunning());

    // -22.6 LUFS lies inside [-24, -22) and the peaks below the limit: the first gain is 1.
    EXPECT_FLOAT_EQ (job->getNormalizeGain(), 1.0f);
}

TEST_F (WorkerTest, ScanOfFiveOneLeavesTheLfeOutOfLoudnessButNotOfTruePeak)
{
    // L R C LFE Ls Rs; the LFE is a hot 60 Hz sine above the profile's -1 dBTP limit.
    const float level = -27.6f;
    auto input = writeTone ("surround.wav", 0x3F,
                            perChannel ({sine (rate, 997.0, level), sine (rate, 997.0, level), sine (rate, 997.0, level),
                                         sine (rate, 60.0, -0.5f), sine (rate, 997.0, level), sine (rate, 997.0, level)}));

    JobSetup setup;
    setup.input = input;
    setup.normalize = false;
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    const auto& results = job->getResults (false);
    const float surround = std::pow (10.0f, 0.15f); // +1.5 dB weight of the back channels
    const float expected = expectedToneLufs ({{1.0f, level}, {1.0f, level}, {1.0f, level}, {surround, level}, {surround, level}});

    EXPECT_NEAR (results.getIntegratedLoudness(), expected, 0.1f); // EBU Tech 3341 tolerance
    ASSERT_EQ (results.getNumChannels(), 6);

    for (int c : {0, 1, 2, 4, 5})
        EXPECT_NEAR (results.getChannelValue (c, true), level, 0.05f) << "channel " << c;

    EXPECT_NEAR (results.getChannelValue (3, true), -0.5f, 0.05f);
    EXPECT_GT (results.getNumOverShoots (3), 0);
    EXPECT_EQ (results.getNumOverShoots() - results.getNumOverShoots (3), 0);

    // The loudness lies inside the window and the non-LFE peaks below the limit, so the first
    // gain stays 1; counting the LFE's peak would lower it.
    EXPECT_FLOAT_EQ (job->getNormalizeGain(), 1.0f);
}

TEST_F (WorkerTest, ScanFindsOverShootsWhereTheyAreIncludingTheLastSamples)
{
    const juce::int64 frames = 2 * 48000;
    const juce::int64 spikes[] = {1000, 50000, frames - 3};

    auto input = writeTone (
        "spikes.wav", 0x3, [&] (int ch, juce::int64 frame)
        {
                                if (ch == 1)
                                    for (auto s : spikes)
                                        if (frame == s)
                                            return 0.99f;

                                // Channel 0 peaks (below the threshold) only in its very last sample.
                                return ch == 0 && frame == frames - 1 ? 0.8f : 0.0f; },
        24, frames);

    JobSetup setup;
    setup.input = input;
    setup.normalize = false;
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    const auto& results = job->getResults (false);

    // The last samples are measured only once the meter is flushed at the end; 0.05 allows
    // for the interpolation of a lone sample.
    EXPECT_GT (results.getChannelValue (0, false), 0.75f);
    EXPECT_GT (results.getChannelValue (1, false), 0.94f);
    EXPECT_EQ (results.getNumOverShoots (0), 0);

    const auto overShoots = results.getOverShoots (1);
    ASSERT_FALSE (overShoots.empty());

    // Every over-shoot lies just after its spike: the meter reports with its latency (at most
    // 12 samples at 48 kHz) and the interpolation spreads a spike by a few samples.
    bool found[3] = {};

    for (const auto& o : overShoots)
    {
        bool nearSpike = false;

        for (int i = 0; i < 3; ++i)
        {
            if (o.position >= spikes[i] - 4 && o.position <= spikes[i] + 16)
            {
                found[i] = true;
                nearSpike = true;
            }
        }

        EXPECT_TRUE (nearSpike) << "over-shoot at " << o.position;
        EXPECT_GT (o.value, 0.89f);
    }

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (found[i]) << "spike " << i;
}

TEST_F (WorkerTest, PositionsBeyondThirtyTwoBitsStayExact)
{
    auto input = writeTone (
        "far.wav", 0x1, [] (int, juce::int64 frame)
        { return frame == 1000 ? 0.99f : 0.0f; },
        24, 48000);

    JobSetup setup;
    setup.input = input;
    setup.normalize = false;
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);

    // As if the file had been read from 3 * 2^31 + 7 frames on: a float sum would round
    // that to a multiple of 1024.
    const juce::int64 offset = 3 * (juce::int64 (1) << 31) + 7;
    setup.scripted->positionOffset = offset;

    RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));

    const auto overShoots = job->getResults (false).getOverShoots (0);
    ASSERT_FALSE (overShoots.empty());

    for (const auto& o : overShoots)
    {
        EXPECT_GE (o.position, offset + 1000 - 4);
        EXPECT_LE (o.position, offset + 1000 + 16); // the meter's latency and spread, as above
    }
}

//==============================================================================
TEST_F (WorkerTest, QuietToneIsNormalisedInOnePass)
{
    auto input = writeTone ("quiet.wav", 0x3, sine (rate, 997.0, -26.0f));

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/quiet_Compliant.wav");
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    EXPECT_FALSE (job->hasErrorsOccured());
    EXPECT_TRUE (job->hasSuccessfullyBeenNormalized());
    EXPECT_EQ (job->getPassIndex(), 0);
    EXPECT_FALSE (job->hasLimiterBeenUsed());
    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalized);
    EXPECT_EQ (listener.getNumPasses(), 2);
    // After its pass the job is still normalising: it is done only once its output is in place.
    EXPECT_EQ (listener.getStatesAtPass(), (juce::Array<int>{JobState::analyzed, JobState::analyzed | JobState::normalizing}));

    const auto& output = job->getResults (true);
    EXPECT_NEAR (output.getIntegratedLoudness(), -23.0f, 0.1f); // EBU Tech 3341 tolerance
    EXPECT_LE (output.getMaxTruePeakDb(), -1.0f);
    EXPECT_EQ (output.getNumOverShoots(), 0);

    // The file itself: same stream, and it measures the same when scanned again.
    ASSERT_TRUE (setup.output.existsAsFile());
    const auto in = readBack (input);
    const auto out = readBack (setup.output);
    EXPECT_EQ (out.sampleRate, in.sampleRate);
    EXPECT_EQ (out.numChannels, in.numChannels);
    EXPECT_EQ (out.channelMask, in.channelMask);
    EXPECT_EQ (out.lengthInSamples, in.lengthInSamples);

    const auto rescan = scanFile (setup.output);
    EXPECT_NEAR (rescan.getIntegratedLoudness(), -23.0f, 0.1f);
    EXPECT_LE (roundToOneDecimal (rescan.getMaxTruePeakDb()), -1.0f);

    // The gain is applied sample for sample (no delay): +3 dB of the input.
    const float gain = job->getNormalizeGain();
    for (int i : {0, 1234, 100000, (int)in.lengthInSamples - 1})
        EXPECT_NEAR (out.samples.getSample (0, i), in.samples.getSample (0, i) * gain, 1.0e-5f) << "frame " << i;

    EXPECT_TRUE (filesEndingWith (temp.get(), "sonoTemp").isEmpty());

    // Committing moved the temporary file's data into place.
    const auto locations = job->getLocations();

    for (const auto& path : locations.getTemporaryFiles())
        EXPECT_FALSE (juce::File (path).exists()) << path;
}

TEST_F (WorkerTest, LoudPeakyNoiseCompliesWithTheLimiter)
{
    // Seeded noise about 8 dB below the target with a full-scale click every half second:
    // raising it to the target drives the clicks far above the limit.
    std::mt19937 random (20261212);
    std::normal_distribution<float> noise (0.0f, 0.02f);
    std::vector<float> samples ((size_t)fourSeconds);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i % 24000 == 100) ? 0.95f : juce::jlimit (-0.5f, 0.5f, noise (random));

    auto input = writeTone ("peaky.wav", 0x3, [&] (int ch, juce::int64 frame)
                            { return ch == 0 ? samples[(size_t)frame] : -samples[(size_t)frame]; });

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/peaky.wav");
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    EXPECT_FALSE (job->hasErrorsOccured());
    ASSERT_TRUE (job->hasSuccessfullyBeenNormalized());
    EXPECT_TRUE (job->hasLimiterBeenUsed());
    EXPECT_LT (job->getPassIndex(), Worker::maxNormalizePasses);

    ASSERT_TRUE (setup.output.existsAsFile());
    const auto rescan = scanFile (setup.output);
    EXPECT_GE (rescan.getIntegratedLoudness(), -24.0f);
    EXPECT_LT (rescan.getIntegratedLoudness(), -22.0f);
    EXPECT_LE (roundToOneDecimal (rescan.getMaxTruePeakDb()), -1.0f);
    EXPECT_EQ (readBack (setup.output).lengthInSamples, fourSeconds);
}

TEST_F (WorkerTest, CompliantInputIsCopiedByteForByte)
{
    auto input = writeTone ("fine.wav", 0x3, sine (rate, 997.0, -23.0f));

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/fine_Compliant.wav");
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    EXPECT_TRUE (job->isCompliant());
    EXPECT_FLOAT_EQ (job->getNormalizeProgress(), 1.0f);
    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalized);

    const auto& in = job->getResults (false);
    const auto& out = job->getResults (true);
    EXPECT_EQ (out.getIntegratedLoudness(), in.getIntegratedLoudness());
    EXPECT_EQ (out.getChannelValue (1, false), in.getChannelValue (1, false));

    ASSERT_TRUE (setup.output.existsAsFile());
    EXPECT_TRUE (setup.output.hasIdenticalContentTo (input));
}

TEST_F (WorkerTest, SilenceOfSixteenBitsWritesNoOutput)
{
    auto input = writeTone ("silence.wav", 0x3, silence(), 16);

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/silence.wav");
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
    EXPECT_FALSE (job->hasErrorsOccured());
    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalized);
    EXPECT_FALSE (setup.output.exists());
}

TEST_F (WorkerTest, TenFailedPassesCommitNothing)
{
    auto input = writeTone ("never.wav", 0x3, sine (rate, 997.0, -30.0f));

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/never.wav");
    // Without tolerance the window [T, T) is empty: no pass can comply.
    setup.profile = ebuWith ([] (ProcessingProfile& p)
                             { setTolerance (p, ProcessingValueNames::integratedLoudness, 0.0f); });
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    EXPECT_EQ (job->getPassIndex(), Worker::maxNormalizePasses - 1);
    EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
    EXPECT_FALSE (job->hasErrorsOccured());
    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalized);
    EXPECT_EQ (job->getResults (true).getNumChannelValues(), 0);
    EXPECT_EQ (job->getResults (true).getIntegratedLoudness(), ResultHolder::clearedValue);
    EXPECT_FALSE (setup.output.exists());
    EXPECT_TRUE (filesEndingWith (temp.get(), "sonoTemp").isEmpty());

    // The temporary file of the last set-up goes with the job.
    const auto temporaries = job->getLocations().getTemporaryFiles();
    ASSERT_EQ (temporaries.size(), 1);
    job.reset();
    EXPECT_FALSE (juce::File (temporaries[0]).exists());
}

TEST_F (WorkerTest, SplitMonoGroupWritesOneMonoFilePerChannel)
{
    writeTone ("take_L.wav", 0x1, sine (rate, 997.0, -26.0f));
    writeTone ("take_R.wav", 0x1, sine (rate, 997.0, -29.0f));

    JobSetup setup;
    setup.input = temp.file ("take_L.wav");
    setup.output = temp.file ("out/take_L.wav");
    setup.discriminators = {"_L", "_R"};
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    EXPECT_FALSE (job->hasErrorsOccured());
    ASSERT_TRUE (job->hasSuccessfullyBeenNormalized());

    const auto left = readBack (temp.file ("out/take_L.wav"));
    const auto right = readBack (temp.file ("out/take_R.wav"));
    EXPECT_EQ (left.numChannels, 1);
    EXPECT_EQ (right.numChannels, 1);
    EXPECT_EQ (left.lengthInSamples, fourSeconds);
    EXPECT_EQ (right.lengthInSamples, fourSeconds);

    // One gain for the group: the channels keep their 3 dB difference (0.05 dB: true-peak
    // interpolation error of a 997 Hz sine).
    EXPECT_NEAR (juce::Decibels::gainToDecibels (left.samples.getMagnitude (0, 0, (int)fourSeconds)) - juce::Decibels::gainToDecibels (right.samples.getMagnitude (0, 0, (int)fourSeconds)),
                 3.0f, 0.05f);
    EXPECT_NEAR (job->getResults (true).getIntegratedLoudness(), -23.0f, 0.1f);
    EXPECT_TRUE (filesEndingWith (temp.get(), "sonoTemp").isEmpty());
}

TEST_F (WorkerTest, HotLfeWithoutLimiterGivesUpAtOnceAndTheLfeLimiterHandlesItOtherwise)
{
    const float level = -30.0f;
    auto input = writeTone ("hotlfe.wav", 0x3F,
                            perChannel ({sine (rate, 997.0, level), sine (rate, 997.0, level), sine (rate, 997.0, level),
                                         sine (rate, 60.0, -3.0f), sine (rate, 997.0, level), sine (rate, 997.0, level)}));

    for (bool limiterOn : {false, true})
    {
        SCOPED_TRACE (limiterOn ? "limiter on" : "limiter off");
        const auto output = temp.file (limiterOn ? "out/on.wav" : "out/off.wav");

        JobSetup setup;
        setup.input = input;
        setup.output = output;
        setup.profile = ebuWith ([limiterOn] (ProcessingProfile& p)
                                 { setValue (p, ProcessingValueNames::useTruePeakLimiter, limiterOn ? 1.0f : 0.0f); });
        RecordingListener listener;
        auto job = run (setup, listener);
        ASSERT_NE (job, nullptr);

        EXPECT_FALSE (job->hasErrorsOccured());
        EXPECT_EQ (job->hasSuccessfullyBeenNormalized(), limiterOn);
        EXPECT_EQ (output.existsAsFile(), limiterOn);

        if (limiterOn)
        {
            EXPECT_TRUE (job->hasLimiterBeenUsed());
            const auto written = readBack (output);
            EXPECT_EQ (written.channelMask, 0x3F);
            EXPECT_EQ (written.lengthInSamples, fourSeconds);
            const auto rescan = scanFile (output);
            EXPECT_LE (roundToOneDecimal (rescan.getChannelValue (3, true)), -1.0f);
            EXPECT_NEAR (rescan.getIntegratedLoudness(), -23.0f, 1.0f);
        }
        else
        {
            EXPECT_EQ (job->getPassIndex(), 0);
            EXPECT_EQ (job->getResults (true).getNumChannelValues(), 0) << "no pass ran";
        }
    }
}

//==============================================================================
TEST_F (WorkerTest, ScanModeCopiesEveryInputWhenAsked)
{
    auto input = writeTone ("loud.wav", 0x3, sine (rate, 997.0, -10.0f));

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/loud_Compliant.wav");
    setup.normalize = false;
    setup.noCopyOnScan = false;
    RecordingListener listener;
    auto job = run (setup, listener);
    ASSERT_NE (job, nullptr);

    EXPECT_FALSE (job->isCompliant());
    EXPECT_EQ (job->getState(), JobState::analyzed);
    EXPECT_TRUE (setup.output.hasIdenticalContentTo (input));
    EXPECT_TRUE (job->getAnalyzeBill().has_value());
    EXPECT_GT (job->getProcessingDurationInSec(), 0.0f);
}

TEST_F (WorkerTest, WatchFolderInputsAreDeletedOnlyAfterAVerifiedOutput)
{
    IOProvider io;
    const auto watchOutput = temp.file ("watch-out");
    io.setWatchfolderOutputDir (watchOutput);

    struct Case
    {
        const char* what;
        bool normalize;
        float tolerance;    // 0: normalising cannot comply
        bool outputOnInput; // the output folder is the input folder, with no addition
        bool inputKept;
        bool outputWritten;
    };

    const Case cases[] = {
        {"scan mode copies, then deletes", false, 1.0f, false, false, true},
        {"normalised output committed, then deleted", true, 1.0f, false, false, true},
        {"normalising failed: the input stays", true, 0.0f, false, true, false},
        // The input holds the output's plain name: the copy takes the next free one.
        {"output would be the input: a free name, then deleted", false, 1.0f, true, false, true},
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto name = "watch" + juce::String (index++);
        // Only a compliant input is named after itself when the addition is empty.
        auto input = writeTone (name + ".wav", 0x3, sine (rate, 997.0, c.outputOnInput ? -23.0f : -26.0f));

        io.setWatchfolderOutputDir (c.outputOnInput ? temp.get() : watchOutput);
        io.setNormalizedFileNameAddition (c.outputOnInput ? "" : "_Compliant");

        JobSetup setup;
        setup.input = input;
        setup.output = temp.file ("ignored/" + name + ".wav");
        setup.normalize = c.normalize;
        setup.watchFolder = true;
        setup.profile = ebuWith ([&] (ProcessingProfile& p)
                                 { setTolerance (p, ProcessingValueNames::integratedLoudness, c.tolerance); });
        RecordingListener listener;
        auto job = run (setup, listener);
        ASSERT_NE (job, nullptr);

        EXPECT_EQ (input.existsAsFile(), c.inputKept);

        const auto output = juce::File (job->getOutputFile());

        if (c.outputWritten)
        {
            EXPECT_TRUE (output.existsAsFile());
            EXPECT_TRUE (c.outputOnInput ? output == input.getSiblingFile (name + " (2).wav") : output.isAChildOf (watchOutput)) << output.getFullPathName();
            EXPECT_FALSE (job->hasErrorsOccured());
        }
    }
}

//==============================================================================
TEST_F (WorkerTest, FaultsNeverCommitAnOutput)
{
    struct Case
    {
        const char* what;
        bool normalize;
        bool inPass;   // during the first normalise pass, else during the scan
        bool failRead; // the source fails (else: the worker is told to exit)
        int expectedState;
        bool inputResultsKept;
    };

    // A read that fails delivered only part of the input: in the scan as in a pass, the
    // job fails (a file that merely ends early is read to its end, see
    // AnInputThatEndsEarlyIsAsLongAsWhatTheScanRead).
    const Case cases[] = {
        {"read failure mid-scan", true, false, true, JobState::incomplete, false},
        {"read failure mid-pass", true, true, true, JobState::analyzed | JobState::normalized, true},
        {"exit mid-scan", true, false, false, JobState::scanning | JobState::incomplete, false},
        {"exit mid-pass", true, true, false, JobState::normalizing | JobState::analyzed | JobState::incomplete, true},
    };

    auto input = writeTone ("fault.wav", 0x3, sine (rate, 997.0, -26.0f));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto output = temp.file ("out/fault.wav");

        JobSetup setup;
        setup.input = input;
        setup.output = output;
        setup.normalize = c.normalize;
        setup.noCopyOnScan = false;
        auto job = makeWorkerJob (setup);
        ASSERT_NE (job, nullptr);

        setup.scripted->triggerTotalFrame = (c.inPass ? fourSeconds : 0) + 48000;
        setup.scripted->failReadAtTrigger = c.failRead;

        if (!c.failRead)
            setup.scripted->action = []
            { juce::Thread::getCurrentThread()->signalThreadShouldExit(); };

        RecordingListener listener;
        ASSERT_TRUE (runToCompletion (*job, listener));

        EXPECT_EQ (job->getState(), c.expectedState);
        EXPECT_EQ (job->hasErrorsOccured(), c.failRead);
        EXPECT_EQ (job->getResults (false).getNumChannels() == 2, c.inputResultsKept);
        EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
        EXPECT_FALSE (output.exists());

        // An exit mid-scan does not go on to the normalise set-up.
        if (!c.failRead && !c.inPass)
        {
            EXPECT_EQ (listener.getNumPasses(), 1);
        }
    }

    EXPECT_TRUE (filesEndingWith (temp.get(), "sonoTemp").isEmpty());
}

TEST_F (WorkerTest, AnInputThatEndsEarlyIsAsLongAsWhatTheScanRead)
{
    // A compressed file's headers may announce more than it holds (a cut download, whose
    // LAME header still counts every frame): the scan finds the end, and the job, its
    // duration and its output are as long as what decodes, as in FFmpeg's own decode.
    struct Case
    {
        const char* what;
        bool normalize;
        int expectedState;
    };

    const Case cases[] = {
        {"scan mode", false, JobState::analyzed},
        {"normalise mode", true, JobState::analyzed | JobState::normalized},
    };

    const auto whole = temp.file ("whole.mp3");
    ASSERT_TRUE (compressed_fixtures::encode (whole, compressed_fixtures::allEncodings()[0], 3.0));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto input = temp.file ("cut.mp3");
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize() * 6 / 10));
    // FFmpeg's command line also decodes the broken-off last frame (1152 frames), which the
    // reader leaves out: its audio is incomplete.
    const auto framesRead = (juce::int64)compressed_fixtures::decodeWithFfmpeg (input, 2).getNumSamples() - 1152;
    ASSERT_GT (framesRead, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto output = temp.file ("out/cut.wav");
        output.deleteFile();

        JobSetup setup;
        setup.input = input;
        setup.output = output;
        setup.normalize = c.normalize;
        setup.noCopyOnScan = true;
        auto job = makeWorkerJob (setup);
        ASSERT_NE (job, nullptr);
        EXPECT_GT (job->getStreamInfo().lengthInSamples, framesRead) << "the header announces the whole file";

        RecordingListener listener;
        ASSERT_TRUE (runToCompletion (*job, listener));

        EXPECT_TRUE (job->getFailureReason().startsWith ("processed as cut: the file ends at ")) << job->getFailureReason();
        EXPECT_EQ (job->getState(), c.expectedState);
        EXPECT_EQ (job->getStreamInfo().lengthInSamples, framesRead);
        EXPECT_DOUBLE_EQ (job->getDurationInSeconds(), (double)framesRead / 44100.0);

        if (c.normalize)
        {
            EXPECT_TRUE (job->hasSuccessfullyBeenNormalized());
            ASSERT_TRUE (output.existsAsFile());
            EXPECT_EQ (readBack (output).lengthInSamples, framesRead);
        }
    }
}

TEST_F (WorkerTest, AnUnwritableOutputFolderFailsTheJob)
{
    auto input = writeTone ("blocked.wav", 0x3, sine (rate, 997.0, -26.0f));
    auto notAFolder = temp.file ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    for (bool normalize : {true, false})
    {
        SCOPED_TRACE (normalize ? "normalise" : "scan with copy");
        JobSetup setup;
        setup.input = input;
        setup.output = notAFolder.getChildFile ("blocked.wav");
        setup.normalize = normalize;
        setup.noCopyOnScan = false;
        RecordingListener listener;
        auto job = run (setup, listener);
        ASSERT_NE (job, nullptr);

        EXPECT_TRUE (job->hasErrorsOccured());
        EXPECT_FALSE (setup.output.exists());
        EXPECT_TRUE (input.existsAsFile());
    }
}

TEST_F (WorkerTest, ATemporaryFileThatCannotBeWrittenFailsTheJob)
{
    auto input = writeTone ("tempfail.wav", 0x3, sine (rate, 997.0, -26.0f));
    auto notAFolder = temp.file ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/tempfail.wav");
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);
    job->setOutputSink (makeWavFileSink (notAFolder.getChildFile ("x.sonoTemp").getFullPathName(), job->getStreamInfo()));

    RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));

    EXPECT_TRUE (job->hasErrorsOccured());
    EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
    EXPECT_FALSE (setup.output.exists());
}

TEST_F (WorkerTest, AJobWithoutSinkOrSourceFailsCleanly)
{
    auto input = writeTone ("nosink.wav", 0x3, sine (rate, 997.0, -26.0f));

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/nosink.wav");
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);
    job->setOutputSink (nullptr);

    RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));
    EXPECT_TRUE (job->hasErrorsOccured());
    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalized);
    EXPECT_FALSE (setup.output.exists());

    // No source at all: nothing is measured and the job ends incomplete.
    job->reset();
    job->setSource (nullptr);
    RecordingListener second;
    ASSERT_TRUE (runToCompletion (*job, second));
    EXPECT_TRUE (job->hasErrorsOccured());
    EXPECT_EQ (job->getState(), JobState::incomplete);
    EXPECT_EQ (second.getNumFinished(), 1);
}

TEST_F (WorkerTest, AnalysedJobIsNotScannedAgain)
{
    auto input = writeTone ("again.wav", 0x3, sine (rate, 997.0, -26.0f));

    JobSetup setup;
    setup.input = input;
    setup.normalize = false;
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);

    JobFixtures::fillResults (job->getResults (false), JobFixtures::compliantStereo());
    job->setState (JobState::analyzed);

    RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));

    EXPECT_EQ (setup.scripted->numBlocks, 0);
    EXPECT_EQ (listener.getNumPasses(), 1);
    EXPECT_FLOAT_EQ (job->getResults (false).getIntegratedLoudness(), -23.0f);
}

TEST_F (WorkerTest, AWorkerRunsJobsOneAfterTheOther)
{
    // The thread of a job waits for the next one right after workerFinished; a job handed
    // over at once, before it waits, must be taken rather than lost.
    auto input = writeTone ("reuse.wav", 0x3, sine (rate, 997.0, -26.0f), 24, 48000);
    Worker worker;

    for (int i = 0; i < 3; ++i)
    {
        JobSetup setup;
        setup.input = input;
        setup.normalize = false;
        auto job = makeWorkerJob (setup);
        ASSERT_NE (job, nullptr);

        RecordingListener listener;
        worker.setListener (&listener);
        ASSERT_TRUE (worker.startJob (job.get()));
        ASSERT_TRUE (listener.waitForFinish());
        EXPECT_EQ (job->getState(), JobState::analyzed);
        EXPECT_TRUE (worker.canTakeJob());
    }
}
