#include "dsp/CMetering.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace qMetering
{
namespace
{
    constexpr float initialPeak = -1e20f;
    // ln (v) * 20 / ln (10): natural log to decibels of an amplitude.
    constexpr float lnToDecibels = 8.685889f;
    // Floor of the dB conversion: 1e-17 gives -340 dB instead of -inf.
    constexpr float decibelFloor = 1e-17f;

    float* allocateZeroedFloats (int n)
    {
        auto* p = qrxfDispatch.qrxfAllocFloats (n);
        qrxfDispatch.qrxfZero (p, n);
        return p;
    }

    // One-pole smoothing of `lanes` channels side by side: each recursion waits for its
    // previous sample, so independent channels in one loop overlap in time.
    template <int lanes>
    void smoothChannels (float* const* buffer, float* state, float c, int numFrames) noexcept
    {
        float s[lanes];
        float* data[lanes];

        for (int l = 0; l < lanes; ++l)
        {
            s[l] = state[l];
            data[l] = buffer[l];
        }

        for (int i = 0; i < numFrames; ++i)
        {
            for (int l = 0; l < lanes; ++l)
            {
                s[l] = (data[l][i] - s[l]) * c + s[l];
                data[l][i] = s[l];
            }
        }

        for (int l = 0; l < lanes; ++l)
            state[l] = s[l];
    }
} // namespace

int nextPowerOfTwo (int n) noexcept
{
    int result = 1;
    while (result < n && result < (1 << 30))
        result <<= 1;
    return result;
}

void* CMetering::operator new (std::size_t size) { return qrxfAlloc (size, alignof (std::max_align_t)); }
void CMetering::operator delete (void* p) noexcept { qrxfFree (p); }

CMetering::CMetering (int sampleRateToUse, int numChannelsToUse, int meterTypeToUse)
    : sampleRate (sampleRateToUse)
    , numChannels (numChannelsToUse < 1 ? 1 : numChannelsToUse)
    , meterType (meterTypeToUse)
{
    qrxfInit (-1);

    // Tiny noise, about +-5e-17, keeps silent inputs out of the denormal range of the
    // filters that follow: ((r1 - 16383) + r2) * 1e-16 / 32767 with r1, r2 in 0 ... 32767.
    // A fixed seed makes every meter add the same noise, so measuring the same file
    // twice gives the same figures to the last digit.
    std::minstd_rand random (1u);

    for (auto& d : ditherTable)
    {
        const int r1 = static_cast<int> (random() % 32768u);
        const int r2 = static_cast<int> (random() % 32768u);
        d = static_cast<float> ((r1 - 16383) + r2) * 1e-16f / 32767.0f;
    }

    try
    {
        smoothState = allocateZeroedFloats (numChannels);
        blockPeak = qrxfDispatch.qrxfAllocFloats (numChannels);
        heldPeak = qrxfDispatch.qrxfAllocFloats (numChannels);
    }
    catch (...)
    {
        freeArrays();
        throw;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        blockPeak[ch] = heldPeak[ch] = initialPeak;
}

CMetering::~CMetering() { freeArrays(); }

void CMetering::freeArrays() noexcept
{
    qrxfDispatch.qrxfFreeAndNull (&smoothState);
    qrxfDispatch.qrxfFreeAndNull (&blockPeak);
    qrxfDispatch.qrxfFreeAndNull (&heldPeak);
}

float CMetering::coefficientForTime (float timeMs) const noexcept
{
    if (timeMs < 0.01f)
        return 1.0f;

    // Time constants of the PPM types 1 and 2 are defined by a 24 dB rise, the others
    // by the common -2.2 / (fs * t) of an RC integrator (t in ms, hence 2200).
    const float k = (meterType == 1 || meterType == 2) ? -3951.0f : -2200.0f;
    const float exponent = k / (static_cast<float> (sampleRate) * timeMs);
    return static_cast<float> (1.0 - std::exp (static_cast<double> (exponent)));
}

int CMetering::setParameter (int index, float valueMs) noexcept
{
    if (valueMs < 0.0f || (index != 0 && index != 1))
        return qrxf::resultInvalidArgument;

    parameters[index] = valueMs;

    if (index == 0)
    {
        attackCoefficient = coefficientForTime (valueMs);
        return qrxf::resultOk;
    }

    if (meterType == 0 || meterType == 7 || meterType == 8)
    {
        releaseCoefficient = coefficientForTime (valueMs);
    }
    else if (meterType == 1 || meterType == 2)
    {
        // Per-sample factor of a 24 dB fall (10^-1.2) within valueMs.
        const auto fall = static_cast<double> (static_cast<float> (std::pow (10.0, -1.2)));
        const double samples = static_cast<double> (sampleRate) * static_cast<double> (valueMs) / 1000.0;
        releaseCoefficient = static_cast<float> (std::pow (fall, 1.0 / samples));
    }
    else
    {
        releaseCoefficient = 0.0f;
    }

    return qrxf::resultOk;
}

float CMetering::getParameter (int index) const noexcept
{
    return (index == 0 || index == 1) ? parameters[index] : 0.0f;
}

void CMetering::preFilterPlanar (const float* const* in, float** out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (ditherOn)
            addDither (in[ch], out[ch], numFrames);
        else if (out[ch] != in[ch])
            qrxfDispatch.qrxfCopy (out[ch], in[ch], numFrames);
    }

    ditherPhase += static_cast<unsigned> (numFrames);
}

void CMetering::preFilterInterleaved (const float* in, float* out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    const int numValues = numFrames * numChannels;

    for (int i = 0; i < numValues; ++i)
        out[i] = ditherOn ? in[i] + ditherAt (ditherPhase + static_cast<unsigned> (i)) : in[i];

    ditherPhase += static_cast<unsigned> (numValues);
}

void CMetering::rectifyPlanar (float** buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        qrxfDispatch.qrxfAbs (buffer[ch], numFrames);
}

void CMetering::rectifyInterleaved (float* buffer, int numFrames) noexcept
{
    qrxfDispatch.qrxfAbs (buffer, numFrames * numChannels);
}

void CMetering::addDither (const float* in, float* out, int numFrames) const noexcept
{
    // Between two wraps of the table index the dither is a plain element-wise addition,
    // which the compiler vectorises; the modulo per sample would keep it scalar.
    for (int i = 0; i < numFrames;)
    {
        const auto start = static_cast<int> ((ditherPhase + static_cast<unsigned> (i)) & (ditherTableSize - 1));
        const int run = std::min (numFrames - i, ditherTableSize - start);
        const float* dither = ditherTable + start;

        for (int k = 0; k < run; ++k)
            out[i + k] = in[i + k] + dither[k];

        i += run;
    }
}

void CMetering::smoothPlanar (float** buffer, int numFrames) noexcept
{
    int ch = 0;

    for (; ch + 2 <= numChannels; ch += 2)
        smoothChannels<2> (buffer + ch, smoothState + ch, attackCoefficient, numFrames);

    if (ch < numChannels)
        smoothChannels<1> (buffer + ch, smoothState + ch, attackCoefficient, numFrames);
}

void CMetering::smoothInterleaved (float* buffer, int numFrames) noexcept
{
    const float c = attackCoefficient;

    for (int i = 0; i < numFrames; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& v = buffer[i * numChannels + ch];
            smoothState[ch] = (v - smoothState[ch]) * c + smoothState[ch];
            v = smoothState[ch];
        }
    }
}

void CMetering::toDecibels (float* values, int count) const noexcept
{
    qrxfDispatch.qrxfFlooredLn (values, decibelFloor, decibelFloor, count);
    qrxfDispatch.qrxfMulConst (values, lnToDecibels, count);
}

void CMetering::scalePlanar (float** buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        qrxfDispatch.qrxfMulConst (buffer[ch], gain, numFrames);

        if (decibelOutput)
            toDecibels (buffer[ch], numFrames);
    }
}

void CMetering::scaleInterleaved (float* buffer, int numFrames) noexcept
{
    const int numValues = numFrames * numChannels;
    qrxfDispatch.qrxfMulConst (buffer, gain, numValues);

    if (decibelOutput)
        toDecibels (buffer, numValues);
}

void CMetering::updatePeaks (const float* const* buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float peak = initialPeak;
        int index = 0;
        qrxfDispatch.qrxfMaxIndex (buffer[ch], &peak, &index, numFrames);
        blockPeak[ch] = peak;

        if (peak > heldPeak[ch])
            heldPeak[ch] = peak;
    }
}

void CMetering::processPlanar (const float* const* in, float** out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    CMetering::preFilterPlanar (in, out, numFrames);
    rectifyPlanar (out, numFrames);
    smoothPlanar (out, numFrames);
    scalePlanar (out, numFrames);
    updatePeaks (out, numFrames);
}

void CMetering::processInterleaved (const float* in, float* out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    CMetering::preFilterInterleaved (in, out, numFrames);
    rectifyInterleaved (out, numFrames);
    smoothInterleaved (out, numFrames);
    scaleInterleaved (out, numFrames);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float peak = initialPeak;

        for (int i = 0; i < numFrames; ++i)
            if (out[i * numChannels + ch] > peak)
                peak = out[i * numChannels + ch];

        blockPeak[ch] = peak;

        if (peak > heldPeak[ch])
            heldPeak[ch] = peak;
    }
}

int CMetering::getLevels (int which, float* out) const noexcept
{
    if (which != 0 && which != 1)
        return qrxf::resultInvalidArgument;

    const float* source = which == 0 ? blockPeak : heldPeak;

    // The peaks were taken after the scale stage, so they are already in the output's
    // units (dB with decibel output); converting them again would take the log of a level.
    for (int ch = 0; ch < numChannels; ++ch)
        out[ch] = source[ch];

    return qrxf::resultOk;
}

int CMetering::reset (bool keepState) noexcept
{
    if (!keepState)
    {
        qrxfDispatch.qrxfZero (smoothState, numChannels);
        gain = 1.0f;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        heldPeak[ch] = initialPeak;

    return qrxf::resultOk;
}
} // namespace qMetering
