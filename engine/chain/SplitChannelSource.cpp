#include "engine/chain/SplitChannelSource.h"

SplitChannelSource::SplitChannelSourceClient::SplitChannelSourceClient (AbstractProducerChainDevice* downstreamDevice,
                                                                        juce::Array<int> channelList)
    : downstream (downstreamDevice)
    , channels (std::move (channelList))
{
}

void SplitChannelSource::SplitChannelSourceClient::produceBlock (juce::AudioSourceChannelInfo& block)
{
    auto* split = dynamic_cast<SplitChannelSource*> (upstream);
    jassert (split != nullptr); // a client's upstream must be its split source

    if (split != nullptr)
        split->serveClient (*this, block);
    else
        block.numSamples = 0;
}

SplitChannelSource::~SplitChannelSource() = default;

void SplitChannelSource::prepare (StreamInfo& info)
{
    preparedInfo = info;
    preparedInfo.wavMultiChannelMask = 0;

    for (auto* client : clients)
        preparedInfo.wavMultiChannelMask |= client->getStreamInfo().wavMultiChannelMask;

    if (upstream != nullptr)
        upstream->prepare (preparedInfo);

    AbstractBlockProducer::prepare (preparedInfo);
}

void SplitChannelSource::onPrepare()
{
    const auto maxBlockSize = juce::jmax (0, streamInfo.maxBlockSize);
    sharedBuffer.setSize (streamInfo.getNumChannels(), maxBlockSize, false, true, false);
    sharedBuffer.clear();
    sharedBlock = juce::AudioSourceChannelInfo (&sharedBuffer, 0, maxBlockSize);
    servedThisCycle.clear();
    servedThisCycle.reserve ((size_t)clients.size());
}

void SplitChannelSource::produceBlock (juce::AudioSourceChannelInfo&)
{
}

void SplitChannelSource::addClient (AbstractProducerChainDevice* downstream, juce::Array<int> channels)
{
    for (int i = clients.size(); --i >= 0;)
        if (clients.getUnchecked (i)->getDownstream() == downstream)
            clients.remove (i);

    clients.minimiseStorageOverheads();

    auto* client = clients.add (new SplitChannelSourceClient (downstream, std::move (channels)));

    if (downstream != nullptr)
        downstream->setUpstream (client);

    client->setUpstream (this);
}

juce::Array<int> SplitChannelSource::getClientChannels (AbstractProducerChainDevice* downstream) const
{
    for (auto* client : clients)
        if (client->getDownstream() == downstream)
            return client->getChannels();

    return {};
}

void SplitChannelSource::removeAllClients()
{
    clients.clear();
    servedThisCycle.clear();
}

void SplitChannelSource::serveClient (SplitChannelSourceClient& client, juce::AudioSourceChannelInfo& block)
{
    if (servedThisCycle.empty())
    {
        sharedBlock.startSample = 0;
        sharedBlock.numSamples = juce::jmin (block.numSamples, sharedBuffer.getNumSamples());

        if (upstream != nullptr)
            upstream->produceBlock (sharedBlock);
        else
            sharedBlock.numSamples = 0;
    }

    block.startSample = sharedBlock.startSample;
    block.numSamples = sharedBlock.numSamples;

    if (block.buffer != nullptr) // every client of a cycle is expected to ask for the same size
        block.numSamples = juce::jmin (block.numSamples, block.buffer->getNumSamples() - block.startSample);

    const auto& sources = client.getChannels();
    auto* out = block.buffer;

    if (out != nullptr && block.numSamples > 0)
    {
        for (int ch = 0; ch < out->getNumChannels(); ++ch)
        {
            const auto source = ch < sources.size() ? sources.getUnchecked (ch) : -1;

            if (juce::isPositiveAndBelow (source, sharedBuffer.getNumChannels()))
                out->copyFrom (ch, block.startSample, sharedBuffer, source, sharedBlock.startSample, block.numSamples);
            else if (!out->hasBeenCleared())
                out->clear (ch, block.startSample, block.numSamples); // carries nothing
        }
    }

    servedThisCycle.push_back (&client);

    if ((int)servedThisCycle.size() >= clients.size())
    {
        servedThisCycle.clear();
        sharedBlock.startSample = 0;
        sharedBlock.numSamples = sharedBuffer.getNumSamples();

        if (!sharedBuffer.hasBeenCleared())
            sharedBuffer.clear();
    }
}
