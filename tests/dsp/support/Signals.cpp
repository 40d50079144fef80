#include "tests/dsp/support/Signals.h"

#include <cmath>
#include <random>

namespace testsignals
{
std::vector<const float*> PlanarSignal::pointersAt (int offset) const
{
    std::vector<const float*> pointers;

    for (const auto& channel : channels)
        pointers.push_back (channel.data() + offset);

    return pointers;
}

PlanarSignal makeToneSequence (double sampleRate, double frequencyHz, const std::vector<ToneSegment>& segments)
{
    PlanarSignal signal;

    if (segments.empty())
        return signal;

    const auto numChannels = segments.front().levelsDbfs.size();
    signal.channels.resize (numChannels);
    const double twoPi = 2.0 * std::acos (-1.0);
    long long position = 0;

    for (const auto& segment : segments)
    {
        const auto frames = static_cast<long long> (std::llround (segment.seconds * sampleRate));

        for (std::size_t ch = 0; ch < numChannels; ++ch)
        {
            const double level = segment.levelsDbfs[ch];
            const double amplitude = level <= silent ? 0.0 : std::pow (10.0, level / 20.0);

            for (long long i = 0; i < frames; ++i)
            {
                const double phase = twoPi * frequencyHz * static_cast<double> (position + i) / sampleRate;
                signal.channels[ch].push_back (static_cast<float> (amplitude * std::sin (phase)));
            }
        }

        position += frames;
    }

    return signal;
}

std::vector<ToneSegment> sameLevelSegments (int numChannels, const std::vector<std::pair<double, double>>& secondsAndDbfs)
{
    std::vector<ToneSegment> segments;

    for (const auto& [seconds, dbfs] : secondsAndDbfs)
        segments.push_back ({seconds, std::vector<double> (static_cast<std::size_t> (numChannels), dbfs)});

    return segments;
}

PlanarSignal makeNoise (int numChannels, int numFrames, float amplitude, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    PlanarSignal signal;
    signal.channels.assign (static_cast<std::size_t> (numChannels), std::vector<float> (static_cast<std::size_t> (numFrames)));

    for (int i = 0; i < numFrames; ++i)
        for (auto& channel : signal.channels)
            channel[static_cast<std::size_t> (i)] = distribution (random);

    return signal;
}
} // namespace testsignals
