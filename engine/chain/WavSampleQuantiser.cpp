#include "engine/chain/WavSampleQuantiser.h"

#include <limits>

WavSampleQuantiser::WavSampleQuantiser (int bitsPerSample) noexcept
{
    if (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24)
    {
        droppedBits = 32 - bitsPerSample;
        readScale = 1.0 / (double)(1 << (bitsPerSample - 1));
    }
}

int WavSampleQuantiser::wavBitDepthFor (int requestedBits) noexcept
{
    if (requestedBits <= 0)
        return 16;

    for (auto bits : {8, 16, 24})
        if (requestedBits <= bits)
            return bits;

    return 32;
}

void WavSampleQuantiser::toIntegers (const float* source, int* dest, int numSamples) noexcept
{
    constexpr auto intMax = std::numeric_limits<int>::max();

    for (int i = 0; i < numSamples; ++i)
    {
        const double sample = source[i];

        if (sample <= -1.0)
            dest[i] = std::numeric_limits<int>::min();
        else if (sample >= 1.0)
            dest[i] = intMax;
        else
            dest[i] = juce::roundToInt (intMax * sample);
    }
}

void WavSampleQuantiser::quantise (const float* source, float* dest, int numSamples) const noexcept
{
    if (!changesSamples())
    {
        if (dest != source)
            std::copy (source, source + numSamples, dest);

        return;
    }

    // In pieces, so that the integers stay on the stack.
    constexpr int pieceSize = 256;
    int integers[pieceSize];

    for (int start = 0; start < numSamples; start += pieceSize)
    {
        const int count = juce::jmin (pieceSize, numSamples - start);
        toIntegers (source + start, integers, count);

        for (int i = 0; i < count; ++i)
            dest[start + i] = (float)((integers[i] >> droppedBits) * readScale);
    }
}
