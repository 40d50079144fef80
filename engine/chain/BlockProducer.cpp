#include "engine/chain/BlockProducer.h"

void AbstractBlockProducer::prepare (StreamInfo& info)
{
    streamInfo = info;
    onPrepare();
    state = prepared;
}

void AbstractBlockProducer::produceBlock (juce::AudioSourceChannelInfo&)
{
}

void AbstractBlockProducer::release()
{
    onRelease();
    state = released;
}
