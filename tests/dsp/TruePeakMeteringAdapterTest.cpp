// The true-peak level meters of the factory (types 7 and 8) against the true-peak detector.

#include "dsp/CTruePeakDetector.h"
#include "dsp/MeteringFactory.h"
#include "dsp/ResultCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int rate = 48000;

struct MeterDeleter
{
    void operator() (CMeteringIf* p) const { qMetering::destroy (&p); }
};

struct AdapterCase
{
    const char* name;
    unsigned type;
    float sineToleranceDb;
    float noiseToleranceDb;
};

std::vector<std::vector<float>> makeSignal (bool noise)
{
    std::vector<std::vector<float>> s (2, std::vector<float> (static_cast<std::size_t> (rate)));
    std::mt19937 random (99u);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

    for (std::size_t i = 0; i < s[0].size(); ++i)
    {
        // fs / 4 at 45 degrees: samples +-0.7071, the waveform reaches 1.0 between them.
        const float quarter = static_cast<float> (std::sin (1.5707963267948966 * static_cast<double> (i) + 0.7853981633974483));
        s[0][i] = noise ? dist (random) : quarter;
        s[1][i] = noise ? dist (random) : 0.5f * quarter;
    }

    return s;
}

float detectorPeak (const std::vector<float>& channel)
{
    CTruePeakDetector detector;
    EXPECT_EQ (detector.setup (static_cast<float> (rate), 192000.0f, 1, 4096), 0);
    for (std::size_t done = 0; done < channel.size(); done += 4096)
    {
        const float* in[] = {channel.data() + done};
        detector.process (in, static_cast<int> (std::min<std::size_t> (4096, channel.size() - done)), nullptr);
    }
    return detector.getMaxPeak (0);
}

class CTruePeakMeteringAdapter : public ::testing::TestWithParam<AdapterCase>
{
};

TEST_P (CTruePeakMeteringAdapter, HeldPeakAgreesWithTheDetector)
{
    const auto& c = GetParam();

    for (const bool noise : {false, true})
    {
        const auto signal = makeSignal (noise);
        CMeteringIf* raw = nullptr;
        ASSERT_EQ (qMetering::create (&raw, rate, 2, c.type), qrxf::resultOk);
        std::unique_ptr<CMeteringIf, MeterDeleter> meter (raw);
        meter->setDecibelOutput (true);

        std::vector<float> outL (signal[0].size()), outR (signal[0].size());
        const float* in[] = {signal[0].data(), signal[1].data()};
        float* out[] = {outL.data(), outR.data()};
        meter->processPlanar (in, out, static_cast<int> (signal[0].size()));

        float held[2];
        ASSERT_EQ (meter->getLevels (1, held), qrxf::resultOk);

        for (int ch = 0; ch < 2; ++ch)
        {
            const float reference = 20.0f * std::log10 (detectorPeak (signal[static_cast<std::size_t> (ch)]));
            EXPECT_NEAR (held[ch], reference, noise ? c.noiseToleranceDb : c.sineToleranceDb) << (noise ? "noise" : "quarter-rate sine") << ", channel " << ch;
        }

        if (!noise)
        {
            EXPECT_GT (held[0], 20.0f * std::log10 (0.7071f) + 1.0f) << "above the sample peak";
        }
    }
}

// Type 8 runs the detector itself (within float rounding of the dB conversion). Type 7 is a
// cubic through four samples at 4.13x: on the quarter-rate sine at 45 degrees its peak
// between the two equal samples is 1.5 x 0.7071 = 1.0607 (+0.51 dBFS) against the
// detector's 1.0 minus its filter ripple, about 0.6 dB apart. White noise is its worst case:
// the peaks between samples come from content near half the sample rate, which a cubic
// does not reconstruct, so it reads about 1.8 dB below the detector there.
INSTANTIATE_TEST_SUITE_P (Types, CTruePeakMeteringAdapter,
                          ::testing::Values (AdapterCase{"Type8_Detector", 8, 0.1f, 0.1f}, AdapterCase{"Type7_Cubic", 7, 0.75f, 2.0f}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
