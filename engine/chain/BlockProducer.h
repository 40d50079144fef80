#pragma once

#include "engine/chain/StreamInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Something that hands out blocks of audio when asked.

    Block conventions kept by every producer of the engine: the caller passes startSample 0
    and clears the block's region before each pull; a producer writes each channel from
    sample 0, reports what it delivered by rewriting numSamples (fewer than asked at the end
    of the stream, 0 when nothing is left) and marks a buffer it writes as not clear.

    Thread: one worker thread from prepare to release; nothing locks. */
class BlockProducer
{
public:
    virtual ~BlockProducer() = default;

    /** Stores the description and sets the producer up. May run more than once; each run
        repeats the set-up from scratch. */
    virtual void prepare (StreamInfo& info) = 0;

    /** Fills the block; may rewrite startSample (to 0) and numSamples. */
    virtual void produceBlock (juce::AudioSourceChannelInfo& block) = 0;

    /** Tears the producer down after the last block. */
    virtual void release() = 0;

    /** True while the producer can deliver more samples. */
    virtual bool hasMoreData() = 0;
};

/** Base of every producer: keeps a copy of the last prepared StreamInfo and a life-cycle
    state, and offers onPrepare/onRelease hooks for the device's own set-up and tear-down. */
class AbstractBlockProducer : public BlockProducer
{
public:
    /** Life-cycle states returned by getState(). */
    enum State
    {
        constructed = 0,
        prepared = 1,
        released = 2
    };

    ~AbstractBlockProducer() override = default;

    /** streamInfo = info; onPrepare(); state = prepared. */
    void prepare (StreamInfo& info) override;

    /** Produces nothing (leaves the block untouched). */
    void produceBlock (juce::AudioSourceChannelInfo& block) override;

    /** onRelease(); state = released. */
    void release() override;

    /** Returns false. */
    bool hasMoreData() override { return false; }

    /** 0 constructed, 1 prepared, 2 released. */
    int getState() const noexcept { return state; }

    /** The description given to the last prepare. */
    const StreamInfo& getStreamInfo() const noexcept { return streamInfo; }

protected:
    /** The device's own set-up, run after streamInfo is stored. */
    virtual void onPrepare() {}

    /** The device's own tear-down. */
    virtual void onRelease() {}

    StreamInfo streamInfo;
    int state = constructed;
};
