#pragma once

// Test signals for the true-peak detector and the upsamplers, made at test time.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace truepeak_signals
{
constexpr double pi = 3.14159265358979323846;

/** amplitude x sin (2 pi frequencyHz n / sampleRate + phaseDegrees), n = 0 .. numFrames - 1. */
inline std::vector<float> sine (double sampleRate, double frequencyHz, double amplitude, double phaseDegrees,
                                int numFrames)
{
    std::vector<float> x (static_cast<size_t> (numFrames));
    const double phase = phaseDegrees * pi / 180.0;

    for (int n = 0; n < numFrames; ++n)
        x[static_cast<size_t> (n)] = static_cast<float> (amplitude * std::sin (2.0 * pi * frequencyHz * n / sampleRate + phase));

    return x;
}

/** Raised-cosine fade-in and fade-out over fadeFrames at each end. A sine switched on or off
    at full level has a true peak above its amplitude (the band-limited step overshoots); the
    fades keep a test signal's true peak at its steady-state crest. */
inline void fadeInOut (std::vector<float>& x, int fadeFrames)
{
    const int n = static_cast<int> (x.size());
    for (int i = 0; i < fadeFrames && i < n; ++i)
    {
        const double gain = 0.5 - 0.5 * std::cos (pi * (i + 0.5) / fadeFrames);
        x[static_cast<size_t> (i)] = static_cast<float> (x[static_cast<size_t> (i)] * gain);
        x[static_cast<size_t> (n - 1 - i)] = static_cast<float> (x[static_cast<size_t> (n - 1 - i)] * gain);
    }
}

/** Uniform noise in [-amplitude, amplitude) from a fixed seed. */
inline std::vector<float> noise (int numFrames, float amplitude, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (static_cast<size_t> (numFrames));
    for (auto& v : x)
        v = dist (random);
    return x;
}

/** An isolated peak of magnitude 1.0 (0 dBTP), made as EBU Tech 3341 describes its true-peak
    signals 20 to 23: one full-scale sample at 4 x sampleRate, low-pass filtered and decimated
    by 4 starting at offset (0 .. 3) of the fine grid. Offset 0 keeps the peak itself as a
    sample; the others put it between samples.

    The low-pass is a Blackman-windowed sinc at the fine rate with cut-off 0.4 x sampleRate
    (257 taps), whose transition band ends below sampleRate / 2, so the decimated signal keeps
    the peak of the fine one. It is scaled so that its largest value is exactly 1. The peak sits
    at input frame peakFrame (plus offset / 4). */
inline std::vector<float> isolatedPeak (int offset, int numFrames, int peakFrame)
{
    constexpr int halfLength = 128;
    constexpr double cutoff = 0.4 / 4.0; // of the fine rate
    std::vector<double> taps (2 * halfLength + 1);

    for (int d = -halfLength; d <= halfLength; ++d)
    {
        const double t = 2.0 * cutoff * d;
        const double sinc = d == 0 ? 1.0 : std::sin (pi * t) / (pi * t);
        const double w = 0.42 + 0.5 * std::cos (pi * d / halfLength) + 0.08 * std::cos (2.0 * pi * d / halfLength);
        taps[static_cast<size_t> (d + halfLength)] = sinc * w;
    }

    const double centre = taps[halfLength];
    std::vector<float> x (static_cast<size_t> (numFrames), 0.0f);
    const int peakFine = 4 * peakFrame;

    for (int m = 0; m < numFrames; ++m)
    {
        const int d = 4 * m + offset - peakFine;
        if (d >= -halfLength && d <= halfLength)
            x[static_cast<size_t> (m)] = static_cast<float> (taps[static_cast<size_t> (d + halfLength)] / centre);
    }

    return x;
}

/** The 96 taps of the zero-stuffing interpolator by factor, with ordinary convolution in
    double: y[n] = sum over m of taps[n - factor m] x[m], for n = 0 .. factor x size - 1. */
inline std::vector<double> oversampleReference (const std::vector<float>& x, const std::vector<double>& taps,
                                                int factor)
{
    const int numTaps = static_cast<int> (taps.size());
    const int numOut = factor * static_cast<int> (x.size());
    std::vector<double> y (static_cast<size_t> (numOut), 0.0);

    for (int n = 0; n < numOut; ++n)
    {
        double sum = 0.0;
        for (int m = n / factor; m >= 0 && n - factor * m < numTaps; --m)
            sum += taps[static_cast<size_t> (n - factor * m)] * x[static_cast<size_t> (m)];
        y[static_cast<size_t> (n)] = sum;
    }

    return y;
}

/** Gaussian noise of the given RMS level (dBFS) with a click of clickLevel every clickEvery
    frames (the first at frame clickEvery / 2). Broadband transients: where a true-peak meter
    whose filter does not pass samples through reads below the sample peak. */
inline std::vector<float> clicksOverNoise (int numFrames, double noiseRmsDb, float clickLevel, int clickEvery,
                                           std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> dist (0.0, std::pow (10.0, noiseRmsDb / 20.0));
    std::vector<float> x (static_cast<size_t> (numFrames));

    for (int n = 0; n < numFrames; ++n)
        x[static_cast<size_t> (n)] = n % clickEvery == clickEvery / 2 ? clickLevel : static_cast<float> (dist (random));

    return x;
}

/** A square wave of the given frequency jumping between +amplitude and -amplitude, not band
    limited: its steps overshoot between the samples. */
inline std::vector<float> square (double sampleRate, double frequencyHz, float amplitude, int numFrames)
{
    std::vector<float> x (static_cast<size_t> (numFrames));

    for (int n = 0; n < numFrames; ++n)
        x[static_cast<size_t> (n)] = std::fmod (frequencyHz * n / sampleRate, 1.0) < 0.5 ? amplitude : -amplitude;

    return x;
}

/** Pink noise (white Gaussian noise through a three-pole 1/f approximation) scaled to the
    RMS level (dBFS), then clipped at +-clipLevel: flat tops whose edges overshoot. */
inline std::vector<float> clippedPinkNoise (int numFrames, double rmsDb, float clipLevel, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> white (0.0, 1.0);
    std::vector<double> pink (static_cast<size_t> (numFrames));
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, sumSquares = 0.0;

    for (auto& v : pink)
    {
        const double w = white (random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = b0 + b1 + b2 + w * 0.1848;
        sumSquares += v * v;
    }

    const double gain = std::pow (10.0, rmsDb / 20.0) / std::sqrt (sumSquares / numFrames);
    std::vector<float> x (static_cast<size_t> (numFrames));

    for (size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float> (std::clamp (pink[n] * gain, -static_cast<double> (clipLevel), static_cast<double> (clipLevel)));

    return x;
}

/** An exponential sine sweep of the given amplitude from startHz to endHz over numFrames;
    its top reaches close to half the rate, where samples fall far from the crests. */
inline std::vector<float> sweep (double sampleRate, double startHz, double endHz, double amplitude, int numFrames)
{
    std::vector<float> x (static_cast<size_t> (numFrames));
    const double duration = numFrames / sampleRate;
    const double rate = std::log (endHz / startHz) / duration;

    for (int n = 0; n < numFrames; ++n)
    {
        const double t = n / sampleRate;
        const double phase = 2.0 * pi * startHz * (std::exp (rate * t) - 1.0) / rate;
        x[static_cast<size_t> (n)] = static_cast<float> (amplitude * std::sin (phase));
    }

    return x;
}

/** Largest magnitude of x[begin .. end), indices outside x counting as silence. */
inline float samplePeak (const std::vector<float>& x, long long begin, long long end)
{
    float peak = 0.0f;

    for (long long n = std::max (begin, 0LL); n < end && n < static_cast<long long> (x.size()); ++n)
        peak = std::max (peak, std::abs (x[static_cast<size_t> (n)]));

    return peak;
}

inline double toDb (double linear)
{
    return 20.0 * std::log10 (linear);
}
} // namespace truepeak_signals
