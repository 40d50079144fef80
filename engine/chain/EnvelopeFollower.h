#pragma once

/** Attack/release envelope follower with the true-peak limiter's law: a rising input pulls
    the state up with the attack coefficient, a falling one lets it decay with the release
    coefficient but never below the input. A time T gives the coefficient with which a step
    rises from startPercent to endPercent of its height within T.

    Thread: one owner thread; never allocates. */
class EnvelopeFollower
{
public:
    /** Sets rate (Hz), times (ms; 0 follows at once) and the percentages of the rise, and
        zeroes state and maximum. */
    void setup (double sampleRate, double attackMs, double releaseMs, double startPercent, double endPercent) noexcept;

    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;

    /** Follows n input samples, writing the envelope to output (may equal input); updates
        the maximum. @returns n. */
    int process (const float* input, float* output, int n) noexcept;

    /** Zeroes state and maximum. */
    void reset() noexcept;

    /** Largest envelope value since setup or reset. */
    float getMax() const noexcept { return (float)maximum; }

    double getSampleRate() const noexcept { return sampleRate; }
    double getAttackMs() const noexcept { return attackMs; }
    double getReleaseMs() const noexcept { return releaseMs; }
    double getAttackCoefficient() const noexcept { return attackCoeff; }
    double getReleaseCoefficient() const noexcept { return releaseCoeff; }

private:
    double coefficientFor (double ms) const noexcept;

    double sampleRate = 0.0, attackMs = 0.0, releaseMs = 0.0, startPercent = 0.0, endPercent = 95.0;
    double attackCoeff = 1.0, releaseCoeff = 1.0, oneMinusAttack = 0.0, oneMinusRelease = 0.0;
    double state = 0.0, maximum = 0.0;
};
