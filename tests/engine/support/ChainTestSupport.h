#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"
#include "engine/chain/BlockConsumer.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace chaintest
{
/** Planar signal: one vector of samples per channel. */
using Signal = std::vector<std::vector<float>>;

/** A StreamInfo for tests. */
StreamInfo makeInfo (double sampleRate, int mask, int maxBlockSize, juce::int64 length);

/** Seeded white noise in [-amplitude, amplitude]. */
Signal noise (int numChannels, int numFrames, float amplitude, unsigned seed);

/** Sine of the given frequency and peak amplitude on every channel (phase in radians). */
Signal sine (int numChannels, int numFrames, double sampleRate, double frequencyHz, float amplitude, double phase = 0.0);

/** Ramp 1, 2, 3 ... (channel c adds 1000 c), handy to see where each sample ends up. */
Signal ramp (int numChannels, int numFrames);

/** Chain head that hands out a fixed signal; reports an optional own latency and logs its
    prepare/release into a shared log. */
class SignalProducer : public AbstractProducerChainDevice
{
public:
    explicit SignalProducer (Signal signalToPlay, int latency = 0);

    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override { return position < length(); }
    int getOwnLatency() override { return ownLatency; }

    int getNumPulls() const noexcept { return numPulls; }
    juce::int64 getPosition() const noexcept { return position; }

    std::vector<std::string>* log = nullptr;
    std::string name = "source";

protected:
    void onPrepare() override;
    void onRelease() override;

private:
    juce::int64 length() const { return signal.empty() ? 0 : (juce::int64)signal[0].size(); }

    Signal signal;
    int ownLatency;
    juce::int64 position = 0;
    int numPulls = 0;
};

/** Plain producer (not a chain device), to be wrapped. */
class PlainProducer : public AbstractBlockProducer
{
public:
    explicit PlainProducer (Signal signalToPlay)
        : signal (std::move (signalToPlay))
    {
    }
    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override { return !signal.empty() && position < (juce::int64)signal[0].size(); }

private:
    Signal signal;
    juce::int64 position = 0;
};

/** Pass-through device with a name and a settable latency that logs prepare and release. */
class LoggingDevice : public AbstractProducerChainDevice
{
public:
    LoggingDevice (std::string deviceName, std::vector<std::string>* sharedLog, int latency = 0)
        : name (std::move (deviceName))
        , log (sharedLog)
        , ownLatency (latency)
    {
    }

    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override { return upstream != nullptr && upstream->hasMoreData(); }
    int getOwnLatency() override { return ownLatency; }

    std::string name;

protected:
    void onPrepare() override;
    void onRelease() override;

private:
    std::vector<std::string>* log;
    int ownLatency;
};

/** Consumer that records every sample it receives. */
class RecordingConsumer : public AbstractBlockConsumer
{
public:
    void consumeBlock (const juce::AudioSourceChannelInfo& block) override;

    Signal recorded;
    int numBlocks = 0;
    int numPrepares = 0;
    int numReleases = 0;

protected:
    void onPrepare() override;
    void onRelease() override { ++numReleases; }
};

/** Block sizes for a pull loop: given the index of the pull, returns the frames to ask for. */
using BlockSizes = std::function<int (int pullIndex)>;

BlockSizes fixedBlocks (int size);

/** Seeded random sizes in [1, maxSize]. */
BlockSizes randomBlocks (int maxSize, unsigned seed);

/** Runs the worker's loop on a prepared chain: while the last device has more data, clear
    the block, ask for the next size, pull, append what came back. Optional consumer gets
    every block. Stops after maxPulls pulls (guards against endless chains). */
Signal pullAll (AbstractProducerChainDevice& last, int numChannels, int maxBlockSize, const BlockSizes& sizes,
                BlockConsumer* consumer = nullptr, int maxPulls = 1000000);

/** Largest true peak over all channels in dBTP, measured with the library's detector over
    the whole signal (its latency flushed with silence), counting only the peaks from frame
    skipFrames on, so that measuring a later part has no artificial edge at its start. */
double truePeakDb (const Signal& signal, double sampleRate, int skipFrames = 0);

/** Frames [from, to) of every channel. */
Signal slice (const Signal& signal, size_t from, size_t to);
} // namespace chaintest
