// The integrated loudness of material over a DC offset, beside libebur128's. The K-weighting's
// high-pass has its poles next to z = 1, so its state holds the offset amplified about 4e4
// times at 48 kHz (6e5 at 192 kHz): any rounding of that state shows as a noise floor in the
// output that passes the gates of quiet material.

#include "dsp/CLoudnessEBUR128Normalize.h"
#include "dsp/ResultCodes.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace loudness_dc_offset_test
{
constexpr int numChannels = 2;
constexpr int blockSize = 4096;
constexpr double seconds = 4.0;

// libebur128 is a double-precision implementation of the same BS.1770-4 meter (its own
// coefficients for each rate, the same gates); on offset-free material the two agree to
// about 0.01 LU, so 0.05 LU leaves room for the coefficient designs and nothing more.
constexpr double toleranceLu = 0.05;

struct Material
{
    const char* name;
    double noiseRms; ///< Gaussian noise, a seed per channel
};

// Near silence (its loudness is that of the offset's onset alone), quiet material just above
// the absolute gate, loud material.
const Material materials[] = {{"nearSilence", 1e-5}, {"quiet", 0.002}, {"loud", 0.1}};
const int sampleRates[] = {44100, 48000, 96000, 192000};
const double offsetsDbfs[] = {-40.0, -30.0, -20.0, -12.0, -6.0};

std::vector<std::vector<float>> makeSignal (int sampleRate, double offsetDbfs, double noiseRms, std::uint32_t seed)
{
    const auto offset = static_cast<float> (std::pow (10.0, offsetDbfs / 20.0));
    const auto numFrames = static_cast<std::size_t> (seconds * sampleRate);
    std::vector<std::vector<float>> channels (numChannels, std::vector<float> (numFrames));
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, noiseRms);

    for (auto& channel : channels)
        for (auto& sample : channel)
            sample = offset + static_cast<float> (noise (random));

    return channels;
}

double measureHere (int sampleRate, const std::vector<std::vector<float>>& channels)
{
    CLoudnessNormalizeIf* meter = nullptr;
    EXPECT_EQ (qMetering::CLoudnessEBUR128Normalize::create (&meter, sampleRate, numChannels, -70.0f, -10.0f, -20.0f,
                                                             static_cast<std::uint64_t> (sampleRate) * 60, blockSize),
               qrxf::resultOk);

    if (meter == nullptr)
        return 0.0;

    meter->start();
    const int total = static_cast<int> (channels[0].size());

    for (int done = 0; done < total; done += blockSize)
    {
        const float* pointers[numChannels] = {channels[0].data() + done, channels[1].data() + done};
        meter->process (pointers, std::min (blockSize, total - done));
    }

    meter->stop();
    const double lufs = meter->getIntegratedLoudness();
    qMetering::CLoudnessEBUR128Normalize::destroy (&meter);
    return lufs;
}

double measureWithLibebur128 (int sampleRate, const std::vector<std::vector<float>>& channels)
{
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (ebur128_init (numChannels, static_cast<unsigned long> (sampleRate), EBUR128_MODE_I),
                                                                     [] (ebur128_state* s)
                                                                     { ebur128_destroy (&s); });
    const auto numFrames = channels[0].size();
    const auto stride = channels.size();
    std::vector<float> interleaved (numFrames * stride);

    for (std::size_t i = 0; i < numFrames; ++i)
        for (std::size_t ch = 0; ch < stride; ++ch)
            interleaved[i * stride + ch] = channels[ch][i];

    EXPECT_EQ (ebur128_add_frames_float (state.get(), interleaved.data(), numFrames), EBUR128_SUCCESS);
    double lufs = 0.0;
    EXPECT_EQ (ebur128_loudness_global (state.get(), &lufs), EBUR128_SUCCESS);
    return lufs;
}

TEST (LoudnessDcOffset, IntegratedLoudnessMatchesLibebur128)
{
    std::uint32_t seed = 52u;

    for (const int sampleRate : sampleRates)
    {
        for (const double offsetDbfs : offsetsDbfs)
        {
            for (const auto& material : materials)
            {
                SCOPED_TRACE (std::to_string (sampleRate) + " Hz, offset " + std::to_string (offsetDbfs) + " dBFS, " + material.name);
                const auto signal = makeSignal (sampleRate, offsetDbfs, material.noiseRms, ++seed);
                const double reference = measureWithLibebur128 (sampleRate, signal);
                ASSERT_TRUE (std::isfinite (reference)) << "the case must have blocks above the gates";
                EXPECT_NEAR (measureHere (sampleRate, signal), reference, toleranceLu);
            }
        }
    }
}
} // namespace loudness_dc_offset_test
