#pragma once

/** The interpolation filters of the polyphase upsamplers.

    Each filter is a symmetric 96-tap low-pass FIR for zero-stuffed input (coefficient k
    equals coefficient 95 - k); its gain of about the factor restores the passband level
    that zero stuffing divides by the factor. Only the first halves are stored. */
namespace qrxf::upsampling
{
/** Taps of either filter. */
constexpr int filterLength = 96;

/** Largest factor and largest taps per phase over both filters: sizes of the phase-row store. */
constexpr int maxFactor = 6;
constexpr int maxTapsPerPhase = 48;

/** Taps per phase for a factor: 24 for 4, 16 for 6, 0 for anything else. */
int tapsPerPhaseFor (int factor) noexcept;

/** Coefficient k (0 .. 95) of the filter of a factor, as stored (double).
    factor must be 4 or 6; returns 0 otherwise or for k outside 0 .. 95. */
double filterCoefficient (int factor, int k) noexcept;
} // namespace qrxf::upsampling
