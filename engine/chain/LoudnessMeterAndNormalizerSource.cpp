#include "engine/chain/LoudnessMeterAndNormalizerSource.h"

#include "dsp/CLoudnessEBUR128Normalize.h"
#include "dsp/ResultCodes.h"

#include <new>

namespace
{
constexpr int frontCode = 0;
constexpr int surroundCode = 1;
constexpr int excludedCode = 2;

/** NaN or +infinity: a reading no measurement can give. Silence reads -infinity or the floor. */
bool cannotBeHeld (float reading) noexcept
{
    return !(reading < std::numeric_limits<float>::infinity());
}

bool hasAnyBit (int mask, std::initializer_list<int> positions)
{
    for (const auto position : positions)
        if ((mask >> position) & 1)
            return true;

    return false;
}
} // namespace

LoudnessMeterAndNormalizerSource::~LoudnessMeterAndNormalizerSource()
{
    destroyNormaliser();
}

void LoudnessMeterAndNormalizerSource::setGates (float absoluteGateLufs, float relativeGateLu, float rangeRelativeGateLu) noexcept
{
    absoluteGate = absoluteGateLufs;
    relativeGate = relativeGateLu;
    rangeRelativeGate = rangeRelativeGateLu;
}

std::vector<unsigned> LoudnessMeterAndNormalizerSource::channelTypeCodes (const StreamInfo& info)
{
    // Back channels count as surround only when there are no side channels to do so.
    const auto mask = info.wavMultiChannelMask;
    const auto backIsSurround = !(hasAnyBit (mask, {9, 10}) && hasAnyBit (mask, {4, 5, 8, 15}));
    std::vector<unsigned> codes;

    for (int i = 0; i < info.getNumChannels(); ++i)
    {
        const auto type = info.getChannelType (i);

        if (type == StreamInfo::lfeChannelType)
            codes.push_back (excludedCode);
        else if (type == 9 || type == 10 || ((type == 4 || type == 5) && backIsSurround))
            codes.push_back (surroundCode);
        else
            codes.push_back (frontCode);
    }

    return codes;
}

void LoudnessMeterAndNormalizerSource::destroyNormaliser()
{
    if (normaliser != nullptr)
        qMetering::CLoudnessEBUR128Normalize::destroy (&normaliser);

    normaliser = nullptr;
    integratedLoudness = -std::numeric_limits<float>::max();
    maxShortTermLoudness = -std::numeric_limits<float>::max();
    loudnessRange = 0.0f;
    overflowed = false;
}

void LoudnessMeterAndNormalizerSource::onPrepare()
{
    destroyNormaliser();

    const auto numChannels = streamInfo.getNumChannels();
    const auto rate = (int)streamInfo.sampleRate;
    const auto maxLength = (std::uint64_t)juce::jmax (0.0, streamInfo.sampleRate * 86400.0); // one day
    // Room for the length described; the stores grow when the stream holds more.
    const auto expectedLength = (std::uint64_t)juce::jmax ((juce::int64)0, streamInfo.lengthInSamples);
    const auto code = qMetering::CLoudnessEBUR128Normalize::create (&normaliser, rate, numChannels, absoluteGate, relativeGate,
                                                                    rangeRelativeGate, maxLength, streamInfo.maxBlockSize,
                                                                    expectedLength);
    setupCode = code;

    if (code != qrxf::resultOk || normaliser == nullptr)
    {
        normaliser = nullptr;
        setupResult = juce::Result::fail ("Loudness meter set-up failed (code " + juce::String (code) + ")");
        return;
    }

    setupResult = juce::Result::ok();
    const auto codes = channelTypeCodes (streamInfo);
    normaliser->setChannelTypes (codes.data());
    normaliser->start();

    spareChannels.setSize (numChannels, juce::jmax (0, streamInfo.maxBlockSize), false, true, false);
    spareChannels.clear();
    written = writtenFormat;
    writtenChannels.setSize (numChannels, written.changesSamples() ? juce::jmax (0, streamInfo.maxBlockSize) : 0, false, true, false);
    pointers.assign ((size_t)numChannels, nullptr);
}

void LoudnessMeterAndNormalizerSource::onRelease()
{
    if (normaliser == nullptr)
        return;

    normaliser->stop();
    readResults();
}

const float* const* LoudnessMeterAndNormalizerSource::channelPointers (const juce::AudioBuffer<float>& buffer, int startSample,
                                                                       int numSamples) noexcept
{
    // Channels the block lacks are measured as silence.
    for (size_t ch = 0; ch < pointers.size(); ++ch)
    {
        pointers[ch] = (int)ch < buffer.getNumChannels() ? buffer.getReadPointer ((int)ch, startSample)
                                                         : spareChannels.getReadPointer ((int)ch);

        if (written.changesSamples())
        {
            written.quantise (pointers[ch], writtenChannels.getWritePointer ((int)ch), numSamples);
            pointers[ch] = writtenChannels.getReadPointer ((int)ch);
        }
    }

    return pointers.data();
}

void LoudnessMeterAndNormalizerSource::produceBlock (juce::AudioSourceChannelInfo& block)
{
    if (upstream != nullptr)
        upstream->produceBlock (block);
    else
        block.numSamples = 0;

    if (normaliser == nullptr || block.buffer == nullptr)
        return;

    if (block.numSamples > 0)
    {
        if (static_cast<qMetering::CLoudnessEBUR128Normalize*> (normaliser)->reserveFor (block.numSamples) != qrxf::resultOk)
            throw std::bad_alloc();

        normaliser->process (channelPointers (*block.buffer, block.startSample, block.numSamples), block.numSamples);
    }

    readResults();
}

void LoudnessMeterAndNormalizerSource::readResults() noexcept
{
    integratedLoudness = normaliser->getIntegratedLoudness();
    loudnessRange = normaliser->getLoudnessRange();
    maxMomentaryLoudness = normaliser->getMaxMomentaryLoudness();
    maxShortTermLoudness = normaliser->getMaxShortTermLoudness();

    // The meter's sliding windows hold every sample of the last 400 ms and 3 s: an overflow
    // stays in their readings, while the maxima and the gated loudness skip it. The sum of
    // the blocks that sets the relative gate overflows first (blocks each below the largest
    // float), and the gated loudness then reads as if no block had passed.
    const float absoluteGated = static_cast<qMetering::CLoudnessEBUR128Normalize*> (normaliser)->getAbsoluteGatedLoudness();

    for (const auto reading : {integratedLoudness, loudnessRange, maxMomentaryLoudness, maxShortTermLoudness,
                               normaliser->getMomentaryLoudness(), normaliser->getShortTermLoudness(), absoluteGated})
        overflowed = overflowed || cannotBeHeld (reading);
}

float LoudnessMeterAndNormalizerSource::gainForTarget (float targetLufs)
{
    return normaliser != nullptr ? normaliser->gainForTarget (targetLufs) : 1.0f;
}
