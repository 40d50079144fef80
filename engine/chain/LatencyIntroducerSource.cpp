#include "engine/chain/LatencyIntroducerSource.h"

void LatencyIntroducerSource::onPrepare()
{
    const auto numChannels = streamInfo.getNumChannels();
    delayBuffer.setSize (numChannels, juce::jmax (0, streamInfo.maxBlockSize) + delay, false, true, false);
    delayBuffer.clear();
    viewPointers.assign ((size_t)numChannels, nullptr);
    pending = delay;
}

bool LatencyIntroducerSource::hasMoreData()
{
    return pending > 0 || (upstream != nullptr && upstream->hasMoreData());
}

void LatencyIntroducerSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    const auto requested = juce::jmax (0, juce::jmin (block.numSamples, delayBuffer.getNumSamples() - pending));
    const auto numChannels = delayBuffer.getNumChannels();

    for (int ch = 0; ch < numChannels; ++ch)
        viewPointers[(size_t)ch] = delayBuffer.getWritePointer (ch, pending);

    juce::AudioBuffer<float> view (viewPointers.data(), numChannels, requested);
    view.clear(); // devices upstream expect a cleared block
    juce::AudioSourceChannelInfo upstreamBlock (&view, 0, requested);

    if (upstream != nullptr && requested > 0)
        upstream->produceBlock (upstreamBlock);
    else
        upstreamBlock.numSamples = 0;

    pending += juce::jmax (0, upstreamBlock.numSamples);
    const auto handedOn = juce::jmin (block.numSamples, pending);
    auto* out = block.buffer;
    block.startSample = 0;
    block.numSamples = handedOn;

    if (out != nullptr && handedOn > 0)
        for (int ch = 0; ch < juce::jmin (numChannels, out->getNumChannels()); ++ch)
            out->copyFrom (ch, 0, delayBuffer, ch, 0, handedOn);

    const auto remaining = pending - handedOn;

    if (remaining > 0)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = delayBuffer.getWritePointer (ch);
            std::memmove (data, data + handedOn, sizeof (float) * (size_t)remaining);
        }

    pending = remaining;
}
