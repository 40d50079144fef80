#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"

/** Multiplies every channel of the blocks that pass by one linear gain.

    A block flagged clear or a gain of exactly 1 is left untouched; gain 0 zeroes the block.
    Honours bypass (blocks pass untouched). No latency.

    Thread: the worker running the chain; produceBlock never allocates. */
class AmplifierSource : public AbstractProducerChainDevice
{
public:
    /** Linear amplitude gain (1 = unchanged). May be changed between blocks. */
    void setGain (float newGain) noexcept { gain = newGain; }
    float getGain() const noexcept { return gain; }

    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override { return upstream != nullptr && upstream->hasMoreData(); }
    int getOwnLatency() override { return 0; }

private:
    float gain = 1.0f;
};
