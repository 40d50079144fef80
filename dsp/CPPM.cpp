#include "dsp/CPPM.h"

#include "dsp/ResultCodes.h"

#include <cmath>

namespace qMetering
{
namespace
{
    struct Ballistics
    {
        float attackMs;
        float releaseMs;
    };

    Ballistics ballisticsFor (int type) noexcept
    {
        switch (type)
        {
            case 1:
                return {5.0f, 1800.0f};
            case 2:
                return {10.0f, 2800.0f};
            default:
                return {10.0f, 1500.0f};
        }
    }

    /** Peak meter of types 1 and 2: rise with the attack coefficient, fall by a fixed
        factor per sample (a straight line in dB). */
    inline float peakStep (float x, float s, float attack, float release) noexcept
    {
        return x > s ? (x - s) * attack + s : s * release;
    }

    /** Quasi-peak follower of type 0 (and the adapters): charge while the input is above
        the state, always discharge. */
    inline float quasiPeakStep (float x, float s, float attack, float keep) noexcept
    {
        const float rise = x - s;
        return (rise > 0.0f ? rise : 0.0f) * attack + keep * s;
    }
} // namespace

CPPM::CPPM (int sampleRateToUse, int numChannelsToUse, int type)
    : CMetering (sampleRateToUse, numChannelsToUse, type)
{
    const auto b = ballisticsFor (type);
    setParameter (0, b.attackMs);
    setParameter (1, b.releaseMs);
}

CPPM::~CPPM() = default;

int CPPM::setParameter (int index, float valueMs) noexcept
{
    const int result = CMetering::setParameter (index, valueMs);

    if (result == qrxf::resultOk && isCalibrated())
        calibrate();

    return result;
}

int CPPM::reset (bool keepState) noexcept
{
    const float calibration = gain;
    CMetering::reset (keepState);

    if (isCalibrated())
        gain = calibration;

    return qrxf::resultOk;
}

void CPPM::calibrate() noexcept
{
    // A new calibration starts from a cleared meter: the smoothing state and the held
    // peaks, which were taken with the old ballistics and gain, go.
    CMetering::reset (false);

    // Reading of the smoothing stage for a steady full-scale 1 kHz sine, generated sample
    // by sample: the same recursion as smoothPlanar from a zero state.
    const float attack = attackCoefficient;
    const float release = releaseCoefficient;
    const double phaseStep = 2.0 * 3.14159265358979323846 * 1000.0 / static_cast<double> (sampleRate);
    const long numSamples = static_cast<long> (sampleRate) * calibrationSeconds;
    float s = 0.0f;
    float maximum = 0.0f;

    for (long i = 0; i < numSamples; ++i)
    {
        const auto x = std::fabs (static_cast<float> (std::sin (static_cast<double> (i) * phaseStep)));
        s = peakStep (x, s, attack, release);
        maximum = s > maximum ? s : maximum;
    }

    gain = maximum > 0.0f ? 1.0f / maximum : 1.0f;
}

void CPPM::smoothPlanar (float** buffer, int numFrames) noexcept
{
    const float attack = attackCoefficient;
    const float release = releaseCoefficient;
    const float keep = 1.0f - releaseCoefficient;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float s = smoothState[ch];
        float* data = buffer[ch];

        if (isCalibrated())
        {
            for (int i = 0; i < numFrames; ++i)
                data[i] = s = peakStep (data[i], s, attack, release);
        }
        else
        {
            for (int i = 0; i < numFrames; ++i)
                data[i] = s = quasiPeakStep (data[i], s, attack, keep);
        }

        smoothState[ch] = s;
    }
}

void CPPM::smoothInterleaved (float* buffer, int numFrames) noexcept
{
    const float attack = attackCoefficient;
    const float release = releaseCoefficient;
    const float keep = 1.0f - releaseCoefficient;
    const bool calibrated = isCalibrated();

    for (int i = 0; i < numFrames; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float& v = buffer[i * numChannels + ch];
            const float s = smoothState[ch];
            v = smoothState[ch] = calibrated ? peakStep (v, s, attack, release) : quasiPeakStep (v, s, attack, keep);
        }
    }
}
} // namespace qMetering
