#include "engine/chain/TruePeakMeterSink.h"

#include "dsp/ResultCodes.h"

#include <cmath>

void TruePeakMeterSink::setThresholdDb (float dB)
{
    threshold = (float)std::pow (10.0, (double)dB / 20.0);
    // Skipping blocks that cannot reach the threshold is exact for the lists and the maxima.
    detector.setQuietBlockSkipping (true, threshold);
}

void TruePeakMeterSink::onPrepare()
{
    numChannels = 0;
    maxBlockSize = 0;
    peakLists.clear();
    peakCounts.release();
    flushBuffer.setSize (0, 0);

    const auto channels = streamInfo.getNumChannels();
    const auto blockSize = streamInfo.maxBlockSize;
    const auto code = detector.setup ((float)streamInfo.sampleRate, 192000.0f, channels, blockSize);
    setupCode = code;

    if (code != qrxf::resultOk)
    {
        setupResult = juce::Result::fail ("True-peak meter set-up failed (code " + juce::String (code) + ")");
        return;
    }

    setupResult = juce::Result::ok();
    detector.setQuietBlockSkipping (true, threshold);
    numChannels = channels;
    maxBlockSize = blockSize;

    for (int ch = 0; ch < numChannels; ++ch)
        peakLists.push_back (std::make_unique<CTBuffer<float>> (2, maxBlockSize, true));

    peakCounts.allocate (1, numChannels, true);
    flushBuffer.setSize (numChannels, getLatencyInSamples(), false, true, false);
    flushBuffer.clear();
    spareChannels.setSize (numChannels, maxBlockSize, false, true, false);
    spareChannels.clear();
    written = writtenFormat;
    writtenChannels.setSize (numChannels, written.changesSamples() ? juce::jmax (maxBlockSize, getLatencyInSamples()) : 0, false, true, false);
    pointers.assign ((size_t)numChannels, nullptr);
}

const float* const* TruePeakMeterSink::channelPointers (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // Channels the block lacks are measured as silence.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        pointers[(size_t)ch] = ch < buffer.getNumChannels() ? buffer.getReadPointer (ch, startSample)
                                                            : spareChannels.getReadPointer (ch);

        if (written.changesSamples())
        {
            written.quantise (pointers[(size_t)ch], writtenChannels.getWritePointer (ch), numSamples);
            pointers[(size_t)ch] = writtenChannels.getReadPointer (ch);
        }
    }

    return pointers.data();
}

void TruePeakMeterSink::consumeBlock (const juce::AudioSourceChannelInfo& block)
{
    if (numChannels == 0 || block.buffer == nullptr || block.numSamples <= 0)
        return;

    detector.process (channelPointers (*block.buffer, block.startSample, block.numSamples), block.numSamples, nullptr);

    auto* counts = peakCounts.getChannel (0);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& list = *peakLists[(size_t)ch];
        counts[ch] = detector.getPeaksAboveThreshold (ch, list.getChannel (0), list.getChannel (1), maxBlockSize, threshold);
    }
}

void TruePeakMeterSink::onRelease()
{
    if (flushBuffer.getNumSamples() > 0)
        consumeBlock (juce::AudioSourceChannelInfo (&flushBuffer, 0, flushBuffer.getNumSamples()));
}

float TruePeakMeterSink::getMaxPeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? detector.getMaxPeak (channel) : 0.0f;
}

float TruePeakMeterSink::getMaxPeakOfAllChannels() const noexcept
{
    auto result = -1.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        result = juce::jmax (result, detector.getMaxPeak (ch));

    return result;
}

int TruePeakMeterSink::copyPeaks (int channel, float* values, float* positions) const noexcept
{
    if (!juce::isPositiveAndBelow (channel, numChannels))
        return 0;

    const auto count = peakCounts.getChannel (0)[channel];
    const auto& list = *peakLists[(size_t)channel];
    std::copy (list.getChannel (0), list.getChannel (0) + count, values);
    std::copy (list.getChannel (1), list.getChannel (1) + count, positions);
    return count;
}

int TruePeakMeterSink::getLatencyInSamples() const noexcept
{
    return (int)std::ceil (detector.getLatencyInSamples());
}
