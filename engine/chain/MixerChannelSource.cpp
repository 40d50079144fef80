#include "engine/chain/MixerChannelSource.h"

void MixerChannelSource::addInput (AbstractProducerChainDevice* producer, juce::Array<int> targetChannels, int channelMask)
{
    auto* input = inputs.add (new Input());
    input->producer = producer;
    input->channelMask = channelMask;
    input->targetChannels = std::move (targetChannels);
    input->aligner.setUpstream (producer);
}

MixerChannelSource::Input* MixerChannelSource::findInput (AbstractProducerChainDevice* producer) const
{
    for (auto* input : inputs)
        if (input->producer == producer)
            return input;

    return nullptr;
}

bool MixerChannelSource::isInputMuted (AbstractProducerChainDevice* producer) const
{
    auto* input = findInput (producer);
    return input != nullptr && input->muted;
}

void MixerChannelSource::setInputMuted (AbstractProducerChainDevice* producer, bool shouldBeMuted)
{
    if (auto* input = findInput (producer))
        input->muted = shouldBeMuted;
}

void MixerChannelSource::removeAllInputs()
{
    inputs.clear();
}

int MixerChannelSource::getOwnLatency()
{
    jassert (!inputs.isEmpty()); // the latency of a mixer without inputs is meaningless
    return inputs.isEmpty() ? 0 : inputs.getFirst()->aligner.getTotalLatency();
}

bool MixerChannelSource::hasMoreData()
{
    for (auto* input : inputs)
        if (input->aligner.hasMoreData())
            return true;

    return false;
}

juce::Array<BlockProducer*> MixerChannelSource::collectDevices (DevicePropertyCompare& compare)
{
    auto devices = AbstractProducerChainDevice::collectDevices (compare);

    for (auto* input : inputs)
        if (input->producer != nullptr)
            for (auto* device : input->producer->collectDevices (compare))
                devices.addIfNotAlreadyThere (device);

    return devices;
}

void MixerChannelSource::onPrepare()
{
    // First pass: prepare every branch (a split source upstream learns every client's
    // channels only now) and find the largest latency.
    auto maxLatency = 0;

    for (auto* input : inputs)
    {
        input->streamInfo = streamInfo;
        input->streamInfo.wavMultiChannelMask = input->channelMask;
        input->aligner.setDelay (0);
        input->aligner.prepare (input->streamInfo);
        maxLatency = juce::jmax (maxLatency, input->producer != nullptr ? input->producer->getTotalLatency() : 0);
    }

    // Second pass: delay every branch to the largest latency, with all channels known.
    auto maxInputChannels = 1;

    for (auto* input : inputs)
    {
        const auto latency = input->producer != nullptr ? input->producer->getTotalLatency() : 0;
        input->aligner.setDelay (maxLatency - latency);
        input->aligner.prepare (input->streamInfo);
        maxInputChannels = juce::jmax (maxInputChannels, input->targetChannels.size(), input->streamInfo.getNumChannels());
    }

    const auto maxBlockSize = juce::jmax (0, streamInfo.maxBlockSize);
    mixBuffer.setSize (juce::jmax (streamInfo.getNumChannels(), maxInputChannels), maxBlockSize, false, true, false);
    mixBuffer.clear();
    viewPointers.assign ((size_t)mixBuffer.getNumChannels(), nullptr);
}

void MixerChannelSource::onRelease()
{
    for (auto* input : inputs)
        input->aligner.release();
}

void MixerChannelSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    const auto requested = juce::jlimit (0, mixBuffer.getNumSamples(), block.numSamples);
    auto delivered = 0;

    for (auto* input : inputs)
        mixInput (*input, block, requested, delivered);

    block.startSample = 0;
    block.numSamples = delivered;
}

void MixerChannelSource::mixInput (Input& input, juce::AudioSourceChannelInfo& block, int requested, int& delivered)
{
    // A branch is pulled with as many channels as it was prepared for, at least one, even
    // when it targets none: it must take its turn so that a split source above stays in step.
    const auto numViewChannels = juce::jmin (mixBuffer.getNumChannels(),
                                             juce::jmax (1, input.targetChannels.size(), input.streamInfo.getNumChannels()));

    for (int ch = 0; ch < numViewChannels; ++ch)
        viewPointers[(size_t)ch] = mixBuffer.getWritePointer (ch);

    juce::AudioBuffer<float> view (viewPointers.data(), numViewChannels, requested);
    view.clear();
    juce::AudioSourceChannelInfo inputBlock (&view, 0, requested);
    input.aligner.produceBlock (inputBlock);

    const auto numSamples = juce::jlimit (0, requested, inputBlock.numSamples);

    if (input.muted)
        return;

    delivered = juce::jmax (delivered, numSamples);
    auto* out = block.buffer;

    if (out == nullptr || numSamples == 0)
        return;

    const auto numMixed = juce::jmin (numViewChannels, input.targetChannels.size());

    for (int i = 0; i < numMixed; ++i)
    {
        const auto target = input.targetChannels.getUnchecked (i);

        if (!juce::isPositiveAndBelow (target, out->getNumChannels()))
            continue;

        const auto* source = view.getReadPointer (i, inputBlock.startSample);

        if (out->hasBeenCleared())
            out->copyFrom (target, 0, source, numSamples);
        else
            out->addFrom (target, 0, source, numSamples);
    }
}
