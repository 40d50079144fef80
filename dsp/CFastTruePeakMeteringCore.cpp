#include "dsp/CFastTruePeakMeteringCore.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CFastTruePeakMeteringCore::CFastTruePeakMeteringCore() = default;

CFastTruePeakMeteringCore::~CFastTruePeakMeteringCore() { releaseArrays(); }

void CFastTruePeakMeteringCore::releaseArrays() noexcept
{
    if (resampled != nullptr)
        for (int ch = 0; ch < numChannels; ++ch)
            qrxfDispatch.qrxfFreeAndNull (&resampled[ch]);

    qrxfFree (resampled);
    resampled = nullptr;
    qrxfDispatch.qrxfFreeAndNull (&blockMax);
    qrxfFree (blockMaxIndex);
    blockMaxIndex = nullptr;
    resampler.reset();
    numChannels = 0;
}

int CFastTruePeakMeteringCore::setup (float sampleRate, int numChannelsToUse, int blockCapacityToUse)
{
    releaseArrays();

    if (!(std::isfinite (sampleRate) && sampleRate > 0.0f))
        return qrxf::resultInvalidSampleRate;

    if (numChannelsToUse < 1)
        return qrxf::resultInvalidChannelCount;

    // The resampled block must fit an int: 4.13 x capacity + 4.
    if (blockCapacityToUse < 1 || blockCapacityToUse > (1 << 28))
        return qrxf::resultInvalidArgument;

    resampler = std::make_unique<CFastResample> (numChannelsToUse, blockCapacityToUse, kernelType);

    if (resampler->init() != qrxf::resultOk)
    {
        resampler.reset();
        return qrxf::resultOutOfMemory;
    }

    blockCapacity = blockCapacityToUse;
    bufferFrames = (static_cast<int> (rateFactor * blockCapacity + 1.0) + 3) & ~3;

    try
    {
        resampled = static_cast<float**> (qrxfAlloc (sizeof (float*) * static_cast<std::size_t> (numChannelsToUse), alignof (float*)));
        std::memset (resampled, 0, sizeof (float*) * static_cast<std::size_t> (numChannelsToUse));
        numChannels = numChannelsToUse;

        for (int ch = 0; ch < numChannels; ++ch)
            resampled[ch] = qrxfDispatch.qrxfAllocFloats (bufferFrames);

        blockMax = qrxfDispatch.qrxfAllocFloats (numChannels);
        qrxfDispatch.qrxfZero (blockMax, numChannels);
        blockMaxIndex = static_cast<int*> (qrxfAlloc (sizeof (int) * static_cast<std::size_t> (numChannels), alignof (int)));

        for (int ch = 0; ch < numChannels; ++ch)
            blockMaxIndex[ch] = -1;
    }
    catch (...)
    {
        releaseArrays();
        throw;
    }

    return qrxf::resultOk;
}

void CFastTruePeakMeteringCore::process (const float* const* input, int numFrames, float* const* envelope) noexcept
{
    if (resampler == nullptr || numFrames < 1 || numFrames > blockCapacity)
        return;

    constexpr double step = 1.0 / rateFactor;
    const double startTime = resampler->getTime();
    const int produced = resampler->process (input, numFrames, resampled, step);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* values = resampled[ch];
        qrxfDispatch.qrxfAbs (values, produced);

        float peak = 0.0f;
        int index = -1;
        qrxfDispatch.qrxfMaxIndex (values, &peak, &index, produced);
        blockMax[ch] = produced > 0 ? peak : 0.0f;
        blockMaxIndex[ch] = produced > 0 ? index : -1;

        if (envelope != nullptr)
            std::memset (envelope[ch], 0, sizeof (float) * static_cast<std::size_t> (numFrames));
    }

    if (envelope == nullptr)
        return;

    // Output j lies at input time startTime + j * step (the resampler's own arithmetic), so
    // it belongs to the input sample (int) of that time; the group runs over the channels.
    double t = startTime;

    for (int j = 0; j < produced; ++j)
    {
        const int k = static_cast<int> (t);
        t += step;

        if (k >= numFrames)
            break;

        for (int ch = 0; ch < numChannels; ++ch)
            envelope[ch][k] = std::max (envelope[ch][k], resampled[ch][j]);
    }
}

float CFastTruePeakMeteringCore::getBlockMax (int channel) const noexcept
{
    return channel >= 0 && channel < numChannels ? blockMax[channel] : 0.0f;
}

float CFastTruePeakMeteringCore::getBlockMaxPosition (int channel) const noexcept
{
    if (channel < 0 || channel >= numChannels || blockMaxIndex[channel] < 0)
        return 0.0f;

    return static_cast<float> ((blockMaxIndex[channel] + 1) / rateFactor);
}
