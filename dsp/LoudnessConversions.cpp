#include "dsp/LoudnessConversions.h"

#include <cfloat>
#include <cmath>

namespace qMetering
{
namespace
{
    constexpr float ln10 = 2.3025851f;
    constexpr float log10e = 0.4342945f;       // 1 / ln 10
    constexpr float kWeightingOffset = 0.691f; // BS.1770-4: -0.691 dB makes 997 Hz read its level
} // namespace

float powerFromLoudness (float loudnessLufs) noexcept
{
    const float exponent = ((loudnessLufs + kWeightingOffset) / 10.0f) * ln10;
    return static_cast<float> (std::exp (static_cast<double> (exponent)));
}

float loudnessFromPower (float power) noexcept
{
    const float lnPower = static_cast<float> (std::log (static_cast<double> (power + FLT_MIN)));
    return lnPower * log10e * 10.0f - kWeightingOffset;
}
} // namespace qMetering
