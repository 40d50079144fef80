#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"

#include <vector>

/** One upstream, several downstream branches that each take some of its channels.

    Every client pulls exactly once per cycle: the first client of a cycle pulls the upstream
    once into a shared block, and each client copies its channels out of it. A client
    channel without a source channel (an empty or short channel list, such as the LFE branch
    of a stereo stream) carries silence.

    The split source prepares its upstream with the union of the channel masks its clients
    were prepared with; a mixer's second preparation pass therefore sets it up for all
    channels.

    Thread: the worker running the chain; serving a client never allocates. */
class SplitChannelSource : public AbstractProducerChainDevice
{
public:
    /** The branch device between a split source and one downstream device. */
    class SplitChannelSourceClient : public AbstractProducerChainDevice
    {
    public:
        /** @param downstream  the device this client feeds (not owned)
            @param channels    for each output channel, the split source channel it copies */
        SplitChannelSourceClient (AbstractProducerChainDevice* downstream, juce::Array<int> channels);

        void produceBlock (juce::AudioSourceChannelInfo& block) override;
        bool hasMoreData() override { return upstream != nullptr && upstream->hasMoreData(); }
        int getOwnLatency() override { return 0; }

        AbstractProducerChainDevice* getDownstream() const noexcept { return downstream; }
        const juce::Array<int>& getChannels() const noexcept { return channels; }

    private:
        AbstractProducerChainDevice* downstream;
        juce::Array<int> channels;
    };

    ~SplitChannelSource() override;

    /** Prepares the upstream with the given description whose mask is replaced by the
        union of the clients' masks, then sets up the shared buffer. */
    void prepare (StreamInfo& info) override;

    /** Does nothing: clients pull through serveClient. */
    void produceBlock (juce::AudioSourceChannelInfo& block) override;

    bool hasMoreData() override { return upstream != nullptr && upstream->hasMoreData(); }
    int getOwnLatency() override { return 0; }

    /** Adds a branch feeding downstream with the given channels; replaces (and deletes) a
        client for the same downstream device. Calls downstream->setUpstream (client). */
    void addClient (AbstractProducerChainDevice* downstream, juce::Array<int> channels);

    /** A copy of the channel list of the client feeding downstream; empty when none. */
    juce::Array<int> getClientChannels (AbstractProducerChainDevice* downstream) const;

    /** Deletes every client. The downstream devices keep dangling upstream pointers until
        they are wired again. */
    void removeAllClients();

    /** Fills the client's block from the shared block, pulling the upstream when the client
        is the first of a cycle. */
    void serveClient (SplitChannelSourceClient& client, juce::AudioSourceChannelInfo& block);

protected:
    void onPrepare() override;

private:
    juce::OwnedArray<SplitChannelSourceClient> clients;
    std::vector<SplitChannelSourceClient*> servedThisCycle;
    juce::AudioBuffer<float> sharedBuffer;
    juce::AudioSourceChannelInfo sharedBlock;
    StreamInfo preparedInfo;
};
