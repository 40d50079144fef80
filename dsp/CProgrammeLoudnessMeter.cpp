#include "dsp/CProgrammeLoudnessMeter.h"

#include "dsp/ResultCodes.h"

namespace qMetering
{
int CProgrammeLoudnessMeter::init (int sampleRate, int numChannelsToUse, float absoluteGateLufs, float relativeGateLu,
                                   std::uint64_t maxLength, int blockSize, float windowMs, float hopMs)
{
    absoluteGate = absoluteGateLufs;
    relativeGate = relativeGateLu;
    gatedBlocks.allocate (0);
    onReset();

    if (!(windowMs > 0.0f))
        return qrxf::resultInvalidArgument;

    const float overlap = 1.0f - hopMs / windowMs;

    if (const int result = CIntegratedLoudnessMeter::init (sampleRate, numChannelsToUse, windowMs, overlap, maxLength, blockSize);
        result != qrxf::resultOk)
        return result;

    gatedBlocks.allocate (getBlockCapacity());
    return qrxf::resultOk;
}

void CProgrammeLoudnessMeter::onReset() noexcept
{
    gatedBlocks.clear();
    absoluteGatedLoudness = loudnessFloor;
    integratedLoudness = loudnessFloor;
}

float CProgrammeLoudnessMeter::calculateIntegratedLoudness() noexcept
{
    float* blocks = nullptr;
    int capacity = 0;
    getBlocks (&blocks, &capacity);
    gatedBlocks.catchUp (blocks, getBlockCount(), absoluteGate);

    if (getBlockCount() == 0)
    {
        absoluteGatedLoudness = integratedLoudness = loudnessFloor;
        return integratedLoudness;
    }

    absoluteGatedLoudness = gatedBlocks.size() > 0 ? gatedBlocks.getMeanLoudness() : absoluteGate;
    const float relativePower = powerFromLoudness (absoluteGatedLoudness + relativeGate);

    // Every indexed block is above the absolute gate; those above the relative one pass both.
    const auto& index = gatedBlocks.getIndex();
    const int passed = index.size() - index.countAtMost (relativePower);

    integratedLoudness = passed == 0 ? loudnessNoGatedBlocks
                                     : loudnessFromPower (static_cast<float> (index.sumAbove (relativePower) / passed));
    return integratedLoudness;
}

bool CProgrammeLoudnessMeter::isBelowRelativeGate (int blockIndex) const noexcept
{
    if (blockIndex < 0 || blockIndex >= getBlockCount())
        return false;

    float* blocks = nullptr;
    int capacity = 0;
    getBlocks (&blocks, &capacity);
    return absoluteGatedLoudness + relativeGate > loudnessFromPower (blocks[blockIndex]);
}
} // namespace qMetering
