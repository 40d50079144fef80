#include "dsp/CResampleSinc.h"

#include "dsp/Qrxf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
constexpr int phaseBits = 15;
constexpr int phaseOne = 1 << phaseBits; // one input frame in phase units
constexpr int fractionBits = 7;          // linear interpolation between table entries
constexpr int fractionOne = 1 << fractionBits;

template <typename Sample>
Sample* allocateSamples (std::size_t count)
{
    auto* p = static_cast<Sample*> (qrxfAlloc (sizeof (Sample) * (count < 1 ? 1 : count), 32));
    std::memset (p, 0, sizeof (Sample) * (count < 1 ? 1 : count));
    return p;
}

std::int16_t saturate16 (std::int32_t v) noexcept
{
    return static_cast<std::int16_t> (std::clamp<std::int32_t> (v, -32768, 32767));
}

/** Filter coefficient at table position m (in 1/128 entries). */
inline float coefficient (const float* imp, const float* impD, std::int32_t m) noexcept
{
    return imp[m >> fractionBits] + impD[m >> fractionBits] * static_cast<float> (m & (fractionOne - 1)) * (1.0f / fractionOne);
}

inline std::int32_t coefficient (const std::int16_t* imp, const std::int16_t* impD, std::int32_t m) noexcept
{
    return ((impD[m >> fractionBits] * (m & (fractionOne - 1))) >> fractionBits) + imp[m >> fractionBits];
}
} // namespace

template <typename Sample>
CResampleSinc<Sample>::CResampleSinc (int zeroCrossingsToUse, int maxBlockFramesToUse, int channels, bool stereoPath) noexcept
    : CResampleBase (zeroCrossingsToUse, maxBlockFramesToUse, channels, stereoPath, std::is_integral_v<Sample>)
{
}

template <typename Sample>
CResampleSinc<Sample>::~CResampleSinc()
{
    release();
}

template <typename Sample>
void CResampleSinc<Sample>::init()
{
    release();

    try
    {
        buffer = allocateSamples<Sample> (static_cast<std::size_t> (bufferFrames) * static_cast<std::size_t> (maxChannels));
        table = allocateSamples<Sample> (static_cast<std::size_t> (tableLength));
        tableDelta = allocateSamples<Sample> (static_cast<std::size_t> (tableLength));
        fifoCapacityFrames = std::max (1, 512 / maxChannels);
        fifo = allocateSamples<Sample> (static_cast<std::size_t> (fifoCapacityFrames) * static_cast<std::size_t> (maxChannels));
    }
    catch (...)
    {
        release();
        throw;
    }

    makeFilter (tableLength);
    CResampleSinc<Sample>::reset();
}

template <typename Sample>
void CResampleSinc<Sample>::release() noexcept
{
    for (Sample** p : {&buffer, &table, &tableDelta, &fifo})
    {
        qrxfFree (*p);
        *p = nullptr;
    }

    fifoCapacityFrames = 0;
}

template <typename Sample>
void CResampleSinc<Sample>::makeFilter (int n) noexcept
{
    // One wing of the low-pass: h (x) = w (x) sin (pi x c) / (pi x), x in zero crossings.
    float previous = cutoff;

    if constexpr (std::is_integral_v<Sample>)
        table[0] = static_cast<Sample> (static_cast<int> (cutoff * 32767.0f));
    else
        table[0] = cutoff;

    for (int j = 1; j < n; ++j)
    {
        const float x = static_cast<float> (j) / static_cast<float> (entriesPerCrossing);
        const float h = kaiserWindow (j, n, kaiserBeta) * sinc (x, cutoff);

        if constexpr (std::is_integral_v<Sample>)
        {
            table[j] = static_cast<Sample> (lrintf (kaiserWindow (j, n, kaiserBeta) * (sinc (x, cutoff) * 32767.0f)));
            tableDelta[j - 1] = static_cast<Sample> (table[j] - table[j - 1]);
        }
        else
        {
            table[j] = h;
            tableDelta[j - 1] = h - previous;
        }

        previous = h;
    }

    tableDelta[n - 1] = 0;
}

template <typename Sample>
int CResampleSinc<Sample>::reset() noexcept
{
    CResampleBase::reset();

    if (buffer != nullptr)
        std::memset (buffer, 0, sizeof (Sample) * static_cast<std::size_t> (bufferFrames) * static_cast<std::size_t> (maxChannels));

    return 0;
}

template <typename Sample>
void CResampleSinc<Sample>::setHistory (const void* samples, int channels, int frames) noexcept
{
    if (buffer == nullptr || samples == nullptr || channels < 1 || channels > maxChannels || frames < 0)
        return;

    frames = std::min (frames, bufferFrames - maxBlockFrames - historyFrames);
    const auto* source = static_cast<const Sample*> (samples);

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            buffer[i * maxChannels + ch] = source[i * channels + ch];

    endFrame = std::max (frames, readFrame);
}

template <typename Sample>
void CResampleSinc<Sample>::growHistory (int newHistory) noexcept
{
    // A lower output rate widens the filter: keep more history, shifting the buffered
    // frames up and putting silence in front.
    const int grow = newHistory - historyFrames;
    const auto stride = static_cast<std::size_t> (maxChannels);
    std::memmove (buffer + static_cast<std::size_t> (grow) * stride, buffer, sizeof (Sample) * stride * static_cast<std::size_t> (endFrame));
    std::memset (buffer, 0, sizeof (Sample) * stride * static_cast<std::size_t> (grow));
    endFrame += grow;
    readFrame += grow;
    time += grow;
    historyFrames = newHistory;
}

template <typename Sample>
void CResampleSinc<Sample>::compact() noexcept
{
    // Keep history frames before the next position; drop everything older.
    const int shift = readFrame - historyFrames;

    if (shift <= 0)
        return;

    const auto stride = static_cast<std::size_t> (maxChannels);
    const int kept = std::max (0, endFrame - shift);
    std::memmove (buffer, buffer + static_cast<std::size_t> (shift) * stride, sizeof (Sample) * stride * static_cast<std::size_t> (kept));
    endFrame = kept;
    readFrame -= shift;
    time -= shift;
}

template <typename Sample>
void CResampleSinc<Sample>::computeOutputs (Sample* out, int channels, int count, double f) noexcept
{
    const int step = static_cast<int> (std::min (static_cast<double> (entriesPerCrossing), f * entriesPerCrossing) * fractionOne + 0.5);
    const std::int32_t leftEnd = tableLength * fractionOne;
    const std::int32_t rightEnd = leftEnd - fractionOne;
    const double advance = timeStep (f);
    const int stride = maxChannels;
    const Sample* imp = table;
    const Sample* impD = tableDelta;
    tableStep = step;

    using Acc = std::conditional_t<std::is_integral_v<Sample>, std::int32_t, float>;
    const float g = gain * (f < 1.0 ? static_cast<float> (f) : 1.0f);
    const auto gainQ15 = static_cast<std::int32_t> (g * 32768.0f);

    auto finish = [&] (Acc left, Acc right) -> Sample
    {
        if constexpr (std::is_integral_v<Sample>)
            return saturate16 (static_cast<std::int32_t> ((static_cast<std::int64_t> ((left + right) >> fractionBits) * gainQ15) >> 15));
        else
            return (left + right) * g;
    };

    auto term = [] (auto c, Sample x) -> Acc
    {
        if constexpr (std::is_integral_v<Sample>)
            return (c * x) >> 8;
        else
            return c * x;
    };

    const bool pairPath = stereo && channels == 2;

    for (int k = 0; k < count; ++k)
    {
        const auto position = static_cast<std::int64_t> (time * phaseOne);
        const auto frame = static_cast<int> (position >> phaseBits);
        const auto phase = static_cast<std::int32_t> (position & (phaseOne - 1));
        const std::int32_t leftStart = static_cast<std::int32_t> ((static_cast<std::int64_t> (step) * phase) >> phaseBits);
        std::int32_t rightStart = static_cast<std::int32_t> ((static_cast<std::int64_t> (step) * ((-phase) & (phaseOne - 1))) >> phaseBits);

        if (phase == 0)
            rightStart += step;

        Sample* y = out + static_cast<std::ptrdiff_t> (k) * channels;

        if (pairPath)
        {
            // Both channels per coefficient: one table read serves the pair.
            Acc l0 = 0, l1 = 0, r0 = 0, r1 = 0;
            const Sample* x = buffer + static_cast<std::ptrdiff_t> (frame) * stride;

            for (std::int32_t m = leftStart; m < leftEnd; m += step, x -= stride)
            {
                const auto c = coefficient (imp, impD, m);
                l0 += term (c, x[0]);
                l1 += term (c, x[1]);
            }

            x = buffer + static_cast<std::ptrdiff_t> (frame + 1) * stride;

            for (std::int32_t m = rightStart; m < rightEnd; m += step, x += stride)
            {
                const auto c = coefficient (imp, impD, m);
                r0 += term (c, x[0]);
                r1 += term (c, x[1]);
            }

            if constexpr (std::is_integral_v<Sample>)
            {
                y[0] = finish (l0, r0);
                y[1] = finish (l1, r1);
            }
            else
            {
                y[0] = l0 * g + r0 * g;
                y[1] = l1 * g + r1 * g;
            }
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                Acc left = 0, right = 0;
                const Sample* x = buffer + static_cast<std::ptrdiff_t> (frame) * stride + ch;

                for (std::int32_t m = leftStart; m < leftEnd; m += step, x -= stride)
                    left += term (coefficient (imp, impD, m), *x);

                x = buffer + static_cast<std::ptrdiff_t> (frame + 1) * stride + ch;

                for (std::int32_t m = rightStart; m < rightEnd; m += step, x += stride)
                    right += term (coefficient (imp, impD, m), *x);

                y[ch] = finish (left, right);
            }
        }

        time += advance;
    }
}

template <typename Sample>
int CResampleSinc<Sample>::process (const void* input, void* output, double inRate, double outRate, int channels,
                                    int numInFrames) noexcept
{
    if (buffer == nullptr || !acceptsCall (inRate, outRate, channels, numInFrames) || (numInFrames > 0 && input == nullptr))
        return 0;

    const double f = outRate / inRate;

    if (const int needed = historyFor (f); needed > historyFrames)
        growHistory (needed);

    const auto* in = static_cast<const Sample*> (input);
    Sample* end = buffer + static_cast<std::ptrdiff_t> (endFrame) * maxChannels;

    for (int i = 0; i < numInFrames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            end[i * maxChannels + ch] = in[i * channels + ch];

    endFrame += numInFrames;

    // Positions with their full look-ahead buffered (the first call holds history back).
    const int positions = std::max (0, endFrame - historyFrames - readFrame);
    const int count = countOutputs (positions, f);

    if (count > 0 && output == nullptr)
        return 0;

    computeOutputs (static_cast<Sample*> (output), channels, count, f);

    // Whole frames that the output times ran ahead of (or behind) the positions are
    // skipped, so that the time stays within a frame of the next block's start.
    readFrame += positions;
    creep = static_cast<int> (time - readFrame);
    readFrame += creep;
    compact();

    firstCall = false;
    lastOutputCount = count;
    return count;
}

template <typename Sample>
void CResampleSinc<Sample>::reserveQueue (int frames)
{
    if (frames <= fifoCapacityFrames)
        return;

    const auto samples = static_cast<std::size_t> (frames) * static_cast<std::size_t> (maxChannels);
    fifo = static_cast<Sample*> (qrxfRealloc (fifo, sizeof (Sample) * samples, 32));
    fifoCapacityFrames = frames;
}

template <typename Sample>
void* CResampleSinc<Sample>::queueEnd (int channels) noexcept
{
    return fifo + static_cast<std::ptrdiff_t> (fifoFrames) * channels;
}

template <typename Sample>
void CResampleSinc<Sample>::takeFromQueue (void* output, int channels, int count) noexcept
{
    const auto n = static_cast<std::size_t> (count) * static_cast<std::size_t> (channels);

    if (count > 0 && output != nullptr)
        std::memcpy (output, fifo, sizeof (Sample) * n);

    const auto rest = static_cast<std::size_t> (fifoFrames - count) * static_cast<std::size_t> (channels);
    std::memmove (fifo, fifo + n, sizeof (Sample) * rest);
    fifoFrames -= count;
}

template class CResampleSinc<float>;
template class CResampleSinc<std::int16_t>;
