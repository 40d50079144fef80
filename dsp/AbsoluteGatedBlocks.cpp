#include "dsp/AbsoluteGatedBlocks.h"

#include "dsp/LoudnessConversions.h"

namespace qMetering
{
void AbsoluteGatedBlocks::clear() noexcept
{
    index.clear();
    indexedCount = 0;
    gatedSum = 0.0f;
    gatedCount = 0;
}

bool AbsoluteGatedBlocks::catchUp (const float* blocks, int count, float absoluteGateLufs) noexcept
{
    const bool restarted = count < indexedCount;

    if (restarted)
        clear();

    const float absolutePower = powerFromLoudness (absoluteGateLufs);

    for (; indexedCount < count; ++indexedCount)
    {
        const float power = blocks[indexedCount];

        if (power > absolutePower)
        {
            gatedSum += power;
            ++gatedCount;
            index.insert (power);
        }
    }

    return restarted;
}

float AbsoluteGatedBlocks::getMeanLoudness() const noexcept
{
    return loudnessFromPower (gatedSum / static_cast<float> (gatedCount));
}
} // namespace qMetering
