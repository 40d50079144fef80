#include "dsp/QrxfKernels.h"

#include "dsp/CqrxfFFTGen.h"

#include "dsp/ResultCodes.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qrxf::kernels
{
namespace
{
    constexpr float pi = 3.1415927f;
    constexpr float halfPi = 1.5707964f;

    float* allocFloats (int n, std::size_t alignment)
    {
        if (n < 0)
            throw std::bad_alloc();

        return static_cast<float*> (qrxfAlloc (static_cast<std::size_t> (n) * sizeof (float), alignment));
    }

    void freeAndNull (float** p)
    {
        if (p != nullptr && *p != nullptr)
        {
            qrxfFree (*p);
            *p = nullptr;
        }
    }

    void zero (float* p, int n)
    {
        if (n > 0)
            std::memset (p, 0, static_cast<std::size_t> (n) * sizeof (float));
    }

    void maxIndex (const float* src, float* max, int* index, int n)
    {
        auto best = maxIndexStart;
        auto bestIndex = 0;

        for (int i = 0; i < n; ++i)
        {
            if (src[i] >= best)
            {
                best = src[i];
                bestIndex = i;
            }
        }

        *max = best;
        *index = bestIndex;
    }

    void minIndex (const float* src, float* min, int* index, int n)
    {
        auto best = minIndexStart;
        auto bestIndex = 0;

        for (int i = 0; i < n; ++i)
        {
            if (src[i] < best)
            {
                best = src[i];
                bestIndex = i;
            }
        }

        *min = best;
        *index = bestIndex;
    }

    float sumInOrder (const float* src, int n)
    {
        auto sum = 0.0f;

        for (int i = 0; i < n; ++i)
            sum += src[i];

        return sum;
    }

    void mean (const float* src, float* out, int n)
    {
        if (n > 0)
            *out = sumInOrder (src, n) / static_cast<float> (n);
    }

    // One value has no spread to estimate from: n - 1 = 0 gives 0 / 0 = NaN.
    void stdDev (const float* src, float* out, int n)
    {
        if (n <= 0)
            return;

        const auto m = sumInOrder (src, n) / static_cast<float> (n);
        auto sum = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            const auto d = src[i] - m;
            sum += d * d;
        }

        *out = std::sqrt (sum / static_cast<float> (n - 1));
    }

    void rms (const float* src, float* out, int n)
    {
        if (n <= 0)
            return;

        auto sum = 0.0f;

        for (int i = 0; i < n; ++i)
            sum += src[i] * src[i];

        *out = std::sqrt (sum / static_cast<float> (n));
    }

    void maxEvery (float* srcDst, const float* src, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] = srcDst[i] > src[i] ? srcDst[i] : src[i];
    }

    void add (float* srcDst, const float* src, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] += src[i];
    }

    void addConst (float* srcDst, float c, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] += c;
    }

    void sub (float* srcDst, const float* src, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] -= src[i];
    }

    void mul (float* srcDst, const float* src, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] *= src[i];
    }

    void mulConst (float* srcDst, float c, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] *= c;
    }

    void divide (float* srcDst, const float* src, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] /= src[i];
    }

    void addProduct (float* srcDst, const float* a, const float* b, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] += a[i] * b[i];
    }

    void absolute (float* srcDst, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] = std::fabs (srcDst[i]);
    }

    void expInPlace (float* srcDst, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] = static_cast<float> (std::exp (static_cast<double> (srcDst[i])));
    }

    void sqrtInPlace (float* srcDst, int n)
    {
        for (int i = 0; i < n; ++i)
            srcDst[i] = static_cast<float> (std::sqrt (static_cast<double> (srcDst[i])));
    }

    void flooredLn (float* srcDst, float level, float value, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto v = srcDst[i] < level ? value : srcDst[i];
            srcDst[i] = static_cast<float> (std::log (static_cast<double> (v)));
        }
    }

    void dot (const float* a, const float* b, float* out, int n)
    {
        if (n <= 0)
            return;

        auto sum = 0.0f;

        for (int i = 0; i < n; ++i)
            sum += a[i] * b[i];

        *out = sum;
    }

    void thresholdLT (float* srcDst, float level, float value, int n)
    {
        for (int i = 0; i < n; ++i)
            if (srcDst[i] < level)
                srcDst[i] = value;
    }

    void thresholdGT (float* srcDst, float level, float value, int n)
    {
        for (int i = 0; i < n; ++i)
            if (srcDst[i] > level)
                srcDst[i] = value;
    }

    // A 1-point spectrum is one float: only the DC value exists.
    void packSpectrum (float* dst, const float* re, const float* im, int N)
    {
        if (N <= 0)
            return;

        dst[0] = re[0];

        if (N == 1)
            return;

        const auto half = N / 2;
        dst[1] = re[half];

        for (int i = 1; i < half; ++i)
        {
            dst[2 * i] = re[i];
            dst[2 * i + 1] = im[i - 1];
        }
    }

    void unpackSpectrum (float* re, float* im, const float* src, int N)
    {
        if (N <= 0)
            return;

        re[0] = src[0];

        if (N == 1)
            return;

        const auto half = N / 2;
        re[half] = src[1];

        for (int i = 1; i < half; ++i)
        {
            re[i] = src[2 * i];
            im[i - 1] = src[2 * i + 1];
        }
    }

    void spectrumAdd (float* srcDst, const float* src, int n)
    {
        if (n > 0)
            qrxfDispatch.qrxfAdd (srcDst, src, 2 * n);
    }

    void spectrumMul (float* srcDst, const float* src, int n)
    {
        if (n <= 0)
            return;

        srcDst[0] *= src[0];
        srcDst[1] *= src[1];

        for (int i = 1; i < n; ++i)
        {
            const auto re = srcDst[2 * i] * src[2 * i] - srcDst[2 * i + 1] * src[2 * i + 1];
            const auto im = srcDst[2 * i] * src[2 * i + 1] + srcDst[2 * i + 1] * src[2 * i];
            srcDst[2 * i] = re;
            srcDst[2 * i + 1] = im;
        }
    }

    void noOp() {}

    // Element 0 carries two real values and has no phase of its own: it reads pi.
    void spectrumPhase (float* dst, const float* src, int n)
    {
        if (n <= 0)
            return;

        dst[0] = pi;

        for (int i = 1; i < n; ++i)
        {
            const auto re = src[2 * i];
            const auto im = src[2 * i + 1];

            // A purely imaginary bin lies on the imaginary axis: +pi/2 or -pi/2 after its sign.
            if (re == 0.0f && im != 0.0f)
                dst[i] = im > 0.0f ? halfPi : -halfPi;
            else
                dst[i] = std::atan2 (im, re);
        }
    }

    void spectrumAddProduct (float* srcDst, const float* a, const float* b, int n)
    {
        if (n <= 0)
            return;

        srcDst[0] += a[0] * b[0];
        srcDst[1] += a[1] * b[1];

        for (int i = 1; i < n; ++i)
        {
            const auto re = a[2 * i] * b[2 * i] - a[2 * i + 1] * b[2 * i + 1];
            const auto im = a[2 * i] * b[2 * i + 1] + a[2 * i + 1] * b[2 * i];
            srcDst[2 * i] += re;
            srcDst[2 * i + 1] += im;
        }
    }

    void spectrumMagnitude (float* dst, const float* src, int n)
    {
        if (n <= 0)
            return;

        dst[0] = std::fabs (src[0]);

        for (int i = 1; i < n; ++i)
        {
            const auto re = static_cast<double> (src[2 * i]);
            const auto im = static_cast<double> (src[2 * i + 1]);
            dst[i] = static_cast<float> (std::sqrt (re * re + im * im));
        }
    }

    void spectrumConjugate (float* p, int N)
    {
        for (int i = 1; i < N / 2; ++i)
            p[2 * i + 1] = -p[2 * i + 1];
    }

    // x = a + pi; floor (-x / 2pi) * 2pi + x + pi lands in (-pi, pi].
    void wrapPhase (float* dst, const float* src, int n)
    {
        constexpr float minusInverseTwoPi = -0.15915494f;
        constexpr float twoPi = 6.2831855f;

        for (int i = 0; i < n; ++i)
        {
            const auto x = src[i] + pi;
            dst[i] = std::floor (x * minusInverseTwoPi) * twoPi + x + pi;
        }
    }

    void sinCos (float* sinOut, float* cosOut, const float* src, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = static_cast<double> (src[i]);
            sinOut[i] = static_cast<float> (std::sin (x));
            cosOut[i] = static_cast<float> (std::cos (x));
        }
    }

    int twice (int n) { return 2 * n; }
    int twicePlusOne (int n) { return 2 * n + 1; }

    void copy (float* dst, const float* src, int n)
    {
        if (n > 0)
            std::memcpy (dst, src, static_cast<std::size_t> (n) * sizeof (float));
    }

    void set (float* dst, float value, int n)
    {
        for (int i = 0; i < n; ++i)
            dst[i] = value;
    }
} // namespace

float* allocFloatsAlign4 (int n) { return allocFloats (n, 4); }
float* allocFloatsAlign16 (int n) { return allocFloats (n, 16); }
float* allocFloatsAlign32 (int n) { return allocFloats (n, 32); }

void fillGeneric (QrxfDispatchTable& t) noexcept
{
    t.qrxfAllocFloats = allocFloatsAlign4;
    t.qrxfFreeAndNull = freeAndNull;
    t.qrxfZero = zero;
    t.qrxfMaxIndex = maxIndex;
    t.qrxfMinIndex = minIndex;
    t.qrxfMean = mean;
    t.qrxfStdDev = stdDev;
    t.qrxfRms = rms;
    t.qrxfMaxEvery = maxEvery;
    t.qrxfAdd = add;
    t.qrxfAddConst = addConst;
    t.qrxfSub = sub;
    t.qrxfMul = mul;
    t.qrxfMulConst = mulConst;
    t.qrxfDiv = divide;
    t.qrxfAddProduct = addProduct;
    t.qrxfAbs = absolute;
    t.qrxfExp = expInPlace;
    t.qrxfSqrt = sqrtInPlace;
    t.qrxfFlooredLn = flooredLn;
    t.qrxfDot = dot;
    t.qrxfThresholdLT = thresholdLT;
    t.qrxfThresholdGT = thresholdGT;
    t.qrxfPackSpectrum = packSpectrum;
    t.qrxfUnpackSpectrum = unpackSpectrum;
    t.qrxfSpectrumAdd = spectrumAdd;
    t.qrxfSpectrumMul = spectrumMul;
    t.qrxfNoOp = noOp;
    t.qrxfSpectrumPhase = spectrumPhase;
    t.qrxfSpectrumAddProduct = spectrumAddProduct;
    t.qrxfSpectrumMagnitude = spectrumMagnitude;
    t.qrxfSpectrumConjugate = spectrumConjugate;
    t.qrxfWrapPhase = wrapPhase;
    t.qrxfSinCos = sinCos;
    t.qrxfTwice = twice;
    t.qrxfTwicePlusOne = twicePlusOne;
    t.qrxfFFTCreate = CqrxfFFTGen::create;
    t.qrxfFFTDestroy = CqrxfFFTGen::destroy;
    t.qrxfCopy = copy;
    t.qrxfSet = set;
}
} // namespace qrxf::kernels
