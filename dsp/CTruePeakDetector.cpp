#include "dsp/CTruePeakDetector.h"

#include "dsp/ResultCodes.h"
#include "dsp/SimpleUpsampleKernels.h"
#include "dsp/TruePeakKernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
// Below this rate a 4x grid leaves too wide gaps at the top of the band: oversample 6x.
constexpr float sixTimesBelowRate = 44100.0f;

// Value and position of the first peak-list entry before anything is counted.
constexpr float noPeakValue = -120.0f;

// An output sample is a float sum of taps-per-phase products; its rounding error stays below
// taps x 2^-24 (< 2e-6) of the sum of magnitudes. 1e-5 covers that with room to spare.
constexpr double boundRoundingMargin = 1.0 + 1e-5;

bool isPositiveRate (float rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0f;
}

// ((int) (factor x maxBlockSize + 1) + 3), rounded down to a multiple of 4; -1 when too large.
int oversampledCapacity (int factor, int maxBlockSize) noexcept
{
    const long long capacity = ((static_cast<long long> (factor) * maxBlockSize + 1) + 3) / 4 * 4;
    return capacity <= INT_MAX ? static_cast<int> (capacity) : -1;
}

template <typename T>
T* allocateArray (int count)
{
    return static_cast<T*> (qrxfAlloc (sizeof (T) * static_cast<std::size_t> (count), alignof (T)));
}
} // namespace

CTruePeakDetector::CTruePeakDetector()
{
    qrxfInit (-1);
}

CTruePeakDetector::~CTruePeakDetector()
{
    releaseArrays();
}

void CTruePeakDetector::releaseArrays() noexcept
{
    qrxfDispatch.qrxfFreeAndNull (&runningMax);
    qrxfDispatch.qrxfFreeAndNull (&blockMax);
    qrxfFree (blockMaxIndex);
    blockMaxIndex = nullptr;
    qrxfFree (outputs);
    outputs = nullptr;
    upsampled.release();
    samplesBefore.release();

    numChannels = 0;
    maxBlockSize = 0;
    lastInputCount = 0;
    lastUpsampledCount = 0;
    factor = 0;
    sampleRate = 0.0f;
    upsampledRate = 0.0f;
}

void CTruePeakDetector::allocateArrays()
{
    upsampled.allocate (numChannels, oversampledCapacity (factor, maxBlockSize), true);
    samplesBefore.allocate (numChannels, upsampler.getLatencyInput(), true);
    runningMax = qrxfDispatch.qrxfAllocFloats (numChannels);
    blockMax = qrxfDispatch.qrxfAllocFloats (numChannels);
    blockMaxIndex = allocateArray<int> (numChannels);
    outputs = allocateArray<float*> (numChannels);

    qrxfDispatch.qrxfZero (runningMax, numChannels);
    qrxfDispatch.qrxfZero (blockMax, numChannels);
    std::fill (blockMaxIndex, blockMaxIndex + numChannels, -1);

    for (int c = 0; c < numChannels; ++c)
        outputs[c] = upsampled.getChannel (c);
}

int CTruePeakDetector::setup (float sampleRateToUse, float secondRate, int numChannelsToUse,
                              int maxBlockSizeToUse)
{
    releaseArrays();

    if (!isPositiveRate (sampleRateToUse) || !isPositiveRate (secondRate))
        return qrxf::resultInvalidSampleRate;
    if (numChannelsToUse < 1)
        return qrxf::resultInvalidChannelCount;

    const int newFactor = sampleRateToUse < sixTimesBelowRate ? 6 : 4;

    if (maxBlockSizeToUse < 1 || oversampledCapacity (newFactor, maxBlockSizeToUse) < 0)
        return qrxf::resultInvalidArgument;

    try
    {
        if (upsampler.setup (numChannelsToUse, maxBlockSizeToUse, newFactor) != 0)
            return qrxf::resultOutOfMemory;

        factor = newFactor;
        maxBlockSize = maxBlockSizeToUse;
        numChannels = numChannelsToUse;
        sampleRate = sampleRateToUse;
        upsampledRate = static_cast<float> (factor) * sampleRateToUse;
        allocateArrays();
    }
    catch (...)
    {
        releaseArrays();
        throw;
    }

    useVectorKernels = qrxf::upsampling::avx2FmaUsable();
    return qrxf::resultOk;
}

float CTruePeakDetector::absPeak (const float* data, int n) const noexcept
{
    return useVectorKernels ? qrxf::truepeak::absPeakAvx2 (data, n) : qrxf::truepeak::absPeakGeneric (data, n);
}

void CTruePeakDetector::markEmptyBlock() noexcept
{
    lastInputCount = 0;
    lastUpsampledCount = 0;

    for (int c = 0; c < numChannels; ++c)
    {
        blockMax[c] = 0.0f;
        blockMaxIndex[c] = -1;
        outputs[c] = upsampled.getChannel (c);
    }
}

// An output frame reads the block and the taps - 1 samples before it; its magnitude is at most
// the largest input magnitude there times the largest phase gain. The sample a frame is lifted
// to lies in that window too, so a gain of at least 1 bounds the lifted values as well.
void CTruePeakDetector::chooseChannelsToSkip (const float* const* input, int numSamples) noexcept
{
    const double gain = std::max (1.0, upsampler.getLargestPhaseGain()) * boundRoundingMargin;
    const int before = upsampler.getTapsPerPhase() - 1;

    for (int c = 0; c < numChannels; ++c)
    {
        const double windowPeak = std::max (absPeak (input[c], numSamples), absPeak (upsampler.getRecentInput (c), before));
        const double bound = windowPeak * gain;
        const bool quiet = bound < static_cast<double> (skipThreshold) && bound < static_cast<double> (runningMax[c]);
        outputs[c] = quiet ? nullptr : upsampled.getChannel (c);
    }
}

void CTruePeakDetector::process (const float* const* input, int numSamples, float* const* envelope) noexcept
{
    if (numChannels == 0)
        return;

    if (numSamples < 1 || numSamples > maxBlockSize)
    {
        markEmptyBlock();
        return;
    }

    if (skipQuietBlocks && envelope == nullptr)
        chooseChannelsToSkip (input, numSamples);
    else
        for (int c = 0; c < numChannels; ++c)
            outputs[c] = upsampled.getChannel (c);

    keepSamplesBefore();
    lastUpsampledCount = upsampler.process (input, numSamples, outputs);
    lastInputCount = numSamples;
    const int latency = upsampler.getLatencyInput();

    for (int c = 0; c < numChannels; ++c)
    {
        if (outputs[c] == nullptr)
        {
            blockMax[c] = 0.0f;
            blockMaxIndex[c] = -1;
            continue;
        }

        // No oversampled value may read below the input sample it stands for.
        const float* before = samplesBefore.getChannel (c);
        if (useVectorKernels)
            qrxf::truepeak::foldAbsMaxIndexAvx2 (outputs[c], numSamples, factor, before, input[c], latency, &blockMax[c],
                                                 &blockMaxIndex[c]);
        else
            qrxf::truepeak::foldAbsMaxIndexGeneric (outputs[c], numSamples, factor, before, input[c], latency,
                                                    &blockMax[c], &blockMaxIndex[c]);

        runningMax[c] = std::max (runningMax[c], blockMax[c]);

        if (envelope != nullptr && envelope[c] != nullptr)
            writeEnvelope (c, numSamples, envelope[c]);
    }
}

// The frames of a block lag its input by the latency: its first frames stand for the last
// samples of the previous block, which the upsampler's history still holds until it runs.
void CTruePeakDetector::keepSamplesBefore() noexcept
{
    const int latency = upsampler.getLatencyInput();
    const int offset = upsampler.getTapsPerPhase() - 1 - latency;

    for (int c = 0; c < numChannels; ++c)
        if (outputs[c] != nullptr)
            std::copy_n (upsampler.getRecentInput (c) + offset, latency, samplesBefore.getChannel (c));
}

void CTruePeakDetector::writeEnvelope (int channel, int numSamples, float* envelope) const noexcept
{
    const float* magnitudes = upsampled.getChannel (channel);

    if (useVectorKernels)
        qrxf::truepeak::groupMaximaAvx2 (magnitudes, numSamples, factor, envelope);
    else
        qrxf::truepeak::groupMaximaGeneric (magnitudes, numSamples, factor, envelope);
}

float CTruePeakDetector::getMaxPeak (int channel) const noexcept
{
    return isValidChannel (channel) ? runningMax[channel] : 0.0f;
}

float CTruePeakDetector::getBlockMax (int channel) const noexcept
{
    return isValidChannel (channel) ? blockMax[channel] : 0.0f;
}

float CTruePeakDetector::getBlockMaxPosition (int channel) const noexcept
{
    if (!isValidChannel (channel))
        return 0.0f;

    // One oversampled step after the peak-list positions; callers rely on this figure as it is.
    return static_cast<float> (blockMaxIndex[channel] + 1) / static_cast<float> (factor);
}

float CTruePeakDetector::getOversamplingFactor() const noexcept
{
    return sampleRate > 0.0f ? upsampledRate / sampleRate : 0.0f;
}

float CTruePeakDetector::getLatencyInSamples() const noexcept
{
    return numChannels > 0 ? static_cast<float> (upsampler.getLatencyInput()) : 0.0f;
}

float CTruePeakDetector::getLatencyInSeconds() const noexcept
{
    return sampleRate > 0.0f ? getLatencyInSamples() / sampleRate : 0.0f;
}

int CTruePeakDetector::getPeaksAboveThreshold (int channel, float* values, float* positions, int maxCount,
                                               float threshold) const noexcept
{
    if (maxCount < 1 || !isValidChannel (channel))
        return 0;

    values[0] = noPeakValue;
    positions[0] = 0.0f;

    if (outputs[channel] == nullptr) // a skipped block: nothing reached the skip threshold
        return 0;

    // Each input sample's group of factor values gives at most one entry; walking group by group
    // also lets the last entry take in the rest of its own input sample when maxCount is reached,
    // so that it holds that sample's largest value.
    const float* magnitudes = upsampled.getChannel (channel);
    return useVectorKernels
               ? qrxf::truepeak::peakListAvx2 (magnitudes, lastInputCount, factor, threshold, values, positions, maxCount)
               : qrxf::truepeak::peakListGeneric (magnitudes, lastInputCount, factor, threshold, values, positions, maxCount);
}

void CTruePeakDetector::setQuietBlockSkipping (bool enabled, float peakListThreshold) noexcept
{
    skipQuietBlocks = enabled;
    skipThreshold = peakListThreshold;
}
