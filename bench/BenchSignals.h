#pragma once

// Signals shared by the level, loudness, FFT and resampler benchmarks: one minute of seeded
// noise per channel, fed over and over so that the meters see a continuous stream.
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace benchsignals
{
constexpr int sampleRate = 48000;

/** One minute of noise at amplitude 0.25 (about -15 dBFS RMS); with spanLu > 0 its level
    rises in steps of 0.25 s over spanLu dB through the minute (a short-term loudness that
    spans about that many LU). */
inline std::vector<std::vector<float>> makeMinute (int numChannels, double spanLu = 0.0, unsigned seed = 20261212u)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> distribution (-0.25f, 0.25f);
    std::vector<std::vector<float>> channels (static_cast<std::size_t> (numChannels),
                                              std::vector<float> (static_cast<std::size_t> (sampleRate) * 60));

    for (auto& channel : channels)
        for (std::size_t i = 0; i < channel.size(); ++i)
        {
            const double step = std::floor (static_cast<double> (i) / (sampleRate / 4.0));
            const double gainDb = spanLu * (step / 239.0) - spanLu;
            channel[i] = distribution (random) * static_cast<float> (std::pow (10.0, gainDb / 20.0));
        }

    return channels;
}
} // namespace benchsignals
