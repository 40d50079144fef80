#include "dsp/CFastResample.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <cmath>
#include <cstring>

namespace
{
/** Catmull-Rom spline through y1 and y2 with tangents from their neighbours. */
inline float catmullRomKernel (float y0, float y1, float y2, float y3, float t) noexcept
{
    const float t2 = t * t, t3 = t2 * t;
    const float m0 = (y2 - y0) * 0.5f, m1 = (y3 - y1) * 0.5f;
    return y1 * (2.0f * t3 - 3.0f * t2 + 1.0f) + m0 * (t3 - 2.0f * t2 + t) + m1 * (t3 - t2) + y2 * (3.0f * t2 - 2.0f * t3);
}

/** The cubic a0 t^3 + a1 t^2 + a2 t + a3 that starts at y1 and ends at y2. */
inline float cubicPolynomial (float y0, float y1, float y2, float y3, float t) noexcept
{
    const float a0 = y3 - y2 - y0 + y1;
    const float a1 = y0 - y1 - a0;
    const float a2 = y2 - y0;
    return ((a0 * t + a1) * t + a2) * t + y1;
}
} // namespace

CFastResample::CFastResample (int numChannels, int maxBlockFramesToUse, int kernelType)
    : channels (numChannels)
    , maxBlockFrames (maxBlockFramesToUse)
    , catmullRom (kernelType == 1)
{
    qrxfInit (-1);
}

CFastResample::~CFastResample() { release(); }

int CFastResample::init (int newMaxBlockFrames)
{
    if (newMaxBlockFrames > 0)
        maxBlockFrames = newMaxBlockFrames;

    if (channels < 1 || maxBlockFrames < 1 || maxBlockFrames > (1 << 28))
        return qrxf::resultInvalidArgument;

    release();
    const auto size = static_cast<std::size_t> (maxBlockFrames + historyFrames);
    channelBuffers = static_cast<float**> (qrxfAlloc (sizeof (float*) * static_cast<std::size_t> (channels), alignof (float*)));
    std::memset (channelBuffers, 0, sizeof (float*) * static_cast<std::size_t> (channels));

    try
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* p = static_cast<float*> (qrxfAlloc (sizeof (float) * size, 16));
            std::memset (p, 0, sizeof (float) * size);
            channelBuffers[ch] = p + historyFrames;
        }
    }
    catch (...)
    {
        release();
        throw;
    }

    reset();
    return qrxf::resultOk;
}

void CFastResample::release() noexcept
{
    if (channelBuffers == nullptr)
        return;

    for (int ch = 0; ch < channels; ++ch)
        if (channelBuffers[ch] != nullptr)
            qrxfFree (channelBuffers[ch] - historyFrames);

    qrxfFree (channelBuffers);
    channelBuffers = nullptr;
}

void CFastResample::reset() noexcept
{
    position = 0;
    time = 0.0;
    leftoverFrames = 0;

    if (channelBuffers != nullptr)
        for (int ch = 0; ch < channels; ++ch)
            std::memset (channelBuffers[ch] - historyFrames, 0, sizeof (float) * historyFrames + sizeof (float));
}

bool CFastResample::isValidStep (double step) noexcept { return std::isfinite (step) && step > 0.0; }

int CFastResample::run (int totalFrames, float* const* out, int maxOutFrames, double step) noexcept
{
    // Position and fraction are worked out once per output and serve every channel.
    double t = time;
    int p = position;
    int n = 0;

    while (p < totalFrames && n < maxOutFrames)
    {
        const auto frac = static_cast<float> (t - p);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = channelBuffers[ch] + p;
            out[ch][n] = catmullRom ? catmullRomKernel (x[-3], x[-2], x[-1], x[0], frac) : cubicPolynomial (x[-3], x[-2], x[-1], x[0], frac);
        }

        ++n;
        t += step;
        p = static_cast<int> (t);
    }

    time = t;
    position = p;
    return n;
}

int CFastResample::process (const float* const* in, int numInFrames, float* const* out, double step) noexcept
{
    if (channelBuffers == nullptr || numInFrames < 0 || numInFrames > maxBlockFrames || !isValidStep (step))
        return 0;

    if (numInFrames == 0)
        return 0;

    for (int ch = 0; ch < channels; ++ch)
        std::memcpy (channelBuffers[ch], in[ch], sizeof (float) * static_cast<std::size_t> (numInFrames));

    const int produced = run (numInFrames, out, 0x7fffffff, step);

    time -= numInFrames;
    position = static_cast<int> (time);

    for (int ch = 0; ch < channels; ++ch)
        std::memmove (channelBuffers[ch] - 3, channelBuffers[ch] + numInFrames - 3, sizeof (float) * 3);

    return produced;
}

int CFastResample::processLimited (const float* const* in, int numInFrames, float* const* out, int maxOutFrames,
                                   double step) noexcept
{
    if (channelBuffers == nullptr || numInFrames < 0 || leftoverFrames + numInFrames > maxBlockFrames || !isValidStep (step) || maxOutFrames < 0)
        return 0;

    for (int ch = 0; ch < channels && numInFrames > 0; ++ch)
        std::memcpy (channelBuffers[ch] + leftoverFrames, in[ch], sizeof (float) * static_cast<std::size_t> (numInFrames));

    const int total = leftoverFrames + numInFrames;
    const int produced = run (total, out, maxOutFrames, step);

    // Keep the frames from the position on (and the three before them) for the next call.
    const int consumed = position < total ? position : total;
    leftoverFrames = total - consumed;
    time -= consumed;
    position = static_cast<int> (time);

    for (int ch = 0; ch < channels; ++ch)
        std::memmove (channelBuffers[ch] - 3, channelBuffers[ch] + consumed - 3,
                      sizeof (float) * static_cast<std::size_t> (leftoverFrames + 3));

    return produced;
}

int CFastResample::getNumInputFramesNeeded (int numOutFrames, double step) const noexcept
{
    return static_cast<int> (numOutFrames * step + 1.0 - leftoverFrames);
}
