#include "engine/chain/PushToConsumerSource.h"

void PushToConsumerSource::addConsumer (BlockConsumer* consumer)
{
    if (consumer != nullptr)
        consumers.addIfNotAlreadyThere (consumer);
}

void PushToConsumerSource::onPrepare()
{
    for (auto* consumer : consumers)
        consumer->prepare (streamInfo);
}

void PushToConsumerSource::onRelease()
{
    for (auto* consumer : consumers)
        consumer->release();
}

void PushToConsumerSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    if (upstream != nullptr)
        upstream->produceBlock (block);
    else
        block.numSamples = 0;

    for (auto* consumer : consumers)
        consumer->consumeBlock (block);
}
