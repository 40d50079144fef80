// Compiled with -mavx2 -mfma; reached only through avx2FmaUsable().
#include "dsp/SimpleUpsampleKernels.h"

#include <cmath>
#include <immintrin.h>

namespace qrxf::upsampling
{
namespace
{
    // Writes acc[i][lane] (phase i of frame lane) to out[lane * F + i] for 8 frames.
    template <int F>
    inline void storeInterleaved (const __m256* acc, float* out) noexcept
    {
        if constexpr (F == 4)
        {
            // 4 x 8 transpose: each 128-bit half of t/u holds one frame's four phases.
            const __m256 t0 = _mm256_unpacklo_ps (acc[0], acc[1]);
            const __m256 t1 = _mm256_unpackhi_ps (acc[0], acc[1]);
            const __m256 t2 = _mm256_unpacklo_ps (acc[2], acc[3]);
            const __m256 t3 = _mm256_unpackhi_ps (acc[2], acc[3]);
            const __m256 f04 = _mm256_shuffle_ps (t0, t2, 0x44);
            const __m256 f15 = _mm256_shuffle_ps (t0, t2, 0xee);
            const __m256 f26 = _mm256_shuffle_ps (t1, t3, 0x44);
            const __m256 f37 = _mm256_shuffle_ps (t1, t3, 0xee);
            _mm256_storeu_ps (out, _mm256_permute2f128_ps (f04, f15, 0x20));
            _mm256_storeu_ps (out + 8, _mm256_permute2f128_ps (f26, f37, 0x20));
            _mm256_storeu_ps (out + 16, _mm256_permute2f128_ps (f04, f15, 0x31));
            _mm256_storeu_ps (out + 24, _mm256_permute2f128_ps (f26, f37, 0x31));
        }
        else
        {
            alignas (32) float lanes[F][8];
            for (int i = 0; i < F; ++i)
                _mm256_store_ps (lanes[i], acc[i]);
            for (int lane = 0; lane < 8; ++lane)
                for (int i = 0; i < F; ++i)
                    out[lane * F + i] = lanes[i][lane];
        }
    }

    // 16 frames at a time: two vectors of 8 frames share every coefficient load.
    template <int F, int T>
    inline void sixteenFrames (const float* bc, const float* h, float* out) noexcept
    {
        __m256 a[F], b[F];
        for (int i = 0; i < F; ++i)
            a[i] = b[i] = _mm256_setzero_ps();

        for (int j = 0; j < T; ++j)
        {
            const __m256 h0 = _mm256_loadu_ps (h + j);
            const __m256 h1 = _mm256_loadu_ps (h + j + 8);
            const float* cj = bc + j * F * 8;
#pragma GCC unroll 6
            for (int i = 0; i < F; ++i)
            {
                const __m256 ci = _mm256_load_ps (cj + i * 8);
                a[i] = _mm256_fmadd_ps (ci, h0, a[i]);
                b[i] = _mm256_fmadd_ps (ci, h1, b[i]);
            }
        }
        storeInterleaved<F> (a, out);
        storeInterleaved<F> (b, out + 8 * F);
    }

    template <int F, int T>
    inline void eightFrames (const float* bc, const float* h, float* out) noexcept
    {
        __m256 a[F];
        for (int i = 0; i < F; ++i)
            a[i] = _mm256_setzero_ps();

        for (int j = 0; j < T; ++j)
        {
            const __m256 h0 = _mm256_loadu_ps (h + j);
            const float* cj = bc + j * F * 8;
#pragma GCC unroll 6
            for (int i = 0; i < F; ++i)
                a[i] = _mm256_fmadd_ps (_mm256_load_ps (cj + i * 8), h0, a[i]);
        }
        storeInterleaved<F> (a, out);
    }

    // The same fused chain as one vector lane, so that a frame gives the same bits here.
    template <int F, int T>
    inline void oneFrame (const PolyphaseCoefficients& c, const float* h, float* out) noexcept
    {
        for (int i = 0; i < F; ++i)
        {
            float acc = 0.0f;
            for (int j = 0; j < T; ++j)
                acc = std::fma (c.rows[i][j], h[j], acc);
            out[i] = acc;
        }
    }

    template <int F, int T>
    void run (const PolyphaseCoefficients& c, const float* history, int numFrames, float* output) noexcept
    {
        int k = 0;
        for (; k + 16 <= numFrames; k += 16)
            sixteenFrames<F, T> (c.broadcast, history + k, output + k * F);
        for (; k + 8 <= numFrames; k += 8)
            eightFrames<F, T> (c.broadcast, history + k, output + k * F);
        for (; k < numFrames; ++k)
            oneFrame<F, T> (c, history + k, output + k * F);
    }
} // namespace

void polyphaseAvx2 (const PolyphaseCoefficients& c, const float* history, int numFrames,
                    float* output) noexcept
{
    if (c.factor == 4 && c.tapsPerPhase == 24)
        run<4, 24> (c, history, numFrames, output);
    else if (c.factor == 6 && c.tapsPerPhase == 16)
        run<6, 16> (c, history, numFrames, output);
}
} // namespace qrxf::upsampling
