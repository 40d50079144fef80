#include "dsp/CRMS.h"

#include "dsp/Qrxf.h"

namespace qMetering
{
namespace
{
    // 10 / ln 10: natural log of a power to decibels.
    constexpr float lnPowerToDecibels = 4.3429446f;
    // Keeps silence finite: 1e-34 reads -340 dB.
    constexpr float powerFloor = 1e-34f;
} // namespace

CRMS::CRMS (int sampleRateToUse, int numChannelsToUse)
    : CMetering (sampleRateToUse, numChannelsToUse, 3)
{
    setParameter (0, 300.0f);
    setParameter (1, 0.0f);
}

CRMS::~CRMS() = default;

void CRMS::powerToLevel (float* values, int count, bool decibels) noexcept
{
    if (count <= 0)
        return;

    if (decibels)
    {
        // ln (v + 1e-34) * 10 / ln 10; the floor of the log never bites after the addition.
        qrxfDispatch.qrxfAddConst (values, powerFloor, count);
        qrxfDispatch.qrxfFlooredLn (values, powerFloor, powerFloor, count);
        qrxfDispatch.qrxfMulConst (values, lnPowerToDecibels, count);
    }
    else
    {
        qrxfDispatch.qrxfSqrt (values, count);
    }
}

void CRMS::rectifyPlanar (float** buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        qrxfDispatch.qrxfMul (buffer[ch], buffer[ch], numFrames);
}

void CRMS::rectifyInterleaved (float* buffer, int numFrames) noexcept
{
    qrxfDispatch.qrxfMul (buffer, buffer, numFrames * numChannels);
}

void CRMS::scalePlanar (float** buffer, int numFrames) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        powerToLevel (buffer[ch], numFrames, decibelOutput);
}

void CRMS::scaleInterleaved (float* buffer, int numFrames) noexcept
{
    powerToLevel (buffer, numFrames * numChannels, decibelOutput);
}
} // namespace qMetering
