#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"

/** Drops the leading samples that the latency of the chain above it put in front of the
    signal. It adds nothing at the end: the devices above deliver their latency's worth of
    extra samples when they flush, so the output is as long as the stream.

    Its own latency and its total latency are both 0.

    Thread: the worker running the chain; produceBlock never allocates. */
class LatencyCompensatorSource : public AbstractProducerChainDevice
{
public:
    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override { return upstream != nullptr && upstream->hasMoreData(); }
    int getOwnLatency() override { return 0; }
    int getTotalLatency() override { return 0; }

protected:
    void onPrepare() override;

private:
    juce::int64 toDrop = 0;
};
