#pragma once

// Vector kernels written once over a small set of register operations (Ops), and
// compiled separately into each instruction-set file. Everything here has internal
// linkage on purpose: every including file gets its own copy built with its own
// flags, so code for a wider instruction set can never leak into a narrower level.
//
// Each kernel gives the generic result: element-wise operations bit for bit, sums
// within float rounding (they are formed in another order), and the index searches
// pick exactly the index the generic scan picks.

#include "dsp/QrxfKernels.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <utility>

namespace
{
template <typename Ops>
struct SimdKernels
{
    using V = typename Ops::V;
    static constexpr int width = Ops::width;

    static void add (float* srcDst, const float* src, int n) noexcept
    {
        int i = 0;

        for (; i + width <= n; i += width)
            Ops::store (srcDst + i, Ops::add (Ops::load (srcDst + i), Ops::load (src + i)));

        for (; i < n; ++i)
            srcDst[i] += src[i];
    }

    static void sub (float* srcDst, const float* src, int n) noexcept
    {
        int i = 0;

        for (; i + width <= n; i += width)
            Ops::store (srcDst + i, Ops::sub (Ops::load (srcDst + i), Ops::load (src + i)));

        for (; i < n; ++i)
            srcDst[i] -= src[i];
    }

    static void mul (float* srcDst, const float* src, int n) noexcept
    {
        int i = 0;

        for (; i + width <= n; i += width)
            Ops::store (srcDst + i, Ops::mul (Ops::load (srcDst + i), Ops::load (src + i)));

        for (; i < n; ++i)
            srcDst[i] *= src[i];
    }

    static void addConst (float* srcDst, float c, int n) noexcept
    {
        const auto vc = Ops::set1 (c);
        int i = 0;

        for (; i + width <= n; i += width)
            Ops::store (srcDst + i, Ops::add (Ops::load (srcDst + i), vc));

        for (; i < n; ++i)
            srcDst[i] += c;
    }

    static void mulConst (float* srcDst, float c, int n) noexcept
    {
        const auto vc = Ops::set1 (c);
        int i = 0;

        for (; i + width <= n; i += width)
            Ops::store (srcDst + i, Ops::mul (Ops::load (srcDst + i), vc));

        for (; i < n; ++i)
            srcDst[i] *= c;
    }

    // Product rounded, then added, exactly as the generic loop: no fused multiply-add.
    static void addProduct (float* srcDst, const float* a, const float* b, int n) noexcept
    {
        int i = 0;

        for (; i + width <= n; i += width)
        {
            const auto product = Ops::mul (Ops::load (a + i), Ops::load (b + i));
            Ops::store (srcDst + i, Ops::add (Ops::load (srcDst + i), product));
        }

        for (; i < n; ++i)
            srcDst[i] += a[i] * b[i];
    }

    // The compare keeps srcDst when it is larger, and src otherwise (also for NaN).
    static void maxEvery (float* srcDst, const float* src, int n) noexcept
    {
        int i = 0;

        for (; i + width <= n; i += width)
        {
            const auto d = Ops::load (srcDst + i);
            const auto s = Ops::load (src + i);
            Ops::store (srcDst + i, Ops::select (Ops::cmpgt (d, s), d, s));
        }

        for (; i < n; ++i)
            srcDst[i] = srcDst[i] > src[i] ? srcDst[i] : src[i];
    }

    // Clearing the sign bit, as the generic fabs does (also for -0 and NaN).
    static void absolute (float* srcDst, int n) noexcept
    {
        const auto mask = Ops::absMask();
        int i = 0;

        for (; i + width <= n; i += width)
            Ops::store (srcDst + i, Ops::andBits (Ops::load (srcDst + i), mask));

        for (; i < n; ++i)
            srcDst[i] = std::fabs (srcDst[i]);
    }

    static void thresholdLT (float* srcDst, float level, float value, int n) noexcept
    {
        const auto vl = Ops::set1 (level);
        const auto vv = Ops::set1 (value);
        int i = 0;

        for (; i + width <= n; i += width)
        {
            const auto x = Ops::load (srcDst + i);
            Ops::store (srcDst + i, Ops::select (Ops::cmplt (x, vl), vv, x));
        }

        for (; i < n; ++i)
            if (srcDst[i] < level)
                srcDst[i] = value;
    }

    static void thresholdGT (float* srcDst, float level, float value, int n) noexcept
    {
        const auto vl = Ops::set1 (level);
        const auto vv = Ops::set1 (value);
        int i = 0;

        for (; i + width <= n; i += width)
        {
            const auto x = Ops::load (srcDst + i);
            Ops::store (srcDst + i, Ops::select (Ops::cmpgt (x, vl), vv, x));
        }

        for (; i < n; ++i)
            if (srcDst[i] > level)
                srcDst[i] = value;
    }

    static void copy (float* dst, const float* src, int n) noexcept
    {
        int i = 0;

        for (; i + 2 * width <= n; i += 2 * width)
        {
            const auto x0 = Ops::load (src + i);
            const auto x1 = Ops::load (src + i + width);
            Ops::store (dst + i, x0);
            Ops::store (dst + i + width, x1);
        }

        for (; i < n; ++i)
            dst[i] = src[i];
    }

    static void set (float* dst, float value, int n) noexcept
    {
        const auto vv = Ops::set1 (value);
        int i = 0;

        for (; i + width <= n; i += width)
            Ops::store (dst + i, vv);

        for (; i < n; ++i)
            dst[i] = value;
    }

    // Four independent accumulators hide the add latency; they are summed in a fixed
    // order, so the result depends only on n, never on the data's alignment.
    static void dot (const float* a, const float* b, float* out, int n) noexcept
    {
        if (n <= 0)
            return;

        auto acc0 = Ops::zero(), acc1 = Ops::zero(), acc2 = Ops::zero(), acc3 = Ops::zero();
        int i = 0;

        for (; i + 4 * width <= n; i += 4 * width)
        {
            acc0 = Ops::madd (acc0, Ops::load (a + i), Ops::load (b + i));
            acc1 = Ops::madd (acc1, Ops::load (a + i + width), Ops::load (b + i + width));
            acc2 = Ops::madd (acc2, Ops::load (a + i + 2 * width), Ops::load (b + i + 2 * width));
            acc3 = Ops::madd (acc3, Ops::load (a + i + 3 * width), Ops::load (b + i + 3 * width));
        }

        for (; i + width <= n; i += width)
            acc0 = Ops::madd (acc0, Ops::load (a + i), Ops::load (b + i));

        float lanes[width];
        Ops::store (lanes, Ops::add (Ops::add (acc0, acc1), Ops::add (acc2, acc3)));

        auto sum = 0.0f;

        for (int l = 0; l < width; ++l)
            sum += lanes[l];

        for (; i < n; ++i)
            sum += a[i] * b[i];

        *out = sum;
    }

    //==========================================================================
    // Index searches. The input is cut into rows of `lanes` floats; every lane runs
    // the generic rule over its own column and remembers the row where it last took
    // a value (-1: nothing taken). Several registers side by side make the columns,
    // so the compare-and-select chains of different registers overlap in time.
    // The lanes' picks are then fed, in index order, through the same scalar rule,
    // which yields the generic scan's pick: for the maximum the last index holding
    // the largest value, for the minimum the first index holding the smallest.
    // Row numbers are counted in float, exact below 2^24, so long inputs are
    // searched in chunks of fewer rows.
    static constexpr int registersPerRow = 4;
    static constexpr int lanes = registersPerRow * width;
    static constexpr int rowsPerChunk = 1 << 16;

    struct Pick
    {
        float value;
        int index;
    };

    template <bool searchMax>
    static bool takes (float x, float best) noexcept
    {
        if constexpr (searchMax)
            return x >= best;
        else
            return x < best;
    }

    template <bool searchMax>
    static V laneTakes (V x, V best) noexcept
    {
        if constexpr (searchMax)
            return Ops::cmpge (x, best);
        else
            return Ops::cmplt (x, best);
    }

    template <bool searchMax>
    static void step (V x, V row, V& best, V& bestRow) noexcept
    {
        const auto taken = laneTakes<searchMax> (x, best);
        best = Ops::select (taken, x, best);
        bestRow = Ops::select (taken, row, bestRow);
    }

    // Named registers rather than arrays, so the compiler keeps them out of memory.
    template <bool searchMax>
    static void searchChunk (const float* src, int firstIndex, int numRows, Pick& running) noexcept
    {
        static_assert (registersPerRow == 4);
        const auto start = Ops::set1 (searchMax ? qrxf::kernels::maxIndexStart : qrxf::kernels::minIndexStart);
        auto best0 = start, best1 = start, best2 = start, best3 = start;
        const auto none = Ops::set1 (-1.0f);
        auto row0 = none, row1 = none, row2 = none, row3 = none;
        auto row = Ops::zero();
        const auto one = Ops::set1 (1.0f);
        const auto* p = src + firstIndex;

        for (int n = 0; n < numRows; ++n, p += lanes)
        {
            step<searchMax> (Ops::load (p), row, best0, row0);
            step<searchMax> (Ops::load (p + width), row, best1, row1);
            step<searchMax> (Ops::load (p + 2 * width), row, best2, row2);
            step<searchMax> (Ops::load (p + 3 * width), row, best3, row3);
            row = Ops::add (row, one);
        }

        float values[lanes], rows[lanes];
        Ops::store (values, best0);
        Ops::store (values + width, best1);
        Ops::store (values + 2 * width, best2);
        Ops::store (values + 3 * width, best3);
        Ops::store (rows, row0);
        Ops::store (rows + width, row1);
        Ops::store (rows + 2 * width, row2);
        Ops::store (rows + 3 * width, row3);

        Pick picks[lanes];
        int numPicks = 0;

        for (int l = 0; l < lanes; ++l)
            if (rows[l] >= 0.0f)
                picks[numPicks++] = {values[l], firstIndex + static_cast<int> (rows[l]) * lanes + l};

        // Insertion sort by index: at most one row of picks.
        for (int a = 1; a < numPicks; ++a)
            for (int b = a; b > 0 && picks[b].index < picks[b - 1].index; --b)
                std::swap (picks[b], picks[b - 1]);

        for (int k = 0; k < numPicks; ++k)
            if (takes<searchMax> (picks[k].value, running.value))
                running = picks[k];
    }

    template <bool searchMax>
    static void search (const float* src, float* result, int* index, int n) noexcept
    {
        Pick running{searchMax ? qrxf::kernels::maxIndexStart : qrxf::kernels::minIndexStart, 0};
        const auto numRows = n > 0 ? n / lanes : 0;

        for (int first = 0; first < numRows; first += rowsPerChunk)
        {
            const auto rows = numRows - first < rowsPerChunk ? numRows - first : rowsPerChunk;
            searchChunk<searchMax> (src, first * lanes, rows, running);
        }

        for (int i = numRows * lanes; i < n; ++i)
            if (takes<searchMax> (src[i], running.value))
                running = {src[i], i};

        *result = running.value;
        *index = running.index;
    }

    static void maxIndex (const float* src, float* max, int* index, int n) noexcept
    {
        search<true> (src, max, index, n);
    }

    static void minIndex (const float* src, float* min, int* index, int n) noexcept
    {
        search<false> (src, min, index, n);
    }

    /** Installs the hot-path entries. */
    static void fill (QrxfDispatchTable& t) noexcept
    {
        t.qrxfMaxIndex = maxIndex;
        t.qrxfMinIndex = minIndex;
        t.qrxfMaxEvery = maxEvery;
        t.qrxfAdd = add;
        t.qrxfAddConst = addConst;
        t.qrxfSub = sub;
        t.qrxfMul = mul;
        t.qrxfMulConst = mulConst;
        t.qrxfAddProduct = addProduct;
        t.qrxfAbs = absolute;
        t.qrxfDot = dot;
        t.qrxfThresholdLT = thresholdLT;
        t.qrxfThresholdGT = thresholdGT;
        t.qrxfCopy = copy;
        t.qrxfSet = set;
    }
};

//==============================================================================
/** qrxfFlooredLn four floats at a time: v = ln (v < level ? value : v), stored as float.

    The generic code takes the double logarithm of the C library and rounds it to float.
    Here the logarithm is a polynomial in double (x = 2^e m with m in [sqrt 0.5, sqrt 2),
    ln m = 2s + s R(s^2) with s = (m - 1) / (m + 1), R the minimax polynomial of fdlibm's
    log), which is within 2^-51 of ln x relative to it, measured over every mantissa.
    Rounding it to float gives the generic float whenever no float rounding boundary lies
    within 2^-40 |y| of it (the library's logarithm is itself within one double ulp);
    otherwise, and for inputs that are not positive normal floats, the four values take the
    generic path. So every result equals the generic one bit for bit; the fall-back runs
    about once in 50,000 values.

    Doubles supplies four doubles as one type V: fromFloats, fromInts, set1, add, sub, mul,
    div, abs and toFloats. */
template <typename Doubles>
struct FlooredLnKernel
{
    using D = typename Doubles::V;

    static void run (float* srcDst, float level, float value, int n) noexcept
    {
        const auto vl = _mm_set1_ps (level);
        const auto vv = _mm_set1_ps (value);
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            const auto x = _mm_loadu_ps (srcDst + i);
            const auto below = _mm_cmplt_ps (x, vl);
            const auto floored = _mm_or_ps (_mm_and_ps (below, vv), _mm_andnot_ps (below, x));
            __m128 result;

            if (lnOfNormals (floored, result))
                _mm_storeu_ps (srcDst + i, result);
            else
                generic (srcDst + i, level, value, 4);
        }

        generic (srcDst + i, level, value, n - i);
    }

    static void generic (float* srcDst, float level, float value, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const auto v = srcDst[i] < level ? value : srcDst[i];
            srcDst[i] = static_cast<float> (std::log (static_cast<double> (v)));
        }
    }

    // False when a lane is not a positive normal float or its rounding is in doubt.
    static bool lnOfNormals (__m128 x, __m128& result) noexcept
    {
        const auto bits = _mm_castps_si128 (x);
        const auto normal = _mm_and_si128 (_mm_cmpgt_epi32 (bits, _mm_set1_epi32 (0x007fffff)),
                                           _mm_cmplt_epi32 (bits, _mm_set1_epi32 (0x7f800000)));

        // Adding 1 - sqrt 0.5 (in the bit pattern) carries into the exponent exactly when the
        // mantissa is at least sqrt 2, so m lands in [sqrt 0.5, sqrt 2) and m - 1 is exact.
        constexpr std::int32_t sqrtHalfBits = 0x3f3504f3;
        const auto shifted = _mm_add_epi32 (bits, _mm_set1_epi32 (0x3f800000 - sqrtHalfBits));
        const auto exponent = _mm_sub_epi32 (_mm_srai_epi32 (shifted, 23), _mm_set1_epi32 (127));
        const auto mantissaBits = _mm_add_epi32 (_mm_and_si128 (shifted, _mm_set1_epi32 (0x007fffff)),
                                                 _mm_set1_epi32 (sqrtHalfBits));
        const auto f = _mm_sub_ps (_mm_castsi128_ps (mantissaBits), _mm_set1_ps (1.0f));

        const D fd = Doubles::fromFloats (f);
        const D s = Doubles::div (fd, Doubles::add (Doubles::set1 (2.0), fd));
        const D z = Doubles::mul (s, s);
        const D w = Doubles::mul (z, z);
        const D odd = poly (w, {6.666666666666735130e-01, 2.857142874366239149e-01, 1.818357216161805012e-01, 1.479819860511658591e-01});
        const D even = poly (w, {3.999999999940941908e-01, 2.222219843214978396e-01, 1.531383769920937332e-01});
        const D r = Doubles::add (Doubles::mul (z, odd), Doubles::mul (w, even));
        const D lnM = Doubles::add (Doubles::add (s, s), Doubles::mul (s, r));
        const D y = Doubles::add (Doubles::mul (Doubles::fromInts (exponent), Doubles::set1 (0.69314718055994530942)), lnM);

        const D margin = Doubles::mul (Doubles::abs (y), Doubles::set1 (0x1p-40));
        const auto low = Doubles::toFloats (Doubles::sub (y, margin));
        const auto high = Doubles::toFloats (Doubles::add (y, margin));
        const auto sure = _mm_and_ps (_mm_castsi128_ps (normal), _mm_cmpeq_ps (low, high));
        result = low;
        return _mm_movemask_ps (sure) == 0xf;
    }

    // c[0] + w (c[1] + w (c[2] + ...)), Horner's scheme.
    template <std::size_t numCoefficients>
    static D poly (D w, const double (&c)[numCoefficients]) noexcept
    {
        D sum = Doubles::set1 (c[numCoefficients - 1]);

        for (std::size_t k = numCoefficients - 1; k-- > 0;)
            sum = Doubles::add (Doubles::set1 (c[k]), Doubles::mul (w, sum));

        return sum;
    }
};
} // namespace
