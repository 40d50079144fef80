#include "dsp/CLoudnessRangeMeter.h"

#include "dsp/ResultCodes.h"

#include <cstdint>

namespace qMetering
{
int CLoudnessRangeMeter::init (int sampleRate, int numChannelsToUse, float absoluteGateLufs, float relativeGateLu,
                               std::uint64_t maxLength, int blockSize, float windowMs, float hopMs,
                               std::uint64_t expectedLength)
{
    absoluteGate = absoluteGateLufs;
    relativeGate = relativeGateLu;
    gatedBlocks.allocate (0);
    onReset();

    if (!(windowMs > 0.0f))
        return qrxf::resultInvalidArgument;

    const float overlap = 1.0f - hopMs / windowMs;
    const int result = CIntegratedLoudnessMeter::init (sampleRate, numChannelsToUse, windowMs, overlap, maxLength, blockSize,
                                                       expectedLength);

    if (result != qrxf::resultOk)
        return result;

    gatedBlocks.allocate (getBlockCapacity());
    return qrxf::resultOk;
}

void CLoudnessRangeMeter::onReset() noexcept
{
    gatedBlocks.clear();
    cachedBlockCount = -1;
}

void CLoudnessRangeMeter::catchUp() noexcept
{
    float* blocks = nullptr;
    int capacity = 0;
    getBlocks (&blocks, &capacity);

    if (gatedBlocks.catchUp (blocks, getBlockCount(), absoluteGate))
        cachedBlockCount = -1;
}

float CLoudnessRangeMeter::getLoudnessRangeLimits (float* low, float* high) noexcept
{
    catchUp();

    const int count = getBlockCount();

    if (count != cachedBlockCount)
    {
        cachedBlockCount = count;
        cachedLow = cachedHigh = cachedRange = loudnessFloor;

        // Without a block above the absolute gate nothing can pass both gates.
        if (gatedBlocks.size() > 0)
        {
            const float absoluteGated = gatedBlocks.getMeanLoudness();
            const float relativePower = powerFromLoudness (absoluteGated + relativeGate);

            // The indexed blocks are those above the absolute gate; the ones above the
            // relative gate form the top of that sorted set.
            const auto& index = gatedBlocks.getIndex();
            const int below = index.countAtMost (relativePower);
            const int passed = index.size() - below;

            if (passed > 0)
            {
                // Tech 3342: 10th and 95th percentile, taken as the nearest lower rank.
                const auto lowRank = static_cast<int> (passed / 10);
                const auto highRank = static_cast<int> ((static_cast<std::int64_t> (passed) * 19) / 20);
                cachedLow = loudnessFromPower (index.select (below + lowRank));
                cachedHigh = loudnessFromPower (index.select (below + highRank));
                cachedRange = cachedHigh - cachedLow;
            }
        }
    }

    if (low != nullptr)
        *low = cachedLow;

    if (high != nullptr)
        *high = cachedHigh;

    return cachedRange;
}
} // namespace qMetering
