#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"

#include <memory>

/** Lets a plain producer (such as a job's file source) act as a chain device.

    prepare prepares the own upstream (when set) and then the wrapped producer with the same
    StreamInfo; the wrapper keeps no copy and does not change its own state. produceBlock,
    release and hasMoreData forward to the wrapped producer.

    Thread: the worker running the chain. */
class ProducerChainDeviceWrapper : public AbstractProducerChainDevice
{
public:
    /** @param producer  the producer to stand for (not null)
        @param latency   samples by which the wrapped producer delays its signal
        @param owns      when true, the wrapper deletes the producer when destroyed */
    ProducerChainDeviceWrapper (BlockProducer* producer, int latency, bool owns);
    ~ProducerChainDeviceWrapper() override;

    /** A new wrapper owned by the caller. */
    static std::unique_ptr<ProducerChainDeviceWrapper> create (BlockProducer* producer, int latency, bool owns);

    void prepare (StreamInfo& info) override;
    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    void release() override;
    bool hasMoreData() override;
    int getOwnLatency() override { return ownLatency; }

    /** The base result, then the wrapped producer when the predicate accepts it. */
    juce::Array<BlockProducer*> collectDevices (DevicePropertyCompare& compare) override;

    BlockProducer* getWrapped() const noexcept { return wrapped; }

private:
    BlockProducer* wrapped;
    int ownLatency;
    bool ownsWrapped;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProducerChainDeviceWrapper)
};
