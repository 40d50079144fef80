#include "engine/chain/ProducerChainDeviceWrapper.h"

ProducerChainDeviceWrapper::ProducerChainDeviceWrapper (BlockProducer* producer, int latency, bool owns)
    : wrapped (producer)
    , ownLatency (latency)
    , ownsWrapped (owns)
{
    jassert (producer != nullptr);
}

ProducerChainDeviceWrapper::~ProducerChainDeviceWrapper()
{
    if (ownsWrapped)
        delete wrapped;
}

std::unique_ptr<ProducerChainDeviceWrapper> ProducerChainDeviceWrapper::create (BlockProducer* producer, int latency, bool owns)
{
    return std::make_unique<ProducerChainDeviceWrapper> (producer, latency, owns);
}

void ProducerChainDeviceWrapper::prepare (StreamInfo& info)
{
    if (upstream != nullptr)
        upstream->prepare (info);

    wrapped->prepare (info);
}

void ProducerChainDeviceWrapper::produceBlock (juce::AudioSourceChannelInfo& block)
{
    wrapped->produceBlock (block);
}

void ProducerChainDeviceWrapper::release()
{
    if (upstream != nullptr)
        upstream->release();

    wrapped->release();
}

bool ProducerChainDeviceWrapper::hasMoreData()
{
    return wrapped->hasMoreData();
}

juce::Array<BlockProducer*> ProducerChainDeviceWrapper::collectDevices (DevicePropertyCompare& compare)
{
    auto devices = AbstractProducerChainDevice::collectDevices (compare);

    if (compare.matches (wrapped))
        devices.addIfNotAlreadyThere (wrapped);

    return devices;
}
