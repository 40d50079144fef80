#include "dsp/CLEQA.h"

#include "dsp/CRMS.h"
#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <cmath>

namespace qMetering
{
namespace
{
    float* allocateZeroedFloats (int n)
    {
        auto* p = qrxfDispatch.qrxfAllocFloats (n);
        qrxfDispatch.qrxfZero (p, n);
        return p;
    }

    // Keeps the squared level of silence away from 0.
    constexpr float levelFloor = 1e-17f;
} // namespace

CLEQA::Coefficients CLEQA::designFor (int sampleRate) noexcept
{
    Coefficients c{};
    const auto fs = static_cast<float> (sampleRate);

    // Stage 1, band-pass at 2700 Hz: w1 = 2 pi 2700 / fs, alpha = 2 sin w1 (Q 1/2).
    const float w1 = 16964.602f / fs;
    const double alpha = 2.0 * std::sin (static_cast<double> (w1));
    const double g = 1.0 / (alpha + 1.0);
    c.b10 = static_cast<float> (alpha * 1.1614486 * g);
    c.b11 = 0.0f;
    c.b12 = -c.b10;
    c.negA11 = static_cast<float> (2.0 * std::cos (static_cast<double> (w1)) * g);
    c.negA12 = static_cast<float> (-(1.0 - alpha) * g);

    // Stage 2, high-pass at 120 Hz: w2 = 2 pi 120 / fs, alpha2 = sin w2 / sqrt 2.
    const float w2 = 753.98224f / fs;
    const double cosW2 = std::cos (static_cast<double> (w2));
    const double alpha2 = std::sin (static_cast<double> (w2)) / 1.4142135;
    const double g2 = 1.0 / (alpha2 + 1.0);
    c.b20 = c.b22 = static_cast<float> ((1.0 + cosW2) * 0.5 * g2);
    c.b21 = static_cast<float> (-(1.0 + cosW2) * g2);
    c.negA21 = static_cast<float> (2.0 * cosW2 * g2);
    c.negA22 = static_cast<float> (-(1.0 - alpha2) * g2);
    return c;
}

CLEQA::CLEQA (int sampleRateToUse, int numChannelsToUse)
    : CMetering (sampleRateToUse, numChannelsToUse, 5)
{
    setParameter (0, 300.0f);
    setParameter (1, 0.0f);

    try
    {
        s1w1 = allocateZeroedFloats (numChannels);
        s1w2 = allocateZeroedFloats (numChannels);
        s2w1 = allocateZeroedFloats (numChannels);
        s2w2 = allocateZeroedFloats (numChannels);
    }
    catch (...)
    {
        freeStates();
        throw;
    }

    updateCoefficients();
}

CLEQA::~CLEQA() { freeStates(); }

void CLEQA::freeStates() noexcept
{
    qrxfDispatch.qrxfFreeAndNull (&s1w1);
    qrxfDispatch.qrxfFreeAndNull (&s1w2);
    qrxfDispatch.qrxfFreeAndNull (&s2w1);
    qrxfDispatch.qrxfFreeAndNull (&s2w2);
}

void CLEQA::filterChannel (const float* in, float* out, int numFrames, int stride, int ch) noexcept
{
    const auto& c = coefficients;
    float a1 = s1w1[ch], a2 = s1w2[ch], h1 = s2w1[ch], h2 = s2w2[ch];

    for (int i = 0; i < numFrames; ++i)
    {
        const float x = in[i * stride];
        const float w = (x + c.negA12 * a2) + c.negA11 * a1;
        const float y = c.b10 * w + c.b11 * a1 + c.b12 * a2;
        a2 = a1;
        a1 = w;
        const float hw = (y + c.negA22 * h2) + c.negA21 * h1;
        out[i * stride] = c.b20 * hw + c.b21 * h1 + c.b22 * h2;
        h2 = h1;
        h1 = hw;
    }

    // Decaying tails would otherwise turn denormal and slow every later block down.
    auto flush = [] (float& v)
    {
        if (std::fabs (v) < 1e-30f)
            v = 0.0f;
    };
    flush (a1);
    flush (a2);
    flush (h1);
    flush (h2);
    s1w1[ch] = a1;
    s1w2[ch] = a2;
    s2w1[ch] = h1;
    s2w2[ch] = h2;
}

void CLEQA::preFilterPlanar (const float* const* in, float** out, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels && numFrames > 0; ++ch)
        filterChannel (in[ch], out[ch], numFrames, 1, ch);
}

void CLEQA::preFilterInterleaved (const float* in, float* out, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels && numFrames > 0; ++ch)
        filterChannel (in + ch, out + ch, numFrames, numChannels, ch);
}

void CLEQA::rectifyPlanar (float** buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels && numFrames > 0; ++ch)
    {
        float* data = buffer[ch];
        filterChannel (data, data, numFrames, 1, ch);

        for (int i = 0; i < numFrames; ++i)
        {
            const float v = std::fabs (data[i]) + levelFloor;
            data[i] = v * v;
        }
    }
}

void CLEQA::rectifyInterleaved (float* buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels && numFrames > 0; ++ch)
        filterChannel (buffer + ch, buffer + ch, numFrames, numChannels, ch);

    for (int i = 0; i < numFrames * numChannels; ++i)
    {
        const float v = std::fabs (buffer[i]) + levelFloor;
        buffer[i] = v * v;
    }
}

void CLEQA::scalePlanar (float** buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        CRMS::powerToLevel (buffer[ch], numFrames, decibelOutput);
}

void CLEQA::scaleInterleaved (float* buffer, int numFrames) noexcept
{
    CRMS::powerToLevel (buffer, numFrames * numChannels, decibelOutput);
}

int CLEQA::reset (bool keepState) noexcept
{
    CMetering::reset (keepState);

    if (!keepState)
    {
        qrxfDispatch.qrxfZero (s1w1, numChannels);
        qrxfDispatch.qrxfZero (s1w2, numChannels);
        qrxfDispatch.qrxfZero (s2w1, numChannels);
        qrxfDispatch.qrxfZero (s2w2, numChannels);
    }

    return qrxf::resultOk;
}
} // namespace qMetering
