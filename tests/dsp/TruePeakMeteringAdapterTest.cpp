// The true-peak level meters of the factory (types 7 and 8) against the true-peak detector.

#include "dsp/CTruePeakDetector.h"
#include "dsp/MeteringFactory.h"
#include "dsp/ResultCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
    float sineReadingDb; // what the meter's own interpolator reads on the sine (NaN: not checked)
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

            // The same reading on the half-scale channel, 6.02 dB lower. Within 0.01 dB: the
            // follower takes r = 1.5e-4 (300 ms release) off each new peak (it rises to
            // x - r s), and the 4.13x grid (fractions in 1/413) comes within 0.0012 of the
            // midpoint, where the reading falls by 1.41 dt^2.
            if (!std::isnan (c.sineReadingDb))
            {
                EXPECT_NEAR (held[0], c.sineReadingDb, 0.01f);
                EXPECT_NEAR (held[1], c.sineReadingDb - 6.0206f, 0.01f);
            }
        }
    }
}

// Type 8 runs the detector itself (within float rounding of the dB conversion).
// Type 7 resamples by 4.13 with the cubic polynomial kernel: between the two equal samples
// 0.7071 (with -0.7071 either side) it is 0.7071 + 1.4142 t - 1.4142 t^2, which peaks at
// t = 1/2 with 1.5 x 0.7071 = 1.0607 (+0.512 dBFS). The detector reads 0.9916 (-0.074 dBFS,
// its filter's ripple), so the two are 0.585 dB apart: 0.6 dB is what this interpolator can
// meet, not the 0.5 dB one might hope for. The other kernel of the resampler (Catmull-Rom,
// weights -1/16, 9/16, 9/16, -1/16 at the midpoint) would read 0.8839, 1.0 dB low.
// White noise is the cubic's worst case: the peaks between samples come from content near
// half the sample rate, which a cubic does not reconstruct; on this seeded noise it reads
// 1.57 dB below the detector (2.0 leaves room for the noise).
INSTANTIATE_TEST_SUITE_P (Types, CTruePeakMeteringAdapter,
                          ::testing::Values (AdapterCase{"Type8_Detector", 8, 0.1f, 0.1f, std::numeric_limits<float>::quiet_NaN()},
                                             AdapterCase{"Type7_Cubic", 7, 0.6f, 2.0f, 20.0f * std::log10 (1.5f * 0.70710678f)}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
