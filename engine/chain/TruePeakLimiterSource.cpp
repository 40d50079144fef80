#include "engine/chain/TruePeakLimiterSource.h"

#include "dsp/ResultCodes.h"

#include <cmath>

using Limiter = TruePeakLimiterSource::Limiter;

//==============================================================================
double Limiter::coefficientFor (float ms) const noexcept
{
    // One-pole coefficient whose step response rises from startPercent to endPercent of
    // the step within ms: 1 - exp (-ln ((1 - start) / (1 - end)) / samples).
    const auto samples = (double)sampleRateF * (double)ms / 1000.0;

    if (!(samples > 0.0))
        return 1.0; // zero time: follow at once (no division by zero)

    const auto ratio = (1.0 - (double)startPercent / 100.0) / (1.0 - (double)endPercent / 100.0);
    return 1.0 - std::exp (-std::log (ratio) / samples);
}

int Limiter::setup (float rate, int channels, int blockSize)
{
    reset();

    if (channels > 64)
        return qrxf::resultInvalidChannelCount; // more than the meters of this library take

    numChannels = channels;
    maxBlockSize = blockSize;
    sampleRate = rate;

    const auto result = detector.setup (rate, 192000.0f, channels, blockSize);

    if (result != qrxf::resultOk)
        return result;

    detectorDelay = (int)detector.getLatencyInSamples();
    startPercent = 0.0f;
    endPercent = 95.0f;
    sampleRateF = rate;
    ready = true;

    setAttack (10.0f);
    setRelease (150.0f);
    setThresholdDb (-1.0f);
    follower.allocate (1, maxBlockSize, true);
    return qrxf::resultOk;
}

void Limiter::setAttack (float ms)
{
    if (!(ms <= 1000.0f))
        return; // longer attacks (and NaN) keep the previous setting

    attackMs = juce::jmax (0.0f, ms);
    attackCoeff = coefficientFor (attackMs);
    oneMinusAttack = 1.0 - attackCoeff;

    if (!ready)
        return;

    lookAhead = (int)std::ceil ((double)attackMs * sampleRate * 0.001);
    totalDelay = lookAhead + detectorDelay;
    writePosition = totalDelay;
    envelopeFill = lookAhead;
    envelope = 0.0;

    delayed.allocate (numChannels, maxBlockSize + totalDelay, true);
    peakEnvelope.allocate (numChannels, maxBlockSize + lookAhead, true);
    windowMax.allocate (1, maxBlockSize + lookAhead, true);
    prefixMax.allocate (1, maxBlockSize + lookAhead, true);
    suffixMax.allocate (1, maxBlockSize + lookAhead, true);
    gain.allocate (1, maxBlockSize, false);
    qrxfDispatch.qrxfSet (gain.getChannel (0), 1.0f, maxBlockSize);
}

void Limiter::setRelease (float ms)
{
    releaseMs = juce::jmax (0.0f, ms);
    releaseCoeff = coefficientFor (releaseMs);
    oneMinusRelease = 1.0 - releaseCoeff;
}

void Limiter::setThresholdDb (float dB)
{
    const auto logValue = dB * 0.05f; // dB / 20 in single precision
    thresholdLog = (double)logValue;
    thresholdLinear = (double)(float)std::pow (10.0, thresholdLog);
}

double Limiter::getLatencyInSeconds() const noexcept
{
    if (sampleRate == 0.0)
        return -1.0;

    return (double)lookAhead / sampleRate + (double)detector.getLatencyInSeconds();
}

void Limiter::reset() noexcept
{
    ready = false;
    maxBlockSize = numChannels = lookAhead = detectorDelay = totalDelay = 0;
    writePosition = envelopeFill = 0;
    sampleRate = 0.0;
    sampleRateF = 0.0f;
    thresholdLog = thresholdLinear = 0.0;
    envelope = blockEnvelopeMax = 0.0;
}

void Limiter::process (float* const* channels, int numSamples) noexcept
{
    if (!ready || maxBlockSize < 1)
        return;

    for (int done = 0; done < numSamples;)
    {
        const auto piece = juce::jmin (maxBlockSize, numSamples - done);

        // Channel pointers advanced by done; at most 64 channels are limited per call.
        float* advanced[64];
        const auto count = juce::jmin (numChannels, 64);

        for (int ch = 0; ch < count; ++ch)
            advanced[ch] = channels[ch] + done;

        processPiece (advanced, piece);
        done += piece;
    }
}

void Limiter::slidingMax (float* window, int numOut, int lookAheadSamples, float* prefix, float* suffix) noexcept
{
    // Van Herk / Gil-Werman: split the input into segments of the window's width; the
    // maximum of a window is max (suffix max of its start's segment, prefix max at its end).
    const auto width = lookAheadSamples + 1;
    const auto total = numOut + lookAheadSamples;

    if (numOut <= 0)
        return;

    if (lookAheadSamples <= 0)
        return;

    for (int start = 0; start < total; start += width)
    {
        const auto end = juce::jmin (start + width, total);
        prefix[start] = window[start];

        for (int i = start + 1; i < end; ++i)
            prefix[i] = window[i] > prefix[i - 1] ? window[i] : prefix[i - 1];

        suffix[end - 1] = window[end - 1];

        for (int i = end - 2; i >= start; --i)
            suffix[i] = window[i] > suffix[i + 1] ? window[i] : suffix[i + 1];
    }

    for (int k = 0; k < numOut; ++k)
        window[k] = juce::jmax (suffix[k], prefix[k + lookAheadSamples]);
}

void Limiter::computeWindowMax (int numSamples) noexcept
{
    auto* window = windowMax.getChannel (0);

    // Largest envelope value over the channels (the detector's envelope is already a magnitude).
    qrxfDispatch.qrxfCopy (window, peakEnvelope.getChannel (0), envelopeFill);

    for (int ch = 1; ch < numChannels; ++ch)
        qrxfDispatch.qrxfMaxEvery (window, peakEnvelope.getChannel (ch), envelopeFill);

    slidingMax (window, numSamples, lookAhead, prefixMax.getChannel (0), suffixMax.getChannel (0));
}

void Limiter::computeGain (int numSamples) noexcept
{
    const auto* window = windowMax.getChannel (0);
    auto* followed = follower.getChannel (0);
    auto* gains = gain.getChannel (0);

    // Attack/release follower; state copied into locals for the loop.
    auto e = envelope;
    auto blockMax = 0.0;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto x = std::abs ((double)window[k]);

        if (x > e)
            e = x * attackCoeff + e * oneMinusAttack;
        else
            e = juce::jmax (x, e * oneMinusRelease);

        followed[k] = (float)e;
        blockMax = juce::jmax (blockMax, e);
    }

    envelope = e;
    blockEnvelopeMax = blockMax;

    // The follower reaches only endPercent of a step within the attack; scaling by
    // 100 / endPercent still brings a peak down to the threshold.
    const auto scale = 100.0f / endPercent;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto v = scale * followed[k];
        gains[k] = (double)v > thresholdLinear
                       ? (float)std::pow (10.0, -(std::log10 ((double)v) - thresholdLog))
                       : 1.0f;
    }
}

void Limiter::processPiece (float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        delayed.copyIntoChannel (channels[ch], ch, writePosition, numSamples);

    detector.process (channels, numSamples, peakEnvelope.getChannelPointersAt (envelopeFill));
    envelopeFill += numSamples;
    writePosition += numSamples;

    computeWindowMax (numSamples);
    computeGain (numSamples);

    const auto* gains = gain.getChannel (0);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        qrxfDispatch.qrxfCopy (channels[ch], delayed.getChannel (ch), numSamples);
        qrxfDispatch.qrxfMul (channels[ch], gains, numSamples);
    }

    // Keep what is still held back at the front. Only the valid part is moved: the rest is
    // overwritten by the next block before it is read.
    writePosition -= numSamples;
    envelopeFill -= numSamples;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* held = delayed.getChannel (ch);
        std::memmove (held, held + numSamples, sizeof (float) * (size_t)writePosition);

        auto* env = peakEnvelope.getChannel (ch);
        std::memmove (env, env + numSamples, sizeof (float) * (size_t)envelopeFill);
    }
}

//==============================================================================
void TruePeakLimiterSource::setParameters (float newThresholdDb, float newAttackMs, float newReleaseMs) noexcept
{
    thresholdDb = newThresholdDb;
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
}

void TruePeakLimiterSource::onPrepare()
{
    const auto numChannels = streamInfo.getNumChannels();
    const auto maxBlockSize = juce::jmax (0, streamInfo.maxBlockSize);
    const auto code = limiter.setup ((float)streamInfo.sampleRate, numChannels, maxBlockSize);
    setupCode = code;

    setupResult = code == qrxf::resultOk ? juce::Result::ok()
                                         : juce::Result::fail ("True-peak limiter set-up failed (code " + juce::String (code) + ")");
    limiter.setThresholdDb (thresholdDb);
    limiter.setAttack (attackMs);
    limiter.setRelease (releaseMs);
    pending = (int)limiter.getLatencyInSamples();
    carriesNothing = (streamInfo.wavMultiChannelMask & 0xffff) == 0;

    spareChannels.setSize (numChannels, maxBlockSize, false, true, false);
    spareChannels.clear();
    pointers.assign ((size_t)juce::jmin (numChannels, 64), nullptr);
}

bool TruePeakLimiterSource::hasMoreData()
{
    if (!bypass && pending > 0)
        return true;

    return upstream != nullptr && upstream->hasMoreData();
}

int TruePeakLimiterSource::getOwnLatency()
{
    return bypass ? 0 : (int)limiter.getLatencyInSamples();
}

float* const* TruePeakLimiterSource::channelPointers (juce::AudioBuffer<float>& buffer, int startSample) noexcept
{
    // A block with fewer channels than prepared gets silent spare channels, so the limiter
    // never reads past the block's channel list.
    for (size_t ch = 0; ch < pointers.size(); ++ch)
    {
        if ((int)ch < buffer.getNumChannels())
        {
            pointers[ch] = buffer.getWritePointer ((int)ch, startSample);
        }
        else
        {
            spareChannels.clear ((int)ch, 0, spareChannels.getNumSamples());
            pointers[ch] = spareChannels.getWritePointer ((int)ch);
        }
    }

    return pointers.data();
}

void TruePeakLimiterSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    const auto requested = block.numSamples;

    if (upstream != nullptr)
        upstream->produceBlock (block);
    else
        block.numSamples = 0;

    if (bypass)
        return;

    const auto delivered = juce::jmax (0, block.numSamples);
    pending += delivered;

    if (delivered < requested)
    {
        if (pending == 0)
            return;

        // The upstream ran short: push silence through right behind its last samples, so the
        // held-back tail follows at once, as a delay line's would. A mixer lines this branch
        // up with others by their latency alone, so their tails must arrive in the same blocks.
        const auto start = delivered > 0 ? block.startSample : 0;
        auto total = juce::jmin (pending, requested);

        if (block.buffer != nullptr)
        {
            total = juce::jmin (total, block.buffer->getNumSamples() - start);

            for (int ch = 0; ch < block.buffer->getNumChannels(); ++ch)
                block.buffer->clear (ch, start + delivered, total - delivered);
        }

        block.startSample = start;
        block.numSamples = total;
    }

    if (block.buffer == nullptr || block.numSamples <= 0)
        return;

    if (carriesNothing)
    {
        block.clearActiveBufferRegion();
        pending -= block.numSamples;
        return;
    }

    block.buffer->setNotClear();
    limiter.process (channelPointers (*block.buffer, block.startSample), block.numSamples);
    pending -= block.numSamples;
}
