#include "dsp/CSimpleUpsampleWithFixedLatency.h"

#include <cstring>

int CSimpleUpsampleWithFixedLatency::process (const float* const* input, int numSamples,
                                              float* const* output) noexcept
{
    if (!acceptsBlock (numSamples))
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

    // Every sample taken in is consumed in the same call: the fill count stays as it was.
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
