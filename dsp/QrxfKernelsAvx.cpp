#include "dsp/QrxfKernelsSimd.h"

#include <immintrin.h>

namespace
{
// Compiled with -mavx; installed only when the processor and the system support AVX.
struct AvxOps
{
    using V = __m256;
    static constexpr int width = 8;

    static V load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, V v) noexcept { _mm256_storeu_ps (p, v); }
    static V set1 (float x) noexcept { return _mm256_set1_ps (x); }
    static V zero() noexcept { return _mm256_setzero_ps(); }
    static V add (V a, V b) noexcept { return _mm256_add_ps (a, b); }
    static V sub (V a, V b) noexcept { return _mm256_sub_ps (a, b); }
    static V mul (V a, V b) noexcept { return _mm256_mul_ps (a, b); }
    static V madd (V acc, V a, V b) noexcept { return _mm256_add_ps (acc, _mm256_mul_ps (a, b)); }
    static V cmpge (V a, V b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GE_OQ); }
    static V cmplt (V a, V b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static V cmpgt (V a, V b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OQ); }
    // Bitwise select: GCC turns blendv on compare masks into scalar code.
    static V select (V mask, V a, V b) noexcept { return _mm256_or_ps (_mm256_and_ps (mask, a), _mm256_andnot_ps (mask, b)); }
    static V andBits (V a, V b) noexcept { return _mm256_and_ps (a, b); }
    static V absMask() noexcept { return _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)); }
};

// Four doubles in one AVX register, for the logarithm.
struct AvxDoubles
{
    using V = __m256d;

    static V fromFloats (__m128 f) noexcept { return _mm256_cvtps_pd (f); }
    static V fromInts (__m128i i) noexcept { return _mm256_cvtepi32_pd (i); }
    static V set1 (double x) noexcept { return _mm256_set1_pd (x); }
    static V add (V a, V b) noexcept { return _mm256_add_pd (a, b); }
    static V sub (V a, V b) noexcept { return _mm256_sub_pd (a, b); }
    static V mul (V a, V b) noexcept { return _mm256_mul_pd (a, b); }
    static V div (V a, V b) noexcept { return _mm256_div_pd (a, b); }
    static V abs (V a) noexcept { return _mm256_and_pd (a, _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL))); }
    static __m128 toFloats (V a) noexcept { return _mm256_cvtpd_ps (a); }
};
} // namespace

namespace qrxf::kernels
{
void fillAvx (QrxfDispatchTable& table) noexcept
{
    SimdKernels<AvxOps>::fill (table);
    table.qrxfFlooredLn = FlooredLnKernel<AvxDoubles>::run;
}
} // namespace qrxf::kernels
