// Signals whose true peak a meter easily reads below their samples, measured and normalised by
// a worker with two profiles: the reported true peaks never lie under the sample peaks, and every
// normalised output keeps its samples and its true peak (read by an independent interpolator)
// at the profile's limit.
#include "core/support/WorkerFixtures.h"
#include "core/workers/Worker.h"
#include "dsp/CTruePeakDetector.h"
#include "dsp/support/TruePeakSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace WorkerFixtures;
namespace sig = truepeak_signals;

namespace
{
constexpr double rate = 48000.0;
constexpr int numFrames = 10 * 48000;
constexpr int blockSize = Worker::normalizeBlockSize;

// The example 4x interpolator of ITU-R BS.1770-4, Annex 2: 48 coefficients, four phases of 12
// taps; output phase p at input n is the sum over j of phase[p][j] x x[n - j].
constexpr double annex2Phases[4][12] = {
    {0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
     0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500},
    {-0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
     0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375},
    {-0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
     0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875},
    {-0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
     0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750},
};

/** The largest magnitude of the Annex 2 interpolator's output over a whole channel (with the
    filter's tail after the last sample), in double: an interpolator independent of ours. */
double referenceTruePeak (const float* x, int n)
{
    double peak = 0.0;

    for (int i = 0; i < n + 12; ++i)
    {
        for (const auto& phase : annex2Phases)
        {
            double y = 0.0;

            for (int j = 0; j < 12; ++j)
                if (i - j >= 0 && i - j < n)
                    y += phase[j] * x[i - j];

            peak = std::max (peak, std::abs (y));
        }
    }

    return peak;
}

double toDb (double linear)
{
    return 20.0 * std::log10 (linear);
}

std::vector<float> channelOf (const ReadBack& file, int channel)
{
    const auto* x = file.samples.getReadPointer (channel);
    return {x, x + file.samples.getNumSamples()};
}

/** Runs the detector over a channel in the worker's blocks and checks that no block reads below
    the samples it measures (those of the detector's latency before the block's own). */
void expectNoBlockBelowItsSamples (const std::vector<float>& x, const char* what)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.setup ((float)rate, 192000.0f, 1, blockSize), 0);
    const int latency = (int)detector.getLatencyInSamples();

    // The file, then the latency's worth of silence that brings its last samples out.
    auto padded = x;
    padded.resize (x.size() + (size_t)latency, 0.0f);
    const int total = (int)padded.size();

    for (int pos = 0; pos < total; pos += blockSize)
    {
        const int n = std::min (blockSize, total - pos);
        const float* channel = padded.data() + pos;
        detector.process (&channel, n, nullptr);
        ASSERT_GE (detector.getBlockMax (0), sig::samplePeak (x, pos - latency, pos + n - latency)) << what << ", block at " << pos;
    }
}

/** A signal for the first channel; the second is the first inverted and 2 dB lower, so that
    each channel is checked on its own. */
struct SignalCase
{
    const char* name;
    std::vector<float> (*make)();
};

const SignalCase signalCases[] = {
    // Before the detector took the samples in, it read this input 0.1 dB under its samples
    // and the normalised output 0.17 dB under them.
    {"clicksOverNoise", []
     { return sig::clicksOverNoise (numFrames, -34.0, 0.95f, 4800, 3201); }},
    {"fullScaleSquare", []
     { return sig::square (rate, 997.0, 1.0f, numFrames); }},
    {"clippedPinkNoise", []
     { return sig::clippedPinkNoise (numFrames, -12.0, 0.5f, 3202); }},
    {"sweepTo22k", []
     { return sig::sweep (rate, 20.0, 22000.0, 0.9, numFrames); }},
    // Short high chirps over the same noise: transients the limiter must hold, made of the
    // frequencies whose crests fall farthest from the samples.
    {"chirpsOverNoise", []
     {
         auto x = sig::clicksOverNoise (numFrames, -34.0, 0.0f, 9600, 3203);
         const auto chirp = sig::sweep (rate, 10000.0, 22000.0, 0.95, 48);
         for (int start = 4800; start + 48 <= numFrames; start += 9600)
             for (int i = 0; i < 48; ++i)
                 x[(size_t)(start + i)] = chirp[(size_t)i] * (float)(0.5 - 0.5 * std::cos (2.0 * sig::pi * i / 48.0));
         return x;
     }},
};

struct ProfileCase
{
    const char* name;
    std::unique_ptr<ProcessingProfile> (*create)();
    float limitDb;
};

const ProfileCase profileCases[] = {
    {"EBU", StandardProfiles::createEbuR128v2011, -1.0f},
    {"ATSC", StandardProfiles::createAtsc85, -2.0f},
};

class NormalisedTruePeak : public ::testing::TestWithParam<std::tuple<SignalCase, ProfileCase>>
{
protected:
    TempFolder temp;
};

TEST_P (NormalisedTruePeak, NeverUnderTheSamplesAndOutputsAtTheLimit)
{
    const auto& [signal, profile] = GetParam();
    const auto first = signal.make();
    const auto input = temp.file ("input.wav");
    ASSERT_TRUE (writeWav (input, 0x3, rate, 24, numFrames, [&] (int ch, juce::int64 frame)
                           { return ch == 0 ? first[(size_t)frame] : -0.794f * first[(size_t)frame]; }));

    JobSetup setup;
    setup.input = input;
    setup.output = temp.file ("out/output.wav");
    setup.profile = profile.create();
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);
    RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));
    ASSERT_FALSE (job->hasErrorsOccured());
    ASSERT_TRUE (job->hasSuccessfullyBeenNormalized());
    ASSERT_TRUE (setup.output.existsAsFile());

    const auto in = readBack (input);
    const auto out = readBack (setup.output);
    ASSERT_EQ (out.lengthInSamples, in.lengthInSamples);
    const double limit = std::pow (10.0, profile.limitDb / 20.0);

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (::testing::Message() << "channel " << c);
        const auto inSamples = channelOf (in, c);
        const auto outSamples = channelOf (out, c);
        const float inPeak = sig::samplePeak (inSamples, 0, numFrames);
        const float outPeak = sig::samplePeak (outSamples, 0, numFrames);

        // (a) The detector and the values the worker reports are never under the samples.
        expectNoBlockBelowItsSamples (inSamples, "input");
        expectNoBlockBelowItsSamples (outSamples, "output");
        EXPECT_GE (job->getResults (false).getChannelValueEntry (c).value, inPeak);
        // The worker measures the output before the file rounds it to 24 bits, which moves a
        // sample by at most half a step (2^-24).
        EXPECT_GE (job->getResults (true).getChannelValueEntry (c).value, outPeak - std::ldexp (1.0f, -24));

        // (b) No output sample above the limit.
        EXPECT_LE (outPeak, limit) << toDb (outPeak) << " dBFS";

        // (c) The Annex 2 interpolator reads the output at the limit, within 0.1 dB: the worker
        // calls an output compliant when its true peak rounded to one decimal is at the limit,
        // so it may read up to 0.05 dB above it; the other 0.05 dB cover the two filters'
        // differences (passband ripple and the Annex 2 filter's wider transition band).
        EXPECT_LE (toDb (referenceTruePeak (outSamples.data(), numFrames)), profile.limitDb + 0.1);
    }

    // Every click above the limit is listed among the input's over-shoots, not below itself.
    if (std::string (signal.name) == "clicksOverNoise")
    {
        const auto overShoots = job->getResults (false).getOverShoots (0);
        for (int click = 2400; click < numFrames; click += 4800)
        {
            const auto found = std::find_if (overShoots.begin(), overShoots.end(), [&] (const OverShoot& o)
                                             { return std::abs (o.position - click) <= 12 && o.value >= in.samples.getSample (0, click); });
            EXPECT_NE (found, overShoots.end()) << "click at " << click;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SignalsAndProfiles, NormalisedTruePeak,
                          ::testing::Combine (::testing::ValuesIn (signalCases), ::testing::ValuesIn (profileCases)),
                          [] (const auto& p)
                          { return std::string (std::get<0> (p.param).name) + "_" + std::get<1> (p.param).name; });

// The reference is the published filter: it reads a quarter-rate sine at 45 degrees, whose samples
// stay at 0.707, close to its crest (the filter's grid lies an eighth of a sample off the crests,
// and its ripple at 12 kHz is small), and a full-scale 997 Hz sine at full scale.
TEST (Annex2Reference, ReadsSinesAtTheirCrest)
{
    struct Case
    {
        double frequencyHz, phaseDegrees, toleranceDb;
    };
    for (const auto& c : {Case{12000.0, 45.0, 0.3}, Case{997.0, 0.0, 0.05}})
    {
        SCOPED_TRACE (c.frequencyHz);
        auto x = sig::sine (rate, c.frequencyHz, 1.0, c.phaseDegrees, 48000);
        sig::fadeInOut (x, 4800);
        EXPECT_NEAR (toDb (referenceTruePeak (x.data(), (int)x.size())), 0.0, c.toleranceDb);
    }
}
} // namespace
