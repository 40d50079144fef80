#include "engine/chain/LatencyCompensatorSource.h"

void LatencyCompensatorSource::onPrepare()
{
    toDrop = upstream != nullptr ? upstream->getTotalLatency() : 0;
}

void LatencyCompensatorSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    if (upstream != nullptr)
        upstream->produceBlock (block);
    else
        block.numSamples = 0;

    const auto delivered = juce::jmax (0, block.numSamples);
    auto* buffer = block.buffer;

    if (delivered <= toDrop)
    {
        toDrop -= delivered;
        block.startSample = 0;
        block.numSamples = 0;
        return;
    }

    const auto from = block.startSample;
    const auto drop = (int)toDrop;
    const auto kept = delivered - drop;

    if (buffer != nullptr && (drop > 0 || from != 0))
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
        {
            auto* data = buffer->getWritePointer (ch);
            std::memmove (data, data + from + drop, sizeof (float) * (size_t)kept);
        }

    block.startSample = 0;
    block.numSamples = kept;
    toDrop = 0;
}
