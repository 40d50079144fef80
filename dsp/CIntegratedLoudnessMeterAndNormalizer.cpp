#include "dsp/CIntegratedLoudnessMeterAndNormalizer.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cmath>

namespace qMetering
{
namespace
{
    constexpr float momentaryWindowMs = 400.0f;
    constexpr float momentaryOverlap = 0.75f; // 100 ms hop

    float amplitudeGain (float targetLufs, float meanPower) noexcept
    {
        const float ratio = powerFromLoudness (targetLufs) / meanPower;
        const auto gain = static_cast<float> (std::sqrt (static_cast<double> (ratio)));
        return std::isfinite (gain) && gain > 0.0f ? gain : 1.0f;
    }
} // namespace

int CIntegratedLoudnessMeterAndNormalizer::init (int sampleRate, int numChannelsToUse, float absoluteGateLufs,
                                                 float relativeGateLu, std::uint64_t maxLength, int blockSize,
                                                 std::uint64_t expectedLength)
{
    absoluteGate = absoluteGateLufs;
    relativeGate = relativeGateLu;
    gatedBlocks.allocate (0);
    onReset();

    const int result = CIntegratedLoudnessMeter::init (sampleRate, numChannelsToUse, momentaryWindowMs, momentaryOverlap,
                                                       maxLength, blockSize, expectedLength);
    if (result != qrxf::resultOk)
        return result;

    gatedBlocks.allocate (getBlockCapacity());
    return qrxf::resultOk;
}

void CIntegratedLoudnessMeterAndNormalizer::onReset() noexcept
{
    gatedBlocks.clear();
    cachedBlockCount = -1;
}

void CIntegratedLoudnessMeterAndNormalizer::catchUp() noexcept
{
    float* blocks = nullptr;
    int capacity = 0;
    getBlocks (&blocks, &capacity);

    if (gatedBlocks.catchUp (blocks, getBlockCount(), absoluteGate))
        cachedBlockCount = -1;
}

float CIntegratedLoudnessMeterAndNormalizer::getIntegratedLoudness() noexcept
{
    catchUp();

    const int count = getBlockCount();

    if (count == 0)
        return loudnessFloor;

    if (count == cachedBlockCount)
        return cachedLoudness;

    const float absoluteGated = meanOfGatedBlocks();
    const float relativePower = powerFromLoudness (absoluteGated + relativeGate);

    // Every indexed block is above the absolute gate; those above the relative one pass both.
    const auto& index = gatedBlocks.getIndex();
    const int passed = index.size() - index.countAtMost (relativePower);

    cachedLoudness = passed == 0 ? loudnessNoGatedBlocks
                                 : loudnessFromPower (static_cast<float> (index.sumAbove (relativePower) / passed));
    cachedBlockCount = count;
    return cachedLoudness;
}

float CIntegratedLoudnessMeterAndNormalizer::getAbsoluteGatedLoudness() noexcept
{
    catchUp();
    return getBlockCount() == 0 ? loudnessFloor : meanOfGatedBlocks();
}

float CIntegratedLoudnessMeterAndNormalizer::meanOfGatedBlocks() const noexcept
{
    return gatedBlocks.size() > 0 ? gatedBlocks.getMeanLoudness() : absoluteGate;
}

float CIntegratedLoudnessMeterAndNormalizer::gainForTarget (float targetLufs) noexcept
{
    const int n = getBlockCount();

    // A relative gate at or above 0 LU keeps no meaningful set of blocks to aim with.
    if (n == 0 || isRunning() || !std::isfinite (targetLufs) || targetLufs >= FLT_MAX || !(relativeGate < 0.0f))
        return 1.0f;

    const float absolutePower = powerFromLoudness (absoluteGate);

    if (absolutePower == 0.0f)
    {
        // No absolute gate: the gated blocks do not depend on the gain.
        const float integrated = getIntegratedLoudness();

        if (integrated <= loudnessNoGatedBlocks)
            return 1.0f;

        return amplitudeGain (targetLufs, powerFromLoudness (integrated));
    }

    float* sorted = nullptr;

    try
    {
        sorted = qrxfDispatch.qrxfAllocFloats (n);
    }
    catch (const std::bad_alloc&)
    {
        return 1.0f;
    }

    float* blocks = nullptr;
    int capacity = 0;
    getBlocks (&blocks, &capacity);
    std::copy (blocks, blocks + n, sorted);
    std::sort (sorted, sorted + n);

    // Sums in double: a day of blocks summed in float, then reduced block by block,
    // would cancel to noise when most blocks are gated away.
    double total = 0.0;
    for (int i = 0; i < n; ++i)
        total += sorted[i];

    // Candidate gains put one block after another exactly on the absolute gate, from the
    // quietest up; k (the first block kept by the relative gate) only moves forward.
    double kept = total;      // sum of sorted[k ...]
    double remaining = total; // sum of sorted[r ...]
    double previous = 0.0;
    int k = 0;

    for (int r = 0; r < n; ++r)
    {
        remaining -= previous;
        previous = sorted[r];

        if (sorted[r] <= 0.0f)
            continue; // a silent block never reaches the gate

        const float gain = absolutePower / sorted[r];
        const float absoluteGated = loudnessFromPower (static_cast<float> (remaining / (n - r)) * gain);
        const float threshold = powerFromLoudness (absoluteGated + relativeGate);

        while (k < n && threshold > gain * sorted[k])
            kept -= sorted[k++];

        if (k == n)
            break;

        if (loudnessFromPower (static_cast<float> (kept / (n - k)) * gain) <= targetLufs)
            break;
    }

    float result = 1.0f;

    if (k < n && sorted[n - 1] > 0.0f)
        result = amplitudeGain (targetLufs, static_cast<float> (kept / (n - k)));

    qrxfDispatch.qrxfFreeAndNull (&sorted);
    return result;
}
} // namespace qMetering
