#include "dsp/CAbstractLoudnessMeter.h"

#include "dsp/LoudnessConversions.h"
#include "dsp/MeteringFactory.h"
#include "dsp/ResultCodes.h"

#include <cmath>

namespace qMetering
{
namespace
{
    constexpr int maxChannels = 64;
    constexpr unsigned channelTypeSurround = 1;
    constexpr unsigned channelTypeExcluded = 2;
} // namespace

float CAbstractLoudnessMeter::surroundWeight() noexcept
{
    // 1.5 dB * ln (10) / 10 = 0.3453877866268158
    return static_cast<float> (std::exp (0.3453877866268158));
}

CAbstractLoudnessMeter::~CAbstractLoudnessMeter() { releaseFilter(); }

int CAbstractLoudnessMeter::init (int sampleRateToUse, int numChannelsToUse, int blockSizeToUse)
{
    if (numChannelsToUse > maxChannels || numChannelsToUse < 1)
        return qrxf::resultInvalidChannelCount;

    if (sampleRateToUse <= 0)
        return qrxf::resultInvalidSampleRate;

    if (blockSizeToUse <= 0)
        return qrxf::resultInvalidArgument;

    releaseFilter();
    sampleRate = sampleRateToUse;
    numChannels = numChannelsToUse;
    blockSize = blockSizeToUse;

    try
    {
        channelWeights.resize (numChannels);
    }
    catch (const std::bad_alloc&)
    {
        return qrxf::resultOutOfMemory;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (numChannels > 5 && ch == 3)
            channelWeights[ch] = 0.0f;
        else
            channelWeights[ch] = ch < 3 ? 1.0f : surroundWeight();
    }

    if (create (&kWeightingFilter, sampleRate, numChannels, meterTypeLeq1770) != qrxf::resultOk)
        return qrxf::resultOutOfMemory;

    kWeightingFilter->setDither (true);

    try
    {
        filteredBuffer.allocate (numChannels, blockSize, true);
    }
    catch (const std::bad_alloc&)
    {
        return qrxf::resultOutOfMemory;
    }

    return qrxf::resultOk;
}

void CAbstractLoudnessMeter::setChannelTypes (const unsigned* types) noexcept
{
    if (types == nullptr || channelWeights.getData() == nullptr)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (types[ch] == channelTypeSurround)
            channelWeights[ch] = surroundWeight();
        else if (types[ch] == channelTypeExcluded)
            channelWeights[ch] = 0.0f;
        else
            channelWeights[ch] = 1.0f;
    }
}

void CAbstractLoudnessMeter::setChannelWeights (const float* weights) noexcept
{
    if (weights == nullptr || channelWeights.getData() == nullptr)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        channelWeights[ch] = weights[ch];
}

float CAbstractLoudnessMeter::getLoudness() const noexcept { return loudnessFromPower (getPower()); }

void CAbstractLoudnessMeter::resetFilter() noexcept
{
    if (kWeightingFilter != nullptr)
        kWeightingFilter->reset (true);
}

void CAbstractLoudnessMeter::releaseFilter() noexcept
{
    if (kWeightingFilter != nullptr)
        destroy (&kWeightingFilter);
}

void CAbstractLoudnessMeter::kWeight (const float* const* channels, int numFrames) noexcept
{
    kWeightingFilter->preFilterPlanar (channels, filteredBuffer.getChannels(), numFrames);
}
} // namespace qMetering
