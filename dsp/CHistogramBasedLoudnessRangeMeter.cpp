#include "dsp/CHistogramBasedLoudnessRangeMeter.h"

#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qMetering
{
namespace
{
    constexpr int maxBins = 10000000;
    constexpr float topLoudness = 90.0f;
} // namespace

CHistogramBasedLoudnessRangeMeter::~CHistogramBasedLoudnessRangeMeter() = default;

int CHistogramBasedLoudnessRangeMeter::init (int sampleRate, int numChannelsToUse, float absoluteGateLufs, float relativeGateLu,
                                             std::uint64_t maxLength, int blockSize, int precision, float windowMs, float hopMs)
{
    absoluteGate = absoluteGateLufs;
    relativeGate = relativeGateLu;
    binWidth = static_cast<float> (std::pow (10.0, -static_cast<double> (precision)));
    histogramTop = topLoudness;
    histogramBase = absoluteGate + relativeGate;
    bins.clear();
    tree.clear();

    const float binCount = (histogramTop - histogramBase) * (1.0f / binWidth);

    if (!(windowMs > 0.0f) || !(binCount >= 1.0f) || binCount > static_cast<float> (maxBins))
        return qrxf::resultInvalidArgument;

    bins.resize (static_cast<int> (binCount));
    tree.resize (bins.getSize() + 1);
    onReset();

    const float overlap = 1.0f - hopMs / windowMs;
    return CIntegratedLoudnessMeter::init (sampleRate, numChannelsToUse, windowMs, overlap, maxLength, blockSize);
}

void CHistogramBasedLoudnessRangeMeter::onReset() noexcept
{
    if (bins.getData() != nullptr)
    {
        std::memset (bins.getData(), 0, sizeof (std::uint32_t) * static_cast<std::size_t> (bins.getSize()));
        std::memset (tree.getData(), 0, sizeof (std::uint32_t) * static_cast<std::size_t> (tree.getSize()));
    }

    histogramTop = topLoudness;
    histogramBase = absoluteGate + relativeGate;
    histogramCursor = 0;
    maxBin = 0;
    minBin = bins.getSize();
    overflow = false;
    absoluteGateBin = binOf (absoluteGate);
    enteredCount = gatedCount = 0;
    gatedEnergy = 0.0;
}

int CHistogramBasedLoudnessRangeMeter::binOf (float loudness) const noexcept
{
    const float position = (loudness - histogramBase) / binWidth + 0.5f;

    if (!(position >= 0.0f))
        return 0;

    return position >= static_cast<float> (maxBins) ? maxBins : static_cast<int> (position);
}

void CHistogramBasedLoudnessRangeMeter::process (const float* const* channels, int numSamples) noexcept
{
    CIntegratedLoudnessMeter::process (channels, numSamples);
    updateHistogram();
}

void CHistogramBasedLoudnessRangeMeter::updateHistogram() noexcept
{
    float* blocks = nullptr;
    int capacity = 0;
    getBlocks (&blocks, &capacity);
    const int count = getBlockCount();
    const int numBins = bins.getSize();

    for (; histogramCursor < count; ++histogramCursor)
    {
        const float loudness = loudnessFromPower (blocks[histogramCursor]);

        // Above the top (+inf too) before any conversion: it has no bin.
        if (loudness >= histogramTop)
        {
            overflow = true;
            continue;
        }

        if (!(loudness >= histogramBase))
            continue;

        const int bin = binOf (loudness);

        if (bin >= numBins)
        {
            overflow = true;
            continue;
        }

        minBin = std::min (minBin, bin);
        maxBin = std::max (maxBin, bin);
        ++bins[bin];
        ++enteredCount;

        for (int i = bin + 1; i <= numBins; i += i & -i)
            ++tree[i];

        if (bin >= absoluteGateBin)
        {
            ++gatedCount;
            gatedEnergy += static_cast<double> (powerFromLoudness (loudnessOf (bin)));
        }
    }
}

std::uint32_t CHistogramBasedLoudnessRangeMeter::prefixCount (int bin) const noexcept
{
    std::uint32_t sum = 0;

    for (int i = std::min (bin, bins.getSize() - 1) + 1; i > 0; i -= i & -i)
        sum += tree[i];

    return sum;
}

int CHistogramBasedLoudnessRangeMeter::firstBinReaching (std::uint32_t target) const noexcept
{
    // Smallest bin j with prefixCount (j) >= target (target >= 1).
    const int n = bins.getSize();
    int position = 0;
    int stepSize = 1;

    while (stepSize * 2 <= n)
        stepSize *= 2;

    for (; stepSize > 0; stepSize /= 2)
    {
        if (position + stepSize <= n && tree[position + stepSize] < target)
        {
            position += stepSize;
            target -= tree[position];
        }
    }

    return position;
}

int CHistogramBasedLoudnessRangeMeter::lastBinWithin (std::uint32_t limit) const noexcept
{
    // Largest bin j with prefixCount (j) <= limit; -1 when even bin 0 holds more.
    const int n = bins.getSize();
    int position = 0;
    int stepSize = 1;

    while (stepSize * 2 <= n)
        stepSize *= 2;

    for (; stepSize > 0; stepSize /= 2)
    {
        if (position + stepSize <= n && tree[position + stepSize] <= limit)
        {
            position += stepSize;
            limit -= tree[position];
        }
    }

    return position - 1;
}

float CHistogramBasedLoudnessRangeMeter::getLoudnessRangeLimits (float* low, float* high) const noexcept
{
    float lowLimit = loudnessFloor, highLimit = loudnessFloor, range = loudnessFloor;

    const int start = std::max (minBin, absoluteGateBin);

    if (enteredCount > 0 && start <= maxBin && gatedCount > 0)
    {
        // Absolute-gated loudness from the bins' powers, then the relative gate's bin.
        const auto c = static_cast<float> (gatedCount);
        const float absoluteGated = loudnessFromPower (static_cast<float> (gatedEnergy / static_cast<double> (c)));
        const int relativeBin = binOf (absoluteGated + relativeGate);

        // Tech 3342: percentiles over the blocks that pass both gates.
        const int lowStart = std::max (relativeBin, absoluteGateBin);
        const std::uint32_t below = lowStart > 0 ? prefixCount (lowStart - 1) : 0u;
        const std::uint32_t population = enteredCount - below;

        if (lowStart <= maxBin && population > 0)
        {
            const auto p = static_cast<float> (population);
            // Low: the first bin where the running count exceeds p / 10.
            const auto lowCount = static_cast<std::uint32_t> (std::floor (p / 10.0f)) + 1u;
            // High: from the top, the first bin where the count reaches p - p * 19 / 20.
            const auto highCount = static_cast<std::uint32_t> (std::max (0.0f, std::ceil (p - p * 19.0f / 20.0f)));

            const int lowBin = firstBinReaching (below + lowCount);
            const int highBin = std::min (maxBin, lastBinWithin (enteredCount - highCount) + 1);

            lowLimit = loudnessOf (lowBin);
            highLimit = loudnessOf (highBin);
            range = highLimit - lowLimit;
        }
    }

    if (low != nullptr)
        *low = lowLimit;

    if (high != nullptr)
        *high = highLimit;

    return range;
}
} // namespace qMetering
