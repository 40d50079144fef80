#pragma once

#include "dsp/CqrxfFFT_If.h"

#include <cstddef>

/** The library's own real FFT (every processor level installs it): the N real points are
    taken as N/2 complex points, transformed by a radix-2 Stockham FFT (self-sorting, so no
    bit reversal; the long inner loops run four lanes at a time) and split into the real
    spectrum by one post-processing pass. Layout, sign and scaling as CqrxfFFT_If.
    Thread: one object belongs to one thread. forward and inverse never allocate. */
class CqrxfFFTGen : public CqrxfFFT_If
{
public:
    /** The dispatch entry: windowSize and zeroFillFactor powers of two, windowSize a multiple
        of 4, their product within an int; windowType 0 ... 7.
        @returns 0 with *fft set; 5000003 with *fft null otherwise (also for fft == null).
        Throws std::bad_alloc when memory runs out (nothing is left allocated). */
    static int create (CqrxfFFT_If** fft, int windowSize, int zeroFillFactor, int windowType);

    /** The dispatch entry: deletes a CqrxfFFTGen and nulls *fft.
        @returns 0; 5000003 for a null pointer or an object of another class (left alone). */
    static int destroy (CqrxfFFT_If** fft) noexcept;

    ~CqrxfFFTGen() override;

    void forward (float* spectrum, const float* input) noexcept override;
    void inverse (float* output, const float* spectrum) noexcept override;
    void initBackend() override;
    void releaseBackend() noexcept override;
    void init() override;
    int getWindow (float* window) const noexcept override;
    void setWindow (const float* window) noexcept override;

    int getFftSize() const noexcept { return fftSize; }
    int getWindowSize() const noexcept { return windowSize; }
    int getWindowType() const noexcept { return windowType; }

    /** The window of a type, computed into window (n values); false for an unknown type. */
    static bool computeWindow (float* window, int n, int windowType) noexcept;

    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

private:
    CqrxfFFTGen (int windowSize, int zeroFillFactor, int windowType) noexcept;

    /** Complex FFT of half = N/2 points in re/im, e^(-i) sign; the result lands in re/im. */
    void complexForward() noexcept;

    int fftSize;
    int windowSize;
    float* window = nullptr;
    int backendStatus = 0;
    int windowType;

    int half;                   // N / 2 complex points
    float* re = nullptr;        // half
    float* im = nullptr;        // half
    float* tempRe = nullptr;    // half
    float* tempIm = nullptr;    // half
    float* twiddleRe = nullptr; // cos (2 pi k / half), k < half / 2 (at least 1)
    float* twiddleIm = nullptr; // -sin (2 pi k / half)
    float* splitRe = nullptr;   // cos (2 pi k / N), k <= half / 2
    float* splitIm = nullptr;   // -sin (2 pi k / N)
};
