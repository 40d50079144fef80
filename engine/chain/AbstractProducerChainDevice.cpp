#include "engine/chain/AbstractProducerChainDevice.h"

void AbstractProducerChainDevice::prepare (StreamInfo& info)
{
    if (upstream != nullptr)
        upstream->prepare (info);

    AbstractBlockProducer::prepare (info);
}

void AbstractProducerChainDevice::release()
{
    if (upstream != nullptr)
        upstream->release();

    AbstractBlockProducer::release();
}

void AbstractProducerChainDevice::setUpstream (AbstractProducerChainDevice* newUpstream)
{
    upstream = newUpstream;
}

int AbstractProducerChainDevice::getTotalLatency()
{
    return (upstream != nullptr ? upstream->getTotalLatency() : 0) + getOwnLatency();
}

juce::Array<BlockProducer*> AbstractProducerChainDevice::collectDevices (DevicePropertyCompare& compare)
{
    juce::Array<BlockProducer*> devices;

    if (compare.matches (this))
        devices.add (this);

    if (upstream != nullptr)
        for (auto* device : upstream->collectDevices (compare))
            devices.addIfNotAlreadyThere (device);

    return devices;
}
