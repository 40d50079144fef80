#pragma once

/** Windowed real FFT of the signal library, made through qrxfDispatch.qrxfFFTCreate and
    destroyed through qrxfDispatch.qrxfFFTDestroy.

    An object transforms N = windowSize x zeroFillFactor points: forward takes windowSize
    samples, fills up with zeros to N, multiplies the first windowSize values by the window
    (not for type 0) and writes X[k] = sum_j x[j] e^(-2 pi i j k / N), unnormalised, in the
    packed layout: X[0] (real), X[N/2] (real), then re and im of X[1] ... X[N/2 - 1].
    inverse takes that layout and returns N times the signal (the caller divides by N).

    Window types (n = windowSize, i = 0 ... n - 1): 0 rectangular; 1 sine,
    sin ((i + 1) pi / (n + 1)); 2 Hann without zero ends, 0.5 (1 - cos (2 pi (i + 1) / (n + 1)));
    3 Hamming, 0.54 - 0.46 cos (2 pi i / (n - 1)); 4 Blackman, 0.42 - 0.5 cos (2 pi i / (n - 1))
    + 0.08 cos (4 pi i / (n - 1)); 5 triangle with zero ends; 6 the triangle squared;
    7 all zeros.
    Thread: one object belongs to one thread. forward and inverse never allocate. */
class CqrxfFFT_If
{
public:
    /** spectrum: N floats (packed); input: windowSize samples. */
    virtual void forward (float* spectrum, const float* input) noexcept = 0;
    /** output: windowSize samples (the first of the N); spectrum: N packed floats. */
    virtual void inverse (float* output, const float* spectrum) noexcept = 0;
    /** Builds the transform's tables. Throws std::bad_alloc. */
    virtual void initBackend() = 0;
    /** Frees the transform's tables. */
    virtual void releaseBackend() noexcept = 0;
    /** Allocates the window and the work arrays, computes the window, runs initBackend.
        Throws std::bad_alloc. */
    virtual void init() = 0;
    virtual ~CqrxfFFT_If() = default;

    /** Copies the window into window when it is not null; returns windowSize. */
    virtual int getWindow (float* window) const noexcept = 0;
    /** Replaces the window by windowSize values, or zeroes it for null. */
    virtual void setWindow (const float* window) noexcept = 0;
};
