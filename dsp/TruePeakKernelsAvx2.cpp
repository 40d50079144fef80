// Compiled with -mavx2 -mfma; reached only through upsampling::avx2FmaUsable().
#include "dsp/TruePeakKernels.h"

#include <cmath>
#include <immintrin.h>

namespace qrxf::truepeak
{
namespace
{
    constexpr float maxIndexStart = -1e37f; // the starting value of qrxfMaxIndex

    inline __m256 absOf (__m256 v) noexcept
    {
        return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), v);
    }

    // Largest lane; the lanes never hold NaN (see the max steps below).
    inline float largestLane (__m256 v) noexcept
    {
        __m128 m = _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        m = _mm_max_ps (m, _mm_movehl_ps (m, m));
        m = _mm_max_ss (m, _mm_shuffle_ps (m, m, 1));
        return _mm_cvtss_f32 (m);
    }

    // Last index whose value equals target, or -1.
    int lastIndexOf (const float* data, int n, float target) noexcept
    {
        int i = n;
        for (; i % 8 != 0; --i)
            if (data[i - 1] == target)
                return i - 1;

        const __m256 t = _mm256_set1_ps (target);

        for (; i > 0; i -= 8)
        {
            const int mask = _mm256_movemask_ps (_mm256_cmp_ps (_mm256_loadu_ps (data + i - 8), t, _CMP_EQ_OQ));
            if (mask != 0)
                return i - 8 + (31 - __builtin_clz (static_cast<unsigned> (mask)));
        }

        return -1;
    }
    // Every lane of a group of four (lanes 0-3, 4-7) gets the group's largest value.
    inline __m256 maxInGroups (__m256 m) noexcept
    {
        m = _mm256_max_ps (m, _mm256_permute_ps (m, 0xb1));
        return _mm256_max_ps (m, _mm256_permute_ps (m, 0x4e));
    }

    // Four vectors of two groups each (every lane of a group equal) -> one lane per group, in order.
    inline __m256 packGroups (const __m256* g) noexcept
    {
        const __m256 ab = _mm256_blend_ps (g[0], g[1], 0xaa); // a0 b0 a0 b0 | a1 b1 a1 b1
        const __m256 cd = _mm256_blend_ps (g[2], g[3], 0xaa); // c0 d0 c0 d0 | c1 d1 c1 d1
        const __m256 abcd = _mm256_blend_ps (ab, cd, 0xcc);   // a0 b0 c0 d0 | a1 b1 c1 d1
        return _mm256_permutevar8x32_ps (abcd, _mm256_setr_epi32 (0, 4, 1, 5, 2, 6, 3, 7));
    }

    // For each 8-bit mask, the positions of its set bits in rising order, 4 bits per lane.
    struct CompressOrder
    {
        unsigned lanes[256];
    };

    constexpr CompressOrder makeCompressOrder()
    {
        CompressOrder order{};
        for (unsigned mask = 0; mask < 256; ++mask)
        {
            unsigned packed = 0, next = 0;
            for (unsigned bit = 0; bit < 8; ++bit)
                if ((mask >> bit) & 1u)
                    packed |= bit << (4 * next++);
            order.lanes[mask] = packed;
        }
        return order;
    }

    constexpr CompressOrder compressOrder = makeCompressOrder();
} // namespace

void absMaxIndexAvx2 (float* data, int n, float* max, int* index) noexcept
{
    // _mm256_max_ps (v, m) returns m when v is NaN, so NaN never enters the maximum.
    __m256 m = _mm256_set1_ps (maxIndexStart);
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = absOf (_mm256_loadu_ps (data + i));
        _mm256_storeu_ps (data + i, v);
        m = _mm256_max_ps (v, m);
    }

    float best = largestLane (m);

    for (; i < n; ++i)
    {
        data[i] = std::fabs (data[i]);
        best = data[i] > best ? data[i] : best;
    }

    *max = best;
    const int found = best > maxIndexStart ? lastIndexOf (data, n, best) : -1;
    *index = found < 0 ? 0 : found;
}

void foldAbsMaxIndexAvx2 (float* data, int numFrames, int factor, const float* before, const float* input,
                          int latency, float* max, int* index) noexcept
{
    // Eight frames (four vectors) per step need the first frame of a step on a vector boundary.
    if (factor != 4 || latency % 2 != 0)
    {
        foldSamplesGeneric (data, 0, numFrames, factor, before, input, latency);
        absMaxIndexAvx2 (data, numFrames * factor, max, index);
        return;
    }

    // The frames that read the previous block's samples, folded one by one.
    const int head = latency < numFrames ? latency : numFrames;
    foldSamplesGeneric (data, 0, head, 4, before, input, latency);

    const int n = numFrames * 4;
    __m256 m = _mm256_set1_ps (maxIndexStart);
    int i = 0;

    for (; i + 8 <= head * 4; i += 8)
    {
        const __m256 v = absOf (_mm256_loadu_ps (data + i));
        _mm256_storeu_ps (data + i, v);
        m = _mm256_max_ps (v, m);
    }

    // Lanes 0 and 4 of a vector are the first values of its two frames; the others take 0.
    const __m256 firstOfFrame = _mm256_castsi256_ps (_mm256_setr_epi32 (-1, 0, 0, 0, -1, 0, 0, 0));
    const __m256i spread[4] = {_mm256_setr_epi32 (0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32 (2, 2, 2, 2, 3, 3, 3, 3),
                               _mm256_setr_epi32 (4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32 (6, 6, 6, 6, 7, 7, 7, 7)};

    // Here i is 4 x latency (or the block is shorter): every frame from here reads input.
    for (; i + 32 <= n; i += 32)
    {
        const __m256 samples = absOf (_mm256_loadu_ps (input + i / 4 - latency));

        for (int v = 0; v < 4; ++v)
        {
            // max (sample, value) returns value when either is NaN, as the generic fold keeps it.
            const __m256 lifted = _mm256_and_ps (_mm256_permutevar8x32_ps (samples, spread[v]), firstOfFrame);
            const __m256 value = _mm256_max_ps (lifted, absOf (_mm256_loadu_ps (data + i + 8 * v)));
            _mm256_storeu_ps (data + i + 8 * v, value);
            m = _mm256_max_ps (value, m);
        }
    }

    foldSamplesGeneric (data, i / 4 > head ? i / 4 : head, numFrames, 4, before, input, latency);
    float best = largestLane (m);

    for (; i < n; ++i)
    {
        data[i] = std::fabs (data[i]);
        best = data[i] > best ? data[i] : best;
    }

    *max = best;
    const int found = best > maxIndexStart ? lastIndexOf (data, n, best) : -1;
    *index = found < 0 ? 0 : found;
}

int peakListAvx2 (const float* magnitudes, int numSamples, int factor, float threshold, float* values,
                  float* positions, int maxCount) noexcept
{
    if (factor != 4)
        return peakListGeneric (magnitudes, numSamples, factor, threshold, values, positions, maxCount);

    // Eight input samples (two groups of four per vector) at a time. Stretches with no value at
    // the threshold cost four compares; the others are reduced and packed without branches,
    // which noise would mispredict at every group.
    const __m256 t = _mm256_set1_ps (threshold);
    const __m256 none = _mm256_set1_ps (-1.0f); // below every magnitude and every lane index
    const __m256 laneInGroup = _mm256_setr_ps (0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i groupStart = _mm256_setr_epi32 (0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i laneNumber = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i nibbleShift = _mm256_setr_epi32 (0, 4, 8, 12, 16, 20, 24, 28);
    int used = 0;
    int k = 0;

    for (; k + 8 <= numSamples && used + 8 <= maxCount; k += 8)
    {
        const float* block = magnitudes + k * 4;
        __m256 x[4], reached[4];
        int anyReached = 0;

        for (int v = 0; v < 4; ++v)
        {
            x[v] = _mm256_loadu_ps (block + 8 * v);
            reached[v] = _mm256_cmp_ps (x[v], t, _CMP_GE_OQ);
            anyReached |= _mm256_movemask_ps (reached[v]);
        }

        if (anyReached == 0)
            continue;

        __m256 largest[4], lastLane[4];
        for (int v = 0; v < 4; ++v)
        {
            largest[v] = maxInGroups (_mm256_blendv_ps (none, x[v], reached[v]));
            lastLane[v] = maxInGroups (_mm256_blendv_ps (none, laneInGroup, reached[v]));
        }

        const __m256 groupValue = packGroups (largest);
        const int withEntry = _mm256_movemask_ps (_mm256_cmp_ps (groupValue, none, _CMP_GT_OQ));
        const __m256i index = _mm256_add_epi32 (_mm256_set1_epi32 (k * 4),
                                                _mm256_add_epi32 (groupStart, _mm256_cvtps_epi32 (packGroups (lastLane))));
        const __m256 groupPosition = _mm256_mul_ps (_mm256_cvtepi32_ps (index), _mm256_set1_ps (0.25f));

        // Move the groups with an entry to the front and write exactly those.
        const __m256i order = _mm256_and_si256 (
            _mm256_srlv_epi32 (_mm256_set1_epi32 (static_cast<int> (compressOrder.lanes[withEntry])), nibbleShift),
            _mm256_set1_epi32 (7));
        const int count = __builtin_popcount (static_cast<unsigned> (withEntry));
        const __m256i writeMask = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), laneNumber);
        _mm256_maskstore_ps (values + used, writeMask, _mm256_permutevar8x32_ps (groupValue, order));
        _mm256_maskstore_ps (positions + used, writeMask, _mm256_permutevar8x32_ps (groupPosition, order));
        used += count;
    }

    for (; k < numSamples && used < maxCount; ++k)
    {
        const float* group = magnitudes + k * 4;
        int last = -1;
        float largestValue = -1.0f;

        for (int i = 0; i < 4; ++i)
        {
            if (group[i] >= threshold)
            {
                last = i;
                largestValue = group[i] > largestValue ? group[i] : largestValue;
            }
        }

        if (last >= 0)
        {
            values[used] = largestValue;
            positions[used] = static_cast<float> (k * 4 + last) * 0.25f;
            ++used;
        }
    }

    return used;
}

void groupMaximaAvx2 (const float* magnitudes, int numSamples, int factor, float* envelope) noexcept
{
    if (factor != 4)
    {
        groupMaximaGeneric (magnitudes, numSamples, factor, envelope);
        return;
    }

    // max (v, 0) drops NaN (the second operand wins), so the reductions below never meet one.
    const __m256 zero = _mm256_setzero_ps();
    int k = 0;

    for (; k + 8 <= numSamples; k += 8)
    {
        __m256 groups[4];
        for (int v = 0; v < 4; ++v)
            groups[v] = maxInGroups (_mm256_max_ps (_mm256_loadu_ps (magnitudes + k * 4 + 8 * v), zero));
        _mm256_storeu_ps (envelope + k, packGroups (groups));
    }

    groupMaximaGeneric (magnitudes + k * 4, numSamples - k, 4, envelope + k);
}

float absPeakAvx2 (const float* data, int n) noexcept
{
    __m256 m = _mm256_setzero_ps();
    int i = 0;

    for (; i + 8 <= n; i += 8)
        m = _mm256_max_ps (absOf (_mm256_loadu_ps (data + i)), m);

    float peak = largestLane (m);

    for (; i < n; ++i)
    {
        const float magnitude = std::fabs (data[i]);
        peak = magnitude > peak ? magnitude : peak;
    }

    return peak;
}
} // namespace qrxf::truepeak
