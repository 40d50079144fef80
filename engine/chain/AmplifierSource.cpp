#include "engine/chain/AmplifierSource.h"

void AmplifierSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    if (upstream != nullptr)
        upstream->produceBlock (block);

    auto* buffer = block.buffer;

    if (bypass || gain == 1.0f || buffer == nullptr || buffer->hasBeenCleared())
        return;

    // The whole buffer, so that samples beyond numSamples stay consistent with the flag.
    for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
    {
        auto* data = buffer->getWritePointer (ch);

        if (gain == 0.0f)
            juce::FloatVectorOperations::clear (data, buffer->getNumSamples());
        else
            juce::FloatVectorOperations::multiply (data, gain, buffer->getNumSamples());
    }
}
