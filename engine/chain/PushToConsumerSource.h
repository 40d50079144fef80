#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"
#include "engine/chain/BlockConsumer.h"

/** Hands every block that passes to the attached consumers (meters, sinks), in the order
    they were added. Prepares and releases them with the chain. bypass has no effect.

    Thread: the worker running the chain; produceBlock never allocates. */
class PushToConsumerSource : public AbstractProducerChainDevice
{
public:
    /** Attaches a consumer (not owned); ignored when already attached or null. */
    void addConsumer (BlockConsumer* consumer);

    /** Detaches every consumer. */
    void removeAllConsumers() { consumers.clear(); }

    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override { return upstream != nullptr && upstream->hasMoreData(); }
    int getOwnLatency() override { return 0; }

protected:
    void onPrepare() override;
    void onRelease() override;

private:
    juce::Array<BlockConsumer*> consumers;
};
