#pragma once

#include "engine/chain/BlockProducer.h"

/** Base of every chain device: a producer that pulls its input from one upstream chain
    device, transforms it and hands it on.

    Preparing the last device prepares the whole chain from its head down (each device after
    everything upstream of it); releasing works the same way. Destroying a device destroys
    its own members only: the upstream is not owned, released or destroyed.

    Thread: one worker thread from prepare to release; nothing locks. */
class AbstractProducerChainDevice : public AbstractBlockProducer
{
public:
    /** Predicate that picks devices out of a chain (see collectDevices). Devices are
        handed over as BlockProducer pointers because a wrapper also offers the plain
        producer it wraps (e.g. a file source); test them with dynamic_cast. */
    class DevicePropertyCompare
    {
    public:
        virtual ~DevicePropertyCompare() = default;
        virtual bool matches (BlockProducer* device) = 0;
    };

    ~AbstractProducerChainDevice() override = default;

    /** Prepares the upstream first (same StreamInfo object), then this device. */
    void prepare (StreamInfo& info) override;

    /** Releases the upstream first, then this device. */
    void release() override;

    /** Sets the device this one pulls from (not owned; may be null). */
    virtual void setUpstream (AbstractProducerChainDevice* newUpstream);

    /** Samples by which this device delays its signal. */
    virtual int getOwnLatency() = 0;

    /** Latency of the whole chain up to and including this device, in samples. */
    virtual int getTotalLatency();

    /** The devices the predicate accepts, from this device towards the head, each once.
        Allocates the result; not for the block loop. */
    virtual juce::Array<BlockProducer*> collectDevices (DevicePropertyCompare& compare);

    AbstractProducerChainDevice* getUpstream() const noexcept { return upstream; }

    /** When set, the devices that honour it pass their input on untouched and report no
        latency of their own. Set before prepare. */
    void setBypass (bool shouldBypass) noexcept { bypass = shouldBypass; }
    bool isBypassed() const noexcept { return bypass; }

protected:
    AbstractProducerChainDevice* upstream = nullptr;
    bool bypass = false;
};
