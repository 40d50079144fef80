#include "engine/chain/PushToConsumerSource.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
TEST (PushToConsumerSource, HandsEveryBlockToEachConsumerOnce)
{
    const auto input = noise (2, 3000, 1.0f, 9);
    SignalProducer head (input);
    PushToConsumerSource push;
    push.setUpstream (&head);
    RecordingConsumer first, second;
    push.addConsumer (&first);
    push.addConsumer (&second);
    push.addConsumer (&first); // already attached: ignored
    push.addConsumer (nullptr);

    auto info = makeInfo (44100.0, 3, 256, 3000);
    push.prepare (info);
    EXPECT_EQ (first.numPrepares, 1);
    EXPECT_EQ (first.getStreamInfo().sampleRate, 44100.0);

    const auto out = pullAll (push, 2, 256, randomBlocks (256, 2));
    push.release();

    EXPECT_EQ (out, input);
    EXPECT_EQ (first.recorded, input);
    EXPECT_EQ (second.recorded, input);
    EXPECT_EQ (first.numBlocks, second.numBlocks);
    EXPECT_EQ (first.numReleases, 1);
    EXPECT_EQ (second.numReleases, 1);
}
} // namespace
