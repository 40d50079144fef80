#include "engine/chain/BlockConsumer.h"

void AbstractBlockConsumer::prepare (StreamInfo& info)
{
    streamInfo = info;
    onPrepare();
    state = prepared;
}

void AbstractBlockConsumer::consumeBlock (const juce::AudioSourceChannelInfo&)
{
}

void AbstractBlockConsumer::release()
{
    onRelease();
    state = released;
}
