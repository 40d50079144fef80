#include "dsp/CMovingWindowIntegrator.h"

#include "dsp/CMetering.h"
#include "dsp/Qrxf.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qMetering
{
namespace
{
    constexpr int maxFastChannels = 64;
    using DoublePair = double __attribute__ ((vector_size (16), __may_alias__));
} // namespace

void* CMovingWindowIntegrator::operator new (std::size_t size) { return qrxfAlloc (size, alignof (std::max_align_t)); }
void CMovingWindowIntegrator::operator delete (void* p) noexcept { qrxfFree (p); }

CMovingWindowIntegrator::CMovingWindowIntegrator (int modeToUse, int windowLengthToUse, int numChannelsToUse)
    : mode (modeToUse)
    , windowLength (std::max (1, windowLengthToUse))
    , numChannels (std::max (1, numChannelsToUse))
{
    capacity = nextPowerOfTwo (windowLength);
    mask = capacity - 1;

    try
    {
        sums = static_cast<double*> (qrxfAlloc (sizeof (double) * static_cast<std::size_t> (numChannels), alignof (double)));
        std::fill (sums, sums + numChannels, 0.0);

        // Not zeroed: a slot is read only after it was written (fill counts the written
        // ones), and untouched pages of a long window cost nothing.
        ring = static_cast<double*> (
            qrxfAlloc (sizeof (double) * static_cast<std::size_t> (capacity) * static_cast<std::size_t> (numChannels), 64));
    }
    catch (...)
    {
        freeAll();
        throw;
    }
}

CMovingWindowIntegrator::~CMovingWindowIntegrator() { freeAll(); }

void CMovingWindowIntegrator::freeAll() noexcept
{
    qrxfFree (ring);
    qrxfFree (sums);
    ring = nullptr;
    sums = nullptr;
}

int CMovingWindowIntegrator::process (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return fill;

    const bool squared = (mode == modeMeanSquare);
    int count = fill;

    for (int i = 0; i < numSamples; ++i)
    {
        // The oldest value leaves before the newest is written: with a window of
        // exactly the ring's capacity both indices point at the same slot.
        const bool full = (count == windowLength);
        double* oldest = ring + static_cast<std::size_t> (readIndex) * static_cast<std::size_t> (numChannels);
        double* newest = ring + static_cast<std::size_t> (writeIndex) * static_cast<std::size_t> (numChannels);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            double x = channels[ch][i];
            if (squared)
                x *= x;

            const double old = full ? oldest[ch] : 0.0;
            newest[ch] = x;
            sums[ch] += x - old;
        }

        if (full)
            readIndex = (readIndex + 1) & mask;
        else
            ++count;

        writeIndex = (writeIndex + 1) & mask;
    }

    fill = count;
    return fill;
}

template <int fixedChannels>
int CMovingWindowIntegrator::processMaxFrames (const float* const* channels, int numSamples, const float* weights,
                                               bool trackMax, double& maxWeightedSum) noexcept
{
    const int nch = fixedChannels > 0 ? fixedChannels : std::min (numChannels, maxFastChannels);
    const auto stride = static_cast<std::size_t> (numChannels);
    double running[maxFastChannels];
    double weight[maxFastChannels];

    for (int ch = 0; ch < nch; ++ch)
    {
        running[ch] = sums[ch];
        weight[ch] = weights[ch];
    }

    int count = fill;
    double maxSum = maxWeightedSum;

    for (int i = 0; i < numSamples; ++i)
    {
        const bool full = (count == windowLength);
        const double* oldest = ring + static_cast<std::size_t> (readIndex) * stride;
        double* newest = ring + static_cast<std::size_t> (writeIndex) * stride;
        double weighted = 0.0;

        for (int ch = 0; ch < nch; ++ch)
        {
            const double x = static_cast<double> (channels[ch][i]) * static_cast<double> (channels[ch][i]);
            const double old = full ? oldest[ch] : 0.0;
            newest[ch] = x;
            running[ch] += x - old;
            // The first product starts the sum (not 0 + product) as in the stereo path.
            weighted = ch == 0 ? weight[0] * running[0] : weighted + weight[ch] * running[ch];
        }

        if (full)
            readIndex = (readIndex + 1) & mask;
        else
            ++count;

        writeIndex = (writeIndex + 1) & mask;

        if (trackMax && count == windowLength)
            maxSum = std::max (maxSum, weighted);
    }

    for (int ch = 0; ch < nch; ++ch)
        sums[ch] = running[ch];

    fill = count;
    maxWeightedSum = maxSum;
    return fill;
}

// The common stereo case with both channels in the two lanes of one vector; the same
// operations in the same order as the general path, so the results are identical.
int CMovingWindowIntegrator::processMaxStereo (const float* const* channels, int numSamples, const float* weights,
                                               bool trackMax, double& maxWeightedSum) noexcept
{
    const float* left = channels[0];
    const float* right = channels[1];
    const DoublePair weight = {weights[0], weights[1]};
    DoublePair running = {sums[0], sums[1]};
    auto* pairs = reinterpret_cast<DoublePair*> (ring);
    double maxSum = maxWeightedSum;
    int i = 0;

    // Filling: nothing leaves the window yet.
    for (; i < numSamples && fill < windowLength; ++i)
    {
        DoublePair x = {left[i], right[i]};
        x *= x;
        pairs[writeIndex] = x;
        running += x;
        writeIndex = (writeIndex + 1) & mask;
        ++fill;

        if (trackMax && fill == windowLength)
        {
            const DoublePair p = weight * running;
            maxSum = std::max (maxSum, p[0] + p[1]);
        }
    }

    // Full window: one value leaves for every value that enters. The loop runs in
    // stretches in which neither index wraps, so it steps plain pointers.
    while (i < numSamples)
    {
        const int stretch = std::min ({numSamples - i, capacity - readIndex, capacity - writeIndex});
        const DoublePair* oldest = pairs + readIndex;
        DoublePair* newest = pairs + writeIndex;
        const int end = i + stretch;

        if (trackMax)
        {
            for (; i < end; ++i)
            {
                DoublePair x = {left[i], right[i]};
                x *= x;
                const DoublePair old = *oldest++;
                *newest++ = x;
                running += x - old;
                const DoublePair p = weight * running;
                maxSum = std::max (maxSum, p[0] + p[1]);
            }
        }
        else
        {
            for (; i < end; ++i)
            {
                DoublePair x = {left[i], right[i]};
                x *= x;
                const DoublePair old = *oldest++;
                *newest++ = x;
                running += x - old;
            }
        }

        readIndex = (readIndex + stretch) & mask;
        writeIndex = (writeIndex + stretch) & mask;
    }

    sums[0] = running[0];
    sums[1] = running[1];
    maxWeightedSum = maxSum;
    return fill;
}

int CMovingWindowIntegrator::processWithMaximum (const float* const* channels, int numSamples, const float* weights,
                                                 bool trackMax, double& maxWeightedSum) noexcept
{
    if (numSamples <= 0)
        return fill;

    switch (numChannels)
    {
        case 1:
            return processMaxFrames<1> (channels, numSamples, weights, trackMax, maxWeightedSum);
        case 2:
            return processMaxStereo (channels, numSamples, weights, trackMax, maxWeightedSum);
        default:
            return processMaxFrames<0> (channels, numSamples, weights, trackMax, maxWeightedSum);
    }
}

float CMovingWindowIntegrator::getMean (int channel) const noexcept
{
    if (fill == 0)
        return 0.0f;

    double value = sums[channel];

    if (mode == modeMean || mode == modeMeanSquare)
        value /= static_cast<double> (fill);

    // Rounding residue of the running sum can leave a silent window slightly negative.
    if (mode == modeMeanSquare ? value < FLT_MIN : std::abs (value) < FLT_MIN)
        return 0.0f;

    return static_cast<float> (value);
}

void CMovingWindowIntegrator::reset() noexcept
{
    fill = 0;
    readIndex = 0;
    writeIndex = 0;

    for (int ch = 0; ch < numChannels; ++ch)
        sums[ch] = 0.0;
}
} // namespace qMetering
