#include "dsp/CWindowedLoudnessMeter.h"

#include "dsp/ChannelPieces.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cfloat>

namespace qMetering
{
CWindowedLoudnessMeter::~CWindowedLoudnessMeter() { release(); }

int CWindowedLoudnessMeter::init (int sampleRateToUse, int numChannelsToUse, float windowMs, int blockSizeToUse)
{
    release();

    if (const int result = CAbstractLoudnessMeter::init (sampleRateToUse, numChannelsToUse, blockSizeToUse);
        result != qrxf::resultOk)
        return result;

    // The product in float, the rest in double, rounded to the nearest sample
    // (48 kHz: 400 ms -> 19200, 3000 ms -> 144000).
    const double windowSamples = static_cast<double> (static_cast<float> (sampleRate) * windowMs) / 1000.0 + 0.5;

    if (!(windowSamples >= 1.0) || windowSamples > static_cast<double> (1 << 30))
        return qrxf::resultInvalidArgument;

    windowIntegrator = new CMovingWindowIntegrator (CMovingWindowIntegrator::modeMeanSquare,
                                                    static_cast<int> (windowSamples), numChannels);
    return qrxf::resultOk;
}

void CWindowedLoudnessMeter::process (const float* const* channels, int numSamples) noexcept
{
    if (windowIntegrator == nullptr || kWeightingFilter == nullptr)
        return;

    const float* pieces[maxPieceChannels];

    forEachPiece (channels, pieces, numChannels, numSamples, blockSize,
                  [this] (const float* const* piece, int count)
                  {
                      kWeight (piece, count);
                      windowIntegrator->process (filteredBuffer.getChannels(), count);
                  });
}

void CWindowedLoudnessMeter::processKWeighted (const float* const* weighted, int numSamples) noexcept
{
    if (windowIntegrator != nullptr)
        windowIntegrator->process (weighted, numSamples);
}

float CWindowedLoudnessMeter::getPower() const noexcept
{
    if (channelWeights.getData() == nullptr || windowIntegrator == nullptr || windowIntegrator->getFill() == 0 || numChannels <= 0)
        return 0.0f;

    double sum = 0.0;

    for (int ch = 0; ch < numChannels; ++ch)
        sum += static_cast<double> (channelWeights[ch]) * static_cast<double> (windowIntegrator->getMean (ch));

    return sum < FLT_MIN ? 0.0f : static_cast<float> (sum);
}

int CWindowedLoudnessMeter::getWindowLength() const noexcept
{
    return windowIntegrator != nullptr ? windowIntegrator->getLength() : 0;
}

void CWindowedLoudnessMeter::reset() noexcept
{
    resetFilter();

    if (windowIntegrator != nullptr)
        windowIntegrator->reset();
}

void CWindowedLoudnessMeter::release() noexcept
{
    releaseFilter();
    delete windowIntegrator;
    windowIntegrator = nullptr;
}
} // namespace qMetering
