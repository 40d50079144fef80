#include "dsp/CIntegratedLoudnessMeter.h"

#include "dsp/ChannelPieces.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>

namespace qMetering
{
CIntegratedLoudnessMeter::~CIntegratedLoudnessMeter() { releaseChannelPointers(); }

void CIntegratedLoudnessMeter::releaseChannelPointers() noexcept
{
    qrxfFree (channelPointers);
    channelPointers = nullptr;
}

int CIntegratedLoudnessMeter::init (int sampleRate, int numChannelsToUse, float windowMs, float overlap,
                                    std::uint64_t maxLength, int blockSize, std::uint64_t expectedLength)
{
    releaseChannelPointers();
    blockPowers.clear();
    blockCapacity = 0;
    blockLimit = 0;
    blockCount = 0;
    resetPending = false;

    if (const int result = windowedMeter.init (sampleRate, numChannelsToUse, windowMs, blockSize); result != qrxf::resultOk)
        return result;

    numChannels = numChannelsToUse;
    windowLength = windowedMeter.getWindowLength();
    samplesToNextBlock = windowLength;
    maxLoudness = loudnessFloor;
    maxWeightedSum = -1.0;

    const double hop = (1.0 - static_cast<double> (overlap)) * windowLength + 0.5;

    if (!(hop >= 1.0) || hop > static_cast<double> (INT_MAX))
        return qrxf::resultInvalidArgument;

    hopSize = static_cast<int> (hop);

    channelPointers = static_cast<const float**> (qrxfAlloc (sizeof (float*) * static_cast<std::size_t> (numChannels),
                                                             alignof (float*)));

    // One place beyond the blocks expected: the maximum is followed while the store is not
    // full, as a store for the longest programme does after the last block.
    blockLimit = blocksOf (maxLength);
    const int expectedBlocks = blocksOf (expectedLength);
    blockCapacity = expectedBlocks < blockLimit ? expectedBlocks + 1 : blockLimit;
    // Not zeroed: only stored blocks are ever read.
    blockPowers.resize (blockCapacity, false);
    return qrxf::resultOk;
}

int CIntegratedLoudnessMeter::blocksOf (std::uint64_t length) const noexcept
{
    if (static_cast<std::uint64_t> (windowLength) > length)
        return 0;

    const std::uint64_t count = (length - static_cast<std::uint64_t> (windowLength)) / static_cast<std::uint64_t> (hopSize) + 1;
    return static_cast<int> (std::min<std::uint64_t> (count, INT_MAX));
}

void CIntegratedLoudnessMeter::reserveFor (int numFrames)
{
    if (hopSize <= 0 || numFrames <= 0)
        return;

    // The blocks those frames complete (a pending reset starts the count again, the next
    // block one hop on), and one place more, as init leaves.
    const std::int64_t count = resetPending ? 0 : blockCount;
    const std::int64_t due = resetPending ? hopSize : samplesToNextBlock;
    const std::int64_t completed = numFrames < due ? 0 : 1 + (numFrames - due) / hopSize;
    const auto needed = count + completed + 1;

    if (needed <= blockCapacity || blockCapacity >= blockLimit)
        return;

    const auto grown = std::max<std::int64_t> (needed, 2 * static_cast<std::int64_t> (blockCapacity));
    const auto capacity = static_cast<int> (std::min<std::int64_t> (grown, blockLimit));

    onBlockCapacityGrowing (capacity);
    blockPowers.reallocate (capacity);
    blockCapacity = capacity;
}

void CIntegratedLoudnessMeter::carryOutReset() noexcept
{
    resetPending = false;
    windowedMeter.reset();

    if (blockCount > 0)
        std::memset (blockPowers.getData(), 0, sizeof (float) * static_cast<std::size_t> (blockCount));

    samplesToNextBlock = hopSize;
    blockCount = 0;
    maxLoudness = loudnessFloor;
    maxWeightedSum = -1.0;
    onReset();
}

void CIntegratedLoudnessMeter::restart() noexcept
{
    running = true;
    resetPending = true;
    windowedMeter.reset();
}

void CIntegratedLoudnessMeter::process (const float* const* channels, int numSamples) noexcept
{
    if (resetPending)
        carryOutReset();

    if (numSamples <= 0 || channelPointers == nullptr)
        return;

    forEachPiece (channels, channelPointers, numChannels, numSamples, windowedMeter.getBlockSize(),
                  [this] (const float* const* piece, int count)
                  {
                      windowedMeter.filter (piece, count);
                      integrate (windowedMeter.getKWeightedChannels(), count);
                  });
}

void CIntegratedLoudnessMeter::processKWeighted (const float* const* weighted, int numSamples) noexcept
{
    if (resetPending)
        carryOutReset();

    if (numSamples <= 0 || channelPointers == nullptr)
        return;

    integrate (weighted, numSamples);
}

void CIntegratedLoudnessMeter::integrate (const float* const* weighted, int numSamples) noexcept
{
    auto* integrator = windowedMeter.getIntegrator();
    const float* weights = windowedMeter.getChannelWeights();

    for (int done = 0; done < numSamples;)
    {
        const int chunk = std::min (samplesToNextBlock, numSamples - done);

        for (int ch = 0; ch < numChannels; ++ch)
            channelPointers[ch] = weighted[ch] + done;

        const bool trackMax = running && blockCount < blockCapacity;
        integrator->processWithMaximum (channelPointers, chunk, weights, trackMax, maxWeightedSum);
        samplesToNextBlock -= chunk;
        done += chunk;

        if (samplesToNextBlock == 0)
        {
            storeBlock();
            samplesToNextBlock = hopSize;
        }
    }

    if (maxWeightedSum >= 0.0)
    {
        const double power = maxWeightedSum / static_cast<double> (windowLength);
        maxLoudness = loudnessFromPower (power < FLT_MIN ? 0.0f : static_cast<float> (power));
    }
}

void CIntegratedLoudnessMeter::storeBlock() noexcept
{
    if (!running || blockCount >= blockCapacity)
        return;

    blockPowers[blockCount++] = windowedMeter.getPower();
}

float CIntegratedLoudnessMeter::getGatedLoudness (float gate1, float gate2, const int* count, int* passed) const noexcept
{
    const float power1 = powerFromLoudness (gate1);
    const float power2 = powerFromLoudness (gate2);
    *passed = 0;

    const int n = std::min (*count, blockCount);

    if (n <= 0)
        return gate1;

    float sum = 0.0f;
    int numPassed = 0;

    for (int i = 0; i < n; ++i)
    {
        const float b = blockPowers[i];

        if (b > power1 && b > power2)
        {
            sum += b;
            ++numPassed;
        }
    }

    *passed = numPassed;
    return numPassed == 0 ? gate1 : loudnessFromPower (sum / static_cast<float> (numPassed));
}

void CIntegratedLoudnessMeter::selectBlocksAbove (Vector<float>::Section& out, Vector<float>& scratch, float gate) const noexcept
{
    const float threshold = powerFromLoudness (gate);
    const int n = std::min (scratch.getSize(), blockCount);
    int kept = 0;

    for (int i = 0; i < n; ++i)
        if (blockPowers[i] > threshold)
            scratch[kept++] = blockPowers[i];

    out = Vector<float>::Section (scratch.getData(), kept);
}

void CIntegratedLoudnessMeter::getBlocks (float** data, int* capacity) const noexcept
{
    *data = blockPowers.getData();
    *capacity = blockCapacity;
}
} // namespace qMetering
