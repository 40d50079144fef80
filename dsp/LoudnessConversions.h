#pragma once

namespace qMetering
{
/** P(L): mean-square power of a loudness in LUFS (BS.1770-4 eq. 2 solved for the power:
    p = 10^((L + 0.691) / 10)). The exponent is formed in float as ((L + 0.691) / 10)
    * ln 10, exp in double, result rounded to float. Thread: any. */
float powerFromLoudness (float loudnessLufs) noexcept;

/** L(p): loudness in LUFS of a channel-weighted mean square (BS.1770-4 eq. 2:
    L = -0.691 + 10 log10 (p)). FLT_MIN is added so that a power of 0 gives
    loudnessFloor instead of -inf; the logarithm is taken in double, the scaling in
    float. Thread: any. */
float loudnessFromPower (float power) noexcept;

/** The reading of a meter without data: L(0) = 10 log10 (FLT_MIN) - 0.691, with the float
    steps of loudnessFromPower. A literal so that it is valid during static initialisation. */
constexpr float loudnessFloor = -379.98883f;

/** Integrated loudness when blocks exist but none passes the gates (LUFS). */
constexpr float loudnessNoGatedBlocks = -120.0f;
} // namespace qMetering
