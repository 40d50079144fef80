#include "dsp/QrxfKernelsSimd.h"

#include <emmintrin.h>

namespace
{
// SSE2 is part of every x86-64 processor; levels 3 to 5 run these kernels.
struct Sse2Ops
{
    using V = __m128;
    static constexpr int width = 4;

    static V load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, V v) noexcept { _mm_storeu_ps (p, v); }
    static V set1 (float x) noexcept { return _mm_set1_ps (x); }
    static V zero() noexcept { return _mm_setzero_ps(); }
    static V add (V a, V b) noexcept { return _mm_add_ps (a, b); }
    static V sub (V a, V b) noexcept { return _mm_sub_ps (a, b); }
    static V mul (V a, V b) noexcept { return _mm_mul_ps (a, b); }
    static V madd (V acc, V a, V b) noexcept { return _mm_add_ps (acc, _mm_mul_ps (a, b)); }
    static V cmpge (V a, V b) noexcept { return _mm_cmpge_ps (a, b); }
    static V cmplt (V a, V b) noexcept { return _mm_cmplt_ps (a, b); }
    static V cmpgt (V a, V b) noexcept { return _mm_cmpgt_ps (a, b); }
    static V select (V mask, V a, V b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }
    static V andBits (V a, V b) noexcept { return _mm_and_ps (a, b); }
    static V absMask() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)); }
};

// Four doubles as two SSE2 registers, for the logarithm.
struct Sse2Doubles
{
    struct V
    {
        __m128d low, high;
    };

    static V fromFloats (__m128 f) noexcept { return {_mm_cvtps_pd (f), _mm_cvtps_pd (_mm_movehl_ps (f, f))}; }
    static V fromInts (__m128i i) noexcept { return {_mm_cvtepi32_pd (i), _mm_cvtepi32_pd (_mm_shuffle_epi32 (i, 0xee))}; }
    static V set1 (double x) noexcept { return {_mm_set1_pd (x), _mm_set1_pd (x)}; }
    static V add (V a, V b) noexcept { return {_mm_add_pd (a.low, b.low), _mm_add_pd (a.high, b.high)}; }
    static V sub (V a, V b) noexcept { return {_mm_sub_pd (a.low, b.low), _mm_sub_pd (a.high, b.high)}; }
    static V mul (V a, V b) noexcept { return {_mm_mul_pd (a.low, b.low), _mm_mul_pd (a.high, b.high)}; }
    static V div (V a, V b) noexcept { return {_mm_div_pd (a.low, b.low), _mm_div_pd (a.high, b.high)}; }

    static V abs (V a) noexcept
    {
        const auto mask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        return {_mm_and_pd (a.low, mask), _mm_and_pd (a.high, mask)};
    }

    static __m128 toFloats (V a) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (a.low), _mm_cvtpd_ps (a.high)); }
};
} // namespace

namespace qrxf::kernels
{
void fillSse2 (QrxfDispatchTable& table) noexcept
{
    SimdKernels<Sse2Ops>::fill (table);
    table.qrxfFlooredLn = FlooredLnKernel<Sse2Doubles>::run;
}
} // namespace qrxf::kernels
