#include "dsp/CVU.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <cmath>
#include <cstring>

namespace qMetering
{
namespace
{
    double* allocateZeroedDoubles (int n)
    {
        auto* p = static_cast<double*> (qrxfAlloc (sizeof (double) * static_cast<std::size_t> (n), alignof (double)));
        std::memset (p, 0, sizeof (double) * static_cast<std::size_t> (n));
        return p;
    }
} // namespace

CVU::CVU (int sampleRateToUse, int numChannelsToUse)
    : CMetering (sampleRateToUse, numChannelsToUse, 4)
{
    setParameter (0, 300.0f);
    setParameter (1, 0.0f);

    try
    {
        w1 = allocateZeroedDoubles (numChannels);
        w2 = allocateZeroedDoubles (numChannels);
    }
    catch (...)
    {
        freeStates();
        throw;
    }

    updateCoefficients();
}

CVU::~CVU() { freeStates(); }

void CVU::freeStates() noexcept
{
    qrxfFree (w1);
    qrxfFree (w2);
    w1 = w2 = nullptr;
}

void CVU::updateCoefficients() noexcept
{
    // RBJ cookbook low-pass: w = 2 pi 2.1 Hz / fs, alpha = sin w / (2 Q) with Q = 0.62.
    const float omega = 13.194689f / static_cast<float> (sampleRate);
    const double c = std::cos (static_cast<double> (omega));
    const double alpha = std::sin (static_cast<double> (omega)) / 1.24;
    const double g = 1.0 / (1.0 + alpha);
    b0 = b2 = static_cast<float> ((1.0 - c) * 0.5 * g);
    b1 = static_cast<float> ((1.0 - c) * g);
    negA1 = 2.0 * c * g;
    negA2 = -(1.0 - alpha) * g;
}

int CVU::reset (bool keepState) noexcept
{
    CMetering::reset (keepState);

    if (!keepState)
    {
        std::memset (w1, 0, sizeof (double) * static_cast<std::size_t> (numChannels));
        std::memset (w2, 0, sizeof (double) * static_cast<std::size_t> (numChannels));
    }

    return qrxf::resultOk;
}

void CVU::rectifyPlanar (float** buffer, int numFrames) noexcept { CMetering::rectifyPlanar (buffer, numFrames); }

void CVU::rectifyInterleaved (float* buffer, int numFrames) noexcept { CMetering::rectifyInterleaved (buffer, numFrames); }

void CVU::smoothPlanar (float** buffer, int numFrames) noexcept
{
    if (!usesLowPass())
    {
        CMetering::smoothPlanar (buffer, numFrames);

        for (int ch = 0; ch < numChannels; ++ch)
            w1[ch] = smoothState[ch];

        return;
    }

    const double c0 = b0, c1 = b1, c2 = b2;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double s1 = w1[ch], s2 = w2[ch];
        float* data = buffer[ch];

        for (int i = 0; i < numFrames; ++i)
        {
            const double w = (static_cast<double> (data[i]) + negA2 * s2) + negA1 * s1;
            const double y = c0 * w + c1 * s1 + c2 * s2;
            s2 = s1;
            s1 = w;
            data[i] = y > 0.0 ? static_cast<float> (y) : 0.0f;
        }

        smoothState[ch] = static_cast<float> (s2);
        w1[ch] = s1;
        w2[ch] = s2;
    }
}

void CVU::smoothInterleaved (float* buffer, int numFrames) noexcept
{
    if (!usesLowPass())
    {
        CMetering::smoothInterleaved (buffer, numFrames);

        for (int ch = 0; ch < numChannels; ++ch)
            w1[ch] = smoothState[ch];

        return;
    }

    const double c0 = b0, c1 = b1, c2 = b2;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double s1 = w1[ch], s2 = w2[ch];

        for (int i = 0; i < numFrames; ++i)
        {
            float& v = buffer[i * numChannels + ch];
            const double w = (static_cast<double> (v) + negA2 * s2) + negA1 * s1;
            const double y = c0 * w + c1 * s1 + c2 * s2;
            s2 = s1;
            s1 = w;
            v = y > 0.0 ? static_cast<float> (y) : 0.0f;
        }

        smoothState[ch] = static_cast<float> (s2);
        w1[ch] = s1;
        w2[ch] = s2;
    }
}
} // namespace qMetering
