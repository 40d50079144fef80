#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"

#include <vector>

/** Delays its input by a whole number of samples: the first `delay` samples handed on are
    silence, and after the upstream has run dry it hands on the held-back samples, so its
    output is `delay` samples longer than its input. With delay 0 blocks pass unchanged.

    Thread: the worker running the chain; produceBlock never allocates (for up to 32
    channels, JUCE's buffer views keep their pointers inline). */
class LatencyIntroducerSource : public AbstractProducerChainDevice
{
public:
    /** Samples of delay (negative counts as 0); takes effect at the next prepare. */
    void setDelay (int newDelay) noexcept { delay = juce::jmax (0, newDelay); }
    int getDelay() const noexcept { return delay; }

    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override;
    int getOwnLatency() override { return delay; }

protected:
    void onPrepare() override;

private:
    int delay = 0;
    int pending = 0;
    juce::AudioBuffer<float> delayBuffer;
    std::vector<float*> viewPointers;
};
