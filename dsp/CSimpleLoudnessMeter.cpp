#include "dsp/CSimpleLoudnessMeter.h"

#include "dsp/ChannelPieces.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace qMetering
{
CSimpleLoudnessMeter::~CSimpleLoudnessMeter() = default;

int CSimpleLoudnessMeter::init (int sampleRateToUse, int numChannelsToUse, int blockSizeToUse)
{
    releaseFilter();
    channelEnergy.clear();

    if (const int result = CAbstractLoudnessMeter::init (sampleRateToUse, numChannelsToUse, blockSizeToUse);
        result != qrxf::resultOk)
        return result;

    channelEnergy.resize (numChannels);
    reset();
    return qrxf::resultOk;
}

void CSimpleLoudnessMeter::process (const float* const* channels, int numSamples) noexcept
{
    if (kWeightingFilter == nullptr || numSamples <= 0)
        return;

    const float* pieces[maxPieceChannels];

    forEachPiece (channels, pieces, numChannels, numSamples, blockSize,
                  [this] (const float* const* piece, int count)
                  {
                      kWeight (piece, count);
                      accumulate (getKWeightedChannels(), count);
                  });
}

void CSimpleLoudnessMeter::accumulate (const float* const* weighted, int numSamples) noexcept
{
    if (!running || numSamples <= 0 || channelEnergy.getData() == nullptr)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Each square in float, the sum in double (the energy of hours of programme).
        // Four partial sums break the chain of dependent additions; the order of a sum of
        // positive terms changes its last bits only.
        const float* x = weighted[ch];
        double partial[4] = {0.0, 0.0, 0.0, 0.0};
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
            for (int k = 0; k < 4; ++k)
                partial[k] += static_cast<double> (x[i + k] * x[i + k]);

        for (; i < numSamples; ++i)
            partial[0] += static_cast<double> (x[i] * x[i]);

        channelEnergy[ch] += (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }

    sampleCount += numSamples;
}

float CSimpleLoudnessMeter::getPower() const noexcept
{
    if (sampleCount <= 0 || channelEnergy.getData() == nullptr)
        return 0.0f;

    const float* weights = getChannelWeights();
    double sum = 0.0;

    for (int ch = 0; ch < numChannels; ++ch)
        sum += static_cast<double> (weights[ch]) * channelEnergy[ch] / static_cast<double> (sampleCount);

    return sum < FLT_MIN ? 0.0f : static_cast<float> (sum);
}

void CSimpleLoudnessMeter::reset() noexcept
{
    resetFilter();

    if (channelEnergy.getData() != nullptr)
        std::memset (channelEnergy.getData(), 0, sizeof (double) * static_cast<std::size_t> (channelEnergy.getSize()));

    sampleCount = 0;
}
} // namespace qMetering
