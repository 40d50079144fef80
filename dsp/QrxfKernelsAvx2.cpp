#include "dsp/QrxfKernelsSimd.h"

#include <immintrin.h>

namespace
{
// Compiled with -mavx2 -mfma. Only the dot product uses the fused multiply-add: its
// sum is reordered at every SIMD level anyway, while the element-wise operations must
// round the product first to match the generic code bit for bit.
struct Avx2FmaOps
{
    using V = __m256;
    static constexpr int width = 8;

    static V load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, V v) noexcept { _mm256_storeu_ps (p, v); }
    static V zero() noexcept { return _mm256_setzero_ps(); }
    static V add (V a, V b) noexcept { return _mm256_add_ps (a, b); }
    static V madd (V acc, V a, V b) noexcept { return _mm256_fmadd_ps (a, b, acc); }
};
} // namespace

namespace qrxf::kernels
{
void fillAvx2Fma (QrxfDispatchTable& table) noexcept
{
    table.qrxfDot = SimdKernels<Avx2FmaOps>::dot;
}
} // namespace qrxf::kernels
