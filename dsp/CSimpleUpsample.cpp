#include "dsp/CSimpleUpsample.h"

#include <algorithm>
#include <cstring>

// Stream sample s sits at history position (taps - latencyInput - 1) + s until it has been
// consumed, so the first output frame's window ends latencyInput samples into the stream: that
// frame is centred on stream sample 0.
int CSimpleUpsample::process (const float* const* input, int numSamples, float* const* output) noexcept
{
    if (!acceptsBlock (numSamples))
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
