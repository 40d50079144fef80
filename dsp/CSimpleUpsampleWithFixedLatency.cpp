#include "dsp/CSimpleUpsampleWithFixedLatency.h"

#include <climits>
#include <cstring>

namespace
{
// Room after the block: the last taps - 1 samples plus what flush() reads (48 covers both filters).
constexpr int historyReserve = 48;

bool blockSizeFits (int maxBlockSize, int factor) noexcept
{
    return maxBlockSize >= 1 && maxBlockSize <= (INT_MAX - historyReserve) / factor;
}
} // namespace

CSimpleUpsampleWithFixedLatency::CSimpleUpsampleWithFixedLatency()
{
    qrxfInit (-1);
}

CSimpleUpsampleWithFixedLatency::~CSimpleUpsampleWithFixedLatency() = default;

void CSimpleUpsampleWithFixedLatency::clear() noexcept
{
    history.release();
    numChannels = 0;
    maxBlockSize = 0;
    fill = 0;
}

int CSimpleUpsampleWithFixedLatency::setup (int numChannelsToUse, int maxBlockSizeToUse, int factor)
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

int CSimpleUpsampleWithFixedLatency::process (const float* const* input, int numSamples,
                                              float* const* output) noexcept
{
    if (numChannels == 0 || numSamples < 1 || numSamples > maxBlockSize)
        return 0;

    const SimpleUpsamplePolyphase::ScopedFlushDenormals flushDenormals;

    const int keep = filter.getTapsPerPhase() - 1;

    for (int c = 0; c < numChannels; ++c)
    {
        float* h = history.getChannel (c);
        history.copyIntoChannel (input[c], c, keep, numSamples);

        if (output != nullptr && output[c] != nullptr)
            filter.run (h, numSamples, output[c]);

        // The newest taps - 1 samples become the start of the next window.
        std::memmove (h, h + numSamples, sizeof (float) * static_cast<std::size_t> (keep));
    }

    // Every sample taken in is consumed in the same call: the fill count returns to 0.
    fill += numSamples;
    fill -= numSamples;
    return numSamples * filter.getFactor();
}

int CSimpleUpsampleWithFixedLatency::flush (float* const* output) noexcept
{
    if (numChannels == 0)
        return 0;

    const SimpleUpsamplePolyphase::ScopedFlushDenormals flushDenormals;

    const int keep = filter.getTapsPerPhase() - 1;
    const int frames = filter.getLatencyInput();

    for (int c = 0; c < numChannels; ++c)
    {
        float* h = history.getChannel (c);
        history.clearChannelRange (c, keep, keep + frames);

        if (output != nullptr && output[c] != nullptr)
            filter.run (h, frames, output[c]);

        std::memmove (h, h + frames, sizeof (float) * static_cast<std::size_t> (keep));
    }

    fill = fill > frames ? fill - frames : 0;
    return filter.getLatencyOutput();
}

int CSimpleUpsampleWithFixedLatency::setFactor (int factor)
{
    if (numChannels > 0 && !blockSizeFits (maxBlockSize, factor))
        return -1;

    return filter.load (factor);
}

void CSimpleUpsampleWithFixedLatency::reset() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        history.clearChannelRange (c, 0, history.getNumFrames());

    fill = 0;
}
