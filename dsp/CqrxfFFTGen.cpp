#include "dsp/CqrxfFFTGen.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace
{
using Lanes = float __attribute__ ((vector_size (16)));
constexpr int laneCount = 4;

constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
constexpr int numWindowTypes = 8;

bool isPowerOfTwo (int n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

float* allocateFloats (int n)
{
    auto* p = qrxfDispatch.qrxfAllocFloats (n < 1 ? 1 : n);
    qrxfDispatch.qrxfZero (p, n < 1 ? 1 : n);
    return p;
}

Lanes load (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

void store (float* p, Lanes v) noexcept { std::memcpy (p, &v, sizeof (v)); }

/** One radix-2 Stockham stage: n points at stride s, from (xr, xi) into (yr, yi), with
    twiddles w^p = tw[p * s] (tw holds e^(-2 pi i k / half)). */
void stage (const float* xr, const float* xi, float* yr, float* yi, const float* twr, const float* twi, int n, int s) noexcept
{
    const int m = n / 2;

    if (s >= laneCount)
    {
        for (int p = 0; p < m; ++p)
        {
            const float wr = twr[p * s], wi = twi[p * s];
            const Lanes vwr = {wr, wr, wr, wr}, vwi = {wi, wi, wi, wi};
            const float* ar = xr + s * p;
            const float* ai = xi + s * p;
            const float* br = xr + s * (p + m);
            const float* bi = xi + s * (p + m);
            float* sr = yr + s * 2 * p;
            float* si = yi + s * 2 * p;
            float* dr = yr + s * (2 * p + 1);
            float* di = yi + s * (2 * p + 1);

            for (int q = 0; q < s; q += laneCount)
            {
                const Lanes are = load (ar + q), aim = load (ai + q), bre = load (br + q), bim = load (bi + q);
                store (sr + q, are + bre);
                store (si + q, aim + bim);
                const Lanes tr = are - bre, ti = aim - bim;
                store (dr + q, tr * vwr - ti * vwi);
                store (di + q, tr * vwi + ti * vwr);
            }
        }
        return;
    }

    for (int p = 0; p < m; ++p)
    {
        const float wr = twr[p * s], wi = twi[p * s];

        for (int q = 0; q < s; ++q)
        {
            const float are = xr[q + s * p], aim = xi[q + s * p];
            const float bre = xr[q + s * (p + m)], bim = xi[q + s * (p + m)];
            yr[q + s * 2 * p] = are + bre;
            yi[q + s * 2 * p] = aim + bim;
            const float tr = are - bre, ti = aim - bim;
            yr[q + s * (2 * p + 1)] = tr * wr - ti * wi;
            yi[q + s * (2 * p + 1)] = tr * wi + ti * wr;
        }
    }
}
} // namespace

void* CqrxfFFTGen::operator new (std::size_t size) { return qrxfAlloc (size, alignof (std::max_align_t)); }
void CqrxfFFTGen::operator delete (void* p) noexcept { qrxfFree (p); }

CqrxfFFTGen::CqrxfFFTGen (int windowSizeToUse, int zeroFillFactor, int windowTypeToUse) noexcept
    : fftSize (windowSizeToUse * zeroFillFactor)
    , windowSize (windowSizeToUse)
    , windowType (windowTypeToUse)
    , half (fftSize / 2)
{
}

CqrxfFFTGen::~CqrxfFFTGen()
{
    releaseBackend();
    qrxfDispatch.qrxfFreeAndNull (&window);
}

int CqrxfFFTGen::create (CqrxfFFT_If** fft, int windowSize, int zeroFillFactor, int windowType)
{
    if (fft == nullptr)
        return qrxf::resultInvalidArgument;

    *fft = nullptr;

    if (!isPowerOfTwo (windowSize) || !isPowerOfTwo (zeroFillFactor) || windowSize % 4 != 0 || windowType < 0 || windowType >= numWindowTypes || windowSize > INT_MAX / zeroFillFactor)
        return qrxf::resultInvalidArgument;

    qrxfInit (-1);
    auto* object = new CqrxfFFTGen (windowSize, zeroFillFactor, windowType);

    try
    {
        object->init();
    }
    catch (...)
    {
        delete object;
        throw;
    }

    *fft = object;
    return qrxf::resultOk;
}

int CqrxfFFTGen::destroy (CqrxfFFT_If** fft) noexcept
{
    if (fft == nullptr)
        return qrxf::resultInvalidArgument;

    auto* object = dynamic_cast<CqrxfFFTGen*> (*fft);

    if (object == nullptr)
        return qrxf::resultInvalidArgument;

    delete object;
    *fft = nullptr;
    return qrxf::resultOk;
}

bool CqrxfFFTGen::computeWindow (float* w, int n, int type) noexcept
{
    auto cosine = [] (float x)
    { return static_cast<float> (std::cos (static_cast<double> (x))); };
    const auto nf = static_cast<float> (n);

    switch (type)
    {
        case 0:
            for (int i = 0; i < n; ++i)
                w[i] = 1.0f;
            return true;
        case 1:
            for (int i = 0; i < n; ++i)
                w[i] = static_cast<float> (std::sin (static_cast<double> (static_cast<float> (i + 1) * pi / (nf + 1.0f))));
            return true;
        case 2:
            for (int i = 0; i < n; ++i)
                w[i] = 0.5f * (1.0f - cosine (twoPi * static_cast<float> (i + 1) / (nf + 1.0f)));
            return true;
        case 3:
            for (int i = 0; i < n; ++i)
                w[i] = 0.54f - 0.46f * cosine (twoPi * static_cast<float> (i) / (nf - 1.0f));
            return true;
        case 4:
            for (int i = 0; i < n; ++i)
                w[i] = 0.42f - 0.5f * cosine (twoPi * static_cast<float> (i) / (nf - 1.0f)) + 0.08f * cosine (2.0f * twoPi * static_cast<float> (i) / (nf - 1.0f));
            return true;
        case 5:
        case 6:
        {
            // Triangle through 0 at both ends and its square; the halves mirror each other.
            const float d = (nf - 1.0f) / 2.0f;

            for (int i = 0; i < n / 2; ++i)
            {
                const float v = 1.0f - (d - static_cast<float> (i)) / d;
                w[i] = w[n - 1 - i] = type == 5 ? v : v * v;
            }
            return true;
        }
        case 7:
            for (int i = 0; i < n; ++i)
                w[i] = 0.0f;
            return true;
        default:
            return false;
    }
}

void CqrxfFFTGen::init()
{
    releaseBackend();
    qrxfDispatch.qrxfFreeAndNull (&window);
    window = allocateFloats (windowSize);
    computeWindow (window, windowSize, windowType);
    initBackend();
}

void CqrxfFFTGen::initBackend()
{
    releaseBackend();

    try
    {
        re = allocateFloats (half);
        im = allocateFloats (half);
        tempRe = allocateFloats (half);
        tempIm = allocateFloats (half);
        const int numTwiddles = half / 2 < 1 ? 1 : half / 2;
        twiddleRe = allocateFloats (numTwiddles);
        twiddleIm = allocateFloats (numTwiddles);
        splitRe = allocateFloats (half);
        splitIm = allocateFloats (half);
    }
    catch (...)
    {
        releaseBackend();
        throw;
    }

    // Twiddles in double, rounded once, so that large transforms keep their accuracy.
    const double twoPiDouble = 6.283185307179586476925;

    for (int k = 0; k < (half / 2 < 1 ? 1 : half / 2); ++k)
    {
        const double a = twoPiDouble * k / half;
        twiddleRe[k] = static_cast<float> (std::cos (a));
        twiddleIm[k] = static_cast<float> (-std::sin (a));
    }

    for (int k = 0; k < half; ++k)
    {
        const double a = twoPiDouble * k / fftSize;
        splitRe[k] = static_cast<float> (std::cos (a));
        splitIm[k] = static_cast<float> (-std::sin (a));
    }

    backendStatus = 0;
}

void CqrxfFFTGen::releaseBackend() noexcept
{
    for (float** p : {&re, &im, &tempRe, &tempIm, &twiddleRe, &twiddleIm, &splitRe, &splitIm})
        qrxfDispatch.qrxfFreeAndNull (p);
}

int CqrxfFFTGen::getWindow (float* destination) const noexcept
{
    if (destination != nullptr)
        std::memcpy (destination, window, sizeof (float) * static_cast<std::size_t> (windowSize));

    return windowSize;
}

void CqrxfFFTGen::setWindow (const float* source) noexcept
{
    if (source != nullptr)
        std::memcpy (window, source, sizeof (float) * static_cast<std::size_t> (windowSize));
    else
        qrxfDispatch.qrxfZero (window, windowSize);
}

void CqrxfFFTGen::complexForward() noexcept
{
    float* xr = re;
    float* xi = im;
    float* yr = tempRe;
    float* yi = tempIm;

    for (int n = half, s = 1; n > 1; n /= 2, s *= 2)
    {
        stage (xr, xi, yr, yi, twiddleRe, twiddleIm, n, s);
        std::swap (xr, yr);
        std::swap (xi, yi);
    }

    if (xr != re)
    {
        std::memcpy (re, xr, sizeof (float) * static_cast<std::size_t> (half));
        std::memcpy (im, xi, sizeof (float) * static_cast<std::size_t> (half));
    }
}

void CqrxfFFTGen::forward (float* spectrum, const float* input) noexcept
{
    // z[j] = x[2j] + i x[2j + 1]: the even samples as real parts, the odd as imaginary.
    const bool windowed = windowType != 0;
    const int pairsInWindow = windowSize / 2;

    for (int j = 0; j < pairsInWindow; ++j)
    {
        const float a = input[2 * j], b = input[2 * j + 1];
        re[j] = windowed ? a * window[2 * j] : a;
        im[j] = windowed ? b * window[2 * j + 1] : b;
    }

    for (int j = pairsInWindow; j < half; ++j)
        re[j] = im[j] = 0.0f;

    complexForward();

    // Split: with E = FFT of the even and O = FFT of the odd samples,
    // Z[k] = E[k] + i O[k], E[k] = (Z[k] + conj Z[M-k]) / 2, O[k] = -i (Z[k] - conj Z[M-k]) / 2,
    // and X[k] = E[k] + e^(-2 pi i k / N) O[k].
    spectrum[0] = re[0] + im[0];
    spectrum[1] = re[0] - im[0];

    for (int k = 1; k < half; ++k)
    {
        const float ar = re[k], ai = im[k], br = re[half - k], bi = im[half - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float orr = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
        const float wr = splitRe[k], wi = splitIm[k];
        spectrum[2 * k] = er + wr * orr - wi * oi;
        spectrum[2 * k + 1] = ei + wr * oi + wi * orr;
    }
}

void CqrxfFFTGen::inverse (float* output, const float* spectrum) noexcept
{
    // Z'[k] = (X[k] + conj X[M-k]) + i e^(2 pi i k / N) (X[k] - conj X[M-k]) = 2 Z[k]; its
    // unnormalised inverse is N z. The inverse runs as conj (FFT (conj Z')).
    const float x0 = spectrum[0], xm = spectrum[1];
    re[0] = x0 + xm;
    im[0] = -(x0 - xm);

    for (int k = 1; k < half; ++k)
    {
        const float ar = spectrum[2 * k], ai = spectrum[2 * k + 1];
        const float br = spectrum[2 * (half - k)], bi = -spectrum[2 * (half - k) + 1];
        const float pr = ar + br, pim = ai + bi, qr = ar - br, qi = ai - bi;
        const float wr = splitRe[k], wi = splitIm[k];
        re[k] = pr - (wr * qi - wi * qr);
        im[k] = -(pim + wr * qr + wi * qi);
    }

    complexForward();

    for (int i = 0; i < windowSize; ++i)
        output[i] = (i & 1) == 0 ? re[i / 2] : -im[i / 2];
}
