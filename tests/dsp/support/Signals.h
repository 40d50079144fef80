#pragma once

#include <cstdint>
#include <vector>

/** Test signals for the meters, generated at test time: planar float channels. */
namespace testsignals
{
/** Marks a silent channel in a segment's levels. */
constexpr double silent = -1000.0;

/** A stretch of sine tone: seconds long, one peak level per channel in dBFS (silent for 0). */
struct ToneSegment
{
    double seconds;
    std::vector<double> levelsDbfs;
};

/** Planar samples: channels[c][i]. */
struct PlanarSignal
{
    std::vector<std::vector<float>> channels;

    int getNumChannels() const { return static_cast<int> (channels.size()); }
    int getNumFrames() const { return channels.empty() ? 0 : static_cast<int> (channels[0].size()); }
    /** Pointers to every channel, offset frames in. */
    std::vector<const float*> pointersAt (int offset) const;
};

/** Sine tones of frequencyHz at sampleRate, one segment after the other. The phase runs on
    across segments; each segment lasts round (seconds * sampleRate) frames. */
PlanarSignal makeToneSequence (double sampleRate, double frequencyHz, const std::vector<ToneSegment>& segments);

/** Stereo (or any count) segments with the same level in every channel. */
std::vector<ToneSegment> sameLevelSegments (int numChannels, const std::vector<std::pair<double, double>>& secondsAndDbfs);

/** Uniform white noise in [-amplitude, amplitude), seeded. */
PlanarSignal makeNoise (int numChannels, int numFrames, float amplitude, std::uint32_t seed);

/** Calls feed (pointers, count) over the signal in blocks of blockSize frames. */
template <typename Feed>
void feedInBlocks (const PlanarSignal& signal, int blockSize, Feed&& feed)
{
    const int total = signal.getNumFrames();

    for (int done = 0; done < total; done += blockSize)
    {
        const int count = total - done < blockSize ? total - done : blockSize;
        const auto pointers = signal.pointersAt (done);
        feed (pointers.data(), count);
    }
}
} // namespace testsignals
