#include "dsp/TruePeakKernels.h"

#include "dsp/Qrxf.h"

#include <cmath>

namespace qrxf::truepeak
{
void absMaxIndexGeneric (float* data, int n, float* max, int* index) noexcept
{
    qrxfDispatch.qrxfAbs (data, n);
    *max = -1e37f;
    *index = 0;
    qrxfDispatch.qrxfMaxIndex (data, max, index, n);
}

void foldSamplesGeneric (float* data, int firstFrame, int endFrame, int factor, const float* before,
                         const float* input, int latency) noexcept
{
    for (int k = firstFrame; k < endFrame; ++k)
    {
        const float sample = std::fabs (k < latency ? before[k] : input[k - latency]);
        float& value = data[k * factor];
        value = std::fabs (value) < sample ? sample : value;
    }
}

void foldAbsMaxIndexGeneric (float* data, int numFrames, int factor, const float* before, const float* input,
                             int latency, float* max, int* index) noexcept
{
    foldSamplesGeneric (data, 0, numFrames, factor, before, input, latency);
    absMaxIndexGeneric (data, numFrames * factor, max, index);
}

int peakListGeneric (const float* magnitudes, int numSamples, int factor, float threshold, float* values,
                     float* positions, int maxCount) noexcept
{
    int used = 0;

    for (int k = 0; k < numSamples && used < maxCount; ++k)
    {
        const float* group = magnitudes + k * factor;
        int last = -1;
        float largest = 0.0f;

        for (int i = 0; i < factor; ++i)
        {
            if (group[i] >= threshold)
            {
                largest = last < 0 || group[i] > largest ? group[i] : largest;
                last = i;
            }
        }

        if (last >= 0)
        {
            values[used] = largest;
            positions[used] = static_cast<float> (k * factor + last) / static_cast<float> (factor);
            ++used;
        }
    }

    return used;
}

void groupMaximaGeneric (const float* magnitudes, int numSamples, int factor, float* envelope) noexcept
{
    for (int k = 0; k < numSamples; ++k)
    {
        float largest = 0.0f;
        for (int i = 0; i < factor; ++i)
        {
            const float v = magnitudes[k * factor + i];
            largest = v > largest ? v : largest;
        }
        envelope[k] = largest;
    }
}

float absPeakGeneric (const float* data, int n) noexcept
{
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float magnitude = std::fabs (data[i]);
        peak = magnitude > peak ? magnitude : peak;
    }

    return peak;
}
} // namespace qrxf::truepeak
