#include "dsp/CSimpleUpsample.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
constexpr int historyReserve = 48;

bool blockSizeFits (int maxBlockSize, int factor) noexcept
{
    return maxBlockSize >= 1 && maxBlockSize <= (INT_MAX - historyReserve) / factor;
}
} // namespace

CSimpleUpsample::CSimpleUpsample()
{
    qrxfInit (-1);
}

CSimpleUpsample::~CSimpleUpsample() = default;

void CSimpleUpsample::clear() noexcept
{
    history.release();
    numChannels = 0;
    maxBlockSize = 0;
    fill = 0;
}

int CSimpleUpsample::setup (int numChannelsToUse, int maxBlockSizeToUse, int factor)
{
    clear();

    if (qrxf::upsampling::tapsPerPhaseFor (factor) == 0 || numChannelsToUse < 1 || !blockSizeFits (maxBlockSizeToUse, factor))
        return -1;

    history.allocate (numChannelsToUse, maxBlockSizeToUse + historyReserve, true);
    filter.load (factor);
    numChannels = numChannelsToUse;
    maxBlockSize = maxBlockSizeToUse;
    return 0;
}

// Stream sample s sits at history position (taps - latencyInput - 1) + s until it has been
// consumed, so the first output frame's window ends latencyInput samples into the stream: that
// frame is centred on stream sample 0.
int CSimpleUpsample::process (const float* const* input, int numSamples, float* const* output) noexcept
{
    if (numChannels == 0 || numSamples < 1 || numSamples > maxBlockSize)
        return 0;

    const SimpleUpsamplePolyphase::ScopedFlushDenormals flushDenormals;

    const int taps = filter.getTapsPerPhase();
    const int keep = taps - 1;
    const int latency = filter.getLatencyInput();
    const int stillNeeded = static_cast<int> (std::max<std::int64_t> (0, latency - fill));
    const int start = taps - stillNeeded - 1;

    for (int c = 0; c < numChannels; ++c)
        history.copyIntoChannel (input[c], c, start, numSamples);

    fill += numSamples;

    if (fill < latency)
        return 0;

    const int frames = numSamples - stillNeeded;

    for (int c = 0; c < numChannels; ++c)
    {
        float* h = history.getChannel (c);

        if (output != nullptr && output[c] != nullptr)
            filter.run (h, frames, output[c]);

        std::memmove (h, h + frames, sizeof (float) * static_cast<std::size_t> (keep));
    }

    fill -= frames;
    return frames * filter.getFactor();
}

int CSimpleUpsample::flush (float* const* output) noexcept
{
    if (numChannels == 0 || fill <= 0)
        return 0;

    const SimpleUpsamplePolyphase::ScopedFlushDenormals flushDenormals;

    const int keep = filter.getTapsPerPhase() - 1;
    const int latency = filter.getLatencyInput();
    // Held back: latencyInput samples once primed, or the whole stream when it was shorter.
    const int frames = static_cast<int> (std::min<std::int64_t> (fill, latency));
    const int firstSilent = keep - latency + frames;

    for (int c = 0; c < numChannels; ++c)
    {
        history.clearChannelRange (c, firstSilent, keep + frames);

        if (output != nullptr && output[c] != nullptr)
            filter.run (history.getChannel (c), frames, output[c]);
    }

    reset();
    return frames * filter.getFactor();
}

int CSimpleUpsample::setFactor (int factor)
{
    if (numChannels > 0 && !blockSizeFits (maxBlockSize, factor))
        return -1;

    return filter.load (factor);
}

void CSimpleUpsample::reset() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        history.clearChannelRange (c, 0, history.getNumFrames());

    fill = 0;
}
