#include "engine/chain/EnvelopeFollower.h"

#include <algorithm>
#include <cmath>

double EnvelopeFollower::coefficientFor (double ms) const noexcept
{
    // 1 - exp (-ln ((1 - start) / (1 - end)) / samples): the step response crosses endPercent
    // after ms when it starts from startPercent.
    const auto samples = sampleRate * ms / 1000.0;
    const auto ratio = (1.0 - startPercent / 100.0) / (1.0 - endPercent / 100.0);

    if (!(samples > 0.0) || !(ratio > 0.0) || !std::isfinite (ratio))
        return 1.0; // zero time or a degenerate rise: follow at once

    return 1.0 - std::exp (-std::log (ratio) / samples);
}

void EnvelopeFollower::setup (double rate, double attack, double release, double start, double end) noexcept
{
    sampleRate = rate;
    startPercent = start;
    endPercent = end;
    state = maximum = 0.0;
    setAttack (attack);
    setRelease (release);
}

void EnvelopeFollower::setAttack (double ms) noexcept
{
    attackMs = std::max (0.0, ms);
    attackCoeff = coefficientFor (attackMs);
    oneMinusAttack = 1.0 - attackCoeff;
}

void EnvelopeFollower::setRelease (double ms) noexcept
{
    releaseMs = std::max (0.0, ms);
    releaseCoeff = coefficientFor (releaseMs);
    oneMinusRelease = 1.0 - releaseCoeff;
}

int EnvelopeFollower::process (const float* input, float* output, int n) noexcept
{
    auto e = state;
    auto peak = maximum;

    for (int k = 0; k < n; ++k)
    {
        const auto x = std::abs ((double)input[k]);
        e = x > e ? x * attackCoeff + e * oneMinusAttack : std::max (x, e * oneMinusRelease);
        output[k] = (float)e;
        peak = std::max (peak, e);
    }

    state = e;
    maximum = peak;
    return n;
}

void EnvelopeFollower::reset() noexcept
{
    state = maximum = 0.0;
}
