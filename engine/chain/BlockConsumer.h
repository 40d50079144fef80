#pragma once

#include "engine/chain/StreamInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Something that takes blocks of audio pushed into it (file sinks, meters).

    Thread: one worker thread from prepare to release; nothing locks. */
class BlockConsumer
{
public:
    virtual ~BlockConsumer() = default;

    /** Stores the description and sets the consumer up. May run more than once. */
    virtual void prepare (StreamInfo& info) = 0;

    /** Takes one block; samples [startSample, startSample + numSamples) of each channel. */
    virtual void consumeBlock (const juce::AudioSourceChannelInfo& block) = 0;

    /** Tears the consumer down after the last block. */
    virtual void release() = 0;
};

/** Base of every consumer: keeps a copy of the last prepared StreamInfo and a life-cycle
    state, and offers onPrepare/onRelease hooks. */
class AbstractBlockConsumer : public BlockConsumer
{
public:
    /** Life-cycle states returned by getState(). */
    enum State
    {
        constructed = 0,
        prepared = 1,
        released = 2
    };

    ~AbstractBlockConsumer() override = default;

    /** streamInfo = info; onPrepare(); state = prepared. */
    void prepare (StreamInfo& info) override;

    /** Takes nothing. */
    void consumeBlock (const juce::AudioSourceChannelInfo& block) override;

    /** onRelease(); state = released. */
    void release() override;

    /** 0 constructed, 1 prepared, 2 released. */
    int getState() const noexcept { return state; }

    /** The description given to the last prepare. */
    const StreamInfo& getStreamInfo() const noexcept { return streamInfo; }

protected:
    /** The consumer's own set-up, run after streamInfo is stored. */
    virtual void onPrepare() {}

    /** The consumer's own tear-down. */
    virtual void onRelease() {}

    StreamInfo streamInfo;
    int state = constructed;
};
