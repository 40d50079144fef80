#include "ChainTestSupport.h"

#include "dsp/CTruePeakDetector.h"

#include <cmath>

namespace chaintest
{
StreamInfo makeInfo (double sampleRate, int mask, int maxBlockSize, juce::int64 length)
{
    StreamInfo info;
    info.sampleRate = sampleRate;
    info.wavMultiChannelMask = mask;
    info.maxBlockSize = maxBlockSize;
    info.lengthInSamples = length;
    info.bitsPerSample = 24;
    return info;
}

Signal noise (int numChannels, int numFrames, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    Signal signal ((size_t)numChannels, std::vector<float> ((size_t)numFrames));

    for (auto& channel : signal)
        for (auto& sample : channel)
            sample = distribution (random);

    return signal;
}

Signal sine (int numChannels, int numFrames, double sampleRate, double frequencyHz, float amplitude, double phase)
{
    Signal signal ((size_t)numChannels, std::vector<float> ((size_t)numFrames));

    for (auto& channel : signal)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * frequencyHz * (double)i / sampleRate + phase);

    return signal;
}

Signal ramp (int numChannels, int numFrames)
{
    Signal signal ((size_t)numChannels, std::vector<float> ((size_t)numFrames));

    for (size_t c = 0; c < signal.size(); ++c)
        for (size_t i = 0; i < signal[c].size(); ++i)
            signal[c][i] = (float)(i + 1 + 1000 * c);

    return signal;
}

//==============================================================================
SignalProducer::SignalProducer (Signal signalToPlay, int latency)
    : signal (std::move (signalToPlay))
    , ownLatency (latency)
{
}

void SignalProducer::onPrepare()
{
    position = 0;
    numPulls = 0;

    if (log != nullptr)
        log->push_back ("prepare " + name);
}

void SignalProducer::onRelease()
{
    if (log != nullptr)
        log->push_back ("release " + name);
}

void SignalProducer::produceBlock (juce::AudioSourceChannelInfo& block)
{
    ++numPulls;
    const auto count = (int)juce::jmin ((juce::int64)block.numSamples, length() - position);
    block.startSample = 0;
    block.numSamples = juce::jmax (0, count);

    if (count <= 0)
        return;

    for (int ch = 0; ch < block.buffer->getNumChannels() && ch < (int)signal.size(); ++ch)
        block.buffer->copyFrom (ch, 0, signal[(size_t)ch].data() + position, count);

    position += count;
}

void PlainProducer::produceBlock (juce::AudioSourceChannelInfo& block)
{
    const auto available = signal.empty() ? 0 : (juce::int64)signal[0].size() - position;
    const auto count = (int)juce::jmin ((juce::int64)block.numSamples, available);
    block.startSample = 0;
    block.numSamples = juce::jmax (0, count);

    for (int ch = 0; count > 0 && ch < block.buffer->getNumChannels() && ch < (int)signal.size(); ++ch)
        block.buffer->copyFrom (ch, 0, signal[(size_t)ch].data() + position, count);

    position += juce::jmax (0, count);
}

void LoggingDevice::produceBlock (juce::AudioSourceChannelInfo& block)
{
    if (upstream != nullptr)
        upstream->produceBlock (block);
}

void LoggingDevice::onPrepare()
{
    if (log != nullptr)
        log->push_back ("prepare " + name);
}

void LoggingDevice::onRelease()
{
    if (log != nullptr)
        log->push_back ("release " + name);
}

//==============================================================================
void RecordingConsumer::onPrepare()
{
    ++numPrepares;
    recorded.assign ((size_t)streamInfo.getNumChannels(), {});
    numBlocks = 0;
}

void RecordingConsumer::consumeBlock (const juce::AudioSourceChannelInfo& block)
{
    ++numBlocks;

    for (size_t ch = 0; ch < recorded.size() && (int)ch < block.buffer->getNumChannels(); ++ch)
    {
        const auto* data = block.buffer->getReadPointer ((int)ch, block.startSample);
        recorded[ch].insert (recorded[ch].end(), data, data + block.numSamples);
    }
}

//==============================================================================
BlockSizes fixedBlocks (int size)
{
    return [size] (int)
    { return size; };
}

BlockSizes randomBlocks (int maxSize, unsigned seed)
{
    auto random = std::make_shared<std::mt19937> (seed);
    return [random, maxSize] (int)
    { return std::uniform_int_distribution<int> (1, maxSize) (*random); };
}

Signal pullAll (AbstractProducerChainDevice& last, int numChannels, int maxBlockSize, const BlockSizes& sizes,
                BlockConsumer* consumer, int maxPulls)
{
    juce::AudioBuffer<float> buffer (numChannels, maxBlockSize);
    Signal output ((size_t)numChannels);

    for (int pull = 0; pull < maxPulls && last.hasMoreData(); ++pull)
    {
        juce::AudioSourceChannelInfo block (&buffer, 0, juce::jmin (maxBlockSize, sizes (pull)));
        buffer.clear();
        last.produceBlock (block);

        if (consumer != nullptr)
            consumer->consumeBlock (block);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* data = buffer.getReadPointer (ch, block.startSample);
            output[(size_t)ch].insert (output[(size_t)ch].end(), data, data + block.numSamples);
        }
    }

    return output;
}

double truePeakDb (const Signal& signal, double sampleRate, int skipFrames)
{
    const auto numChannels = (int)signal.size();
    const auto numFrames = signal.empty() ? 0 : (int)signal[0].size();
    constexpr int flushFrames = 16; // covers the detector's latency (12 or 8 samples)
    CTruePeakDetector detector;
    skipFrames = juce::jlimit (0, numFrames, skipFrames);

    if (numChannels == 0 || numFrames == 0 || detector.setup ((float)sampleRate, 192000.0f, numChannels, numFrames + flushFrames) != 0)
        return -1000.0;

    Signal padded = signal;
    std::vector<const float*> pointers;

    for (auto& channel : padded)
        channel.resize ((size_t)(numFrames + flushFrames), 0.0f);

    // The skipped part as its own block, then the measured part with the flush.
    const auto feed = [&] (int from, int count)
    {
        pointers.clear();

        for (auto& channel : padded)
            pointers.push_back (channel.data() + from);

        detector.process (pointers.data(), count, nullptr);
    };

    if (skipFrames > 0)
        feed (0, skipFrames);

    feed (skipFrames, numFrames + flushFrames - skipFrames);
    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, detector.getBlockMax (ch));

    return 20.0 * std::log10 ((double)peak);
}

Signal slice (const Signal& signal, size_t from, size_t to)
{
    Signal result;

    for (const auto& channel : signal)
        result.emplace_back (channel.begin() + (long)std::min (from, channel.size()),
                             channel.begin() + (long)std::min (to, channel.size()));

    return result;
}
} // namespace chaintest
