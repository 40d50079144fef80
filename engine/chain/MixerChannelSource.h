#pragma once

#include "engine/chain/LatencyIntroducerSource.h"

#include <vector>

/** Joins several branches into one block. Each input is pulled through its own
    LatencyIntroducerSource, whose delay lines the input up with the input of largest
    latency, and its channels are added onto the output channels it targets.

    An input with an empty target list (the LFE branch of a stream without LFE) is still
    pulled, so that the branches stay in step, but mixes nothing. The mixer never zeroes the
    output block: it expects a cleared block (all zeros, flagged clear), copies the first
    contribution to each channel and adds the later ones.

    The mixer has inputs instead of an upstream: setUpstream does nothing.

    Thread: the worker running the chain; produceBlock never allocates (for up to 32
    channels per input). */
class MixerChannelSource : public AbstractProducerChainDevice
{
public:
    /** One branch joined by the mixer. */
    struct Input
    {
        AbstractProducerChainDevice* producer = nullptr; ///< branch's last device; not owned
        StreamInfo streamInfo;                           ///< the mixer's description with this input's mask
        LatencyIntroducerSource aligner;                 ///< pulls producer, delayed to line up the inputs
        int channelMask = 0;                             ///< WAVE mask of the channels this input carries
        bool muted = false;                              ///< a muted input is pulled but not mixed
        juce::Array<int> targetChannels;                 ///< output channel for each of the input's channels
    };

    /** Appends an input. @param targetChannels output channel index of each input channel
        @param channelMask WAVE mask of the channels the input carries */
    void addInput (AbstractProducerChainDevice* producer, juce::Array<int> targetChannels, int channelMask);

    /** The input pulling producer, or null. */
    Input* findInput (AbstractProducerChainDevice* producer) const;

    bool isInputMuted (AbstractProducerChainDevice* producer) const;
    void setInputMuted (AbstractProducerChainDevice* producer, bool shouldBeMuted);
    void removeAllInputs();

    void setUpstream (AbstractProducerChainDevice*) override {}
    void produceBlock (juce::AudioSourceChannelInfo& block) override;

    /** True while any input has more data. */
    bool hasMoreData() override;

    /** Total latency of the first input's aligned path (0 without inputs). */
    int getOwnLatency() override;

    /** The mixer when accepted, then the devices of each input's chain not yet listed. */
    juce::Array<BlockProducer*> collectDevices (DevicePropertyCompare& compare) override;

protected:
    void onPrepare() override;
    void onRelease() override;

private:
    void mixInput (Input& input, juce::AudioSourceChannelInfo& block, int requested, int& delivered);

    juce::OwnedArray<Input> inputs;
    juce::AudioBuffer<float> mixBuffer;
    std::vector<float*> viewPointers;
};
