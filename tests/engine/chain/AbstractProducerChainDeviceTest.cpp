#include "engine/chain/MixerChannelSource.h"
#include "engine/chain/ProducerChainDeviceWrapper.h"
#include "engine/support/ChainTestSupport.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
struct AcceptAll : AbstractProducerChainDevice::DevicePropertyCompare
{
    bool matches (BlockProducer*) override { return true; }
};

struct AcceptLoggingDevices : AbstractProducerChainDevice::DevicePropertyCompare
{
    bool matches (BlockProducer* device) override { return dynamic_cast<LoggingDevice*> (device) != nullptr; }
};

TEST (AbstractProducerChainDevice, PreparingAndReleasingTheLastDeviceRunsHeadFirst)
{
    std::vector<std::string> log;
    SignalProducer head (ramp (1, 10));
    head.log = &log;
    LoggingDevice middle ("middle", &log), last ("last", &log);
    middle.setUpstream (&head);
    last.setUpstream (&middle);

    auto info = makeInfo (48000.0, 4, 16, 10);
    last.prepare (info);
    EXPECT_EQ (log, (std::vector<std::string>{"prepare source", "prepare middle", "prepare last"}));
    EXPECT_EQ (head.getState(), AbstractBlockProducer::prepared);
    EXPECT_EQ (head.getStreamInfo().maxBlockSize, 16);

    log.clear();
    last.release();
    EXPECT_EQ (log, (std::vector<std::string>{"release source", "release middle", "release last"}));
    EXPECT_EQ (middle.getState(), AbstractBlockProducer::released);
}

TEST (AbstractProducerChainDevice, TotalLatencySumsTheChainUpToTheDevice)
{
    SignalProducer head (ramp (1, 10), 7);
    LoggingDevice middle ("middle", nullptr, 0), last ("last", nullptr, 35);
    middle.setUpstream (&head);
    last.setUpstream (&middle);

    EXPECT_EQ (head.getTotalLatency(), 7);
    EXPECT_EQ (middle.getTotalLatency(), 7);
    EXPECT_EQ (last.getTotalLatency(), 42);
}

TEST (AbstractProducerChainDevice, CollectDevicesListsEachAcceptedDeviceOnceFromTheEndTowardsTheHead)
{
    // Two mixer inputs end in the same shared device: it is reached twice but listed once,
    // at its first position.
    SignalProducer head (ramp (1, 10));
    LoggingDevice shared ("shared", nullptr);
    LoggingDevice branchA ("a", nullptr), branchB ("b", nullptr);
    shared.setUpstream (&head);
    branchA.setUpstream (&shared);
    branchB.setUpstream (&shared);
    MixerChannelSource mixer;
    mixer.addInput (&branchA, {0}, 4);
    mixer.addInput (&branchB, {0}, 4);

    AcceptAll all;
    const auto devices = mixer.collectDevices (all);
    const std::vector<BlockProducer*> expected{&mixer, &branchA, &shared, &head, &branchB};
    EXPECT_EQ (std::vector<BlockProducer*> (devices.begin(), devices.end()), expected);

    AcceptLoggingDevices logging;
    const auto picked = mixer.collectDevices (logging);
    EXPECT_EQ (std::vector<BlockProducer*> (picked.begin(), picked.end()),
               (std::vector<BlockProducer*>{&branchA, &shared, &branchB}));
}

TEST (ProducerChainDeviceWrapper, ForwardsToTheWrappedProducerAndOffersItToCollectDevices)
{
    auto* plain = new PlainProducer (ramp (2, 10));
    auto wrapper = ProducerChainDeviceWrapper::create (plain, 3, true); // deletes plain
    LoggingDevice last ("last", nullptr);
    last.setUpstream (wrapper.get());

    auto info = makeInfo (48000.0, 3, 4, 10);
    last.prepare (info);
    EXPECT_EQ (plain->getState(), AbstractBlockProducer::prepared);
    EXPECT_EQ (wrapper->getState(), AbstractBlockProducer::constructed); // the wrapper keeps no state
    EXPECT_EQ (last.getTotalLatency(), 3);

    const auto out = pullAll (last, 2, 4, fixedBlocks (4));
    EXPECT_EQ (out, ramp (2, 10));

    struct PickPlain : AbstractProducerChainDevice::DevicePropertyCompare
    {
        bool matches (BlockProducer* device) override { return dynamic_cast<PlainProducer*> (device) != nullptr; }
    } pick;

    const auto found = last.collectDevices (pick);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0], plain);

    last.release();
    EXPECT_EQ (plain->getState(), AbstractBlockProducer::released);
}
} // namespace
