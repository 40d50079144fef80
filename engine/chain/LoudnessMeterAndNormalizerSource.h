#pragma once

#include "engine/chain/AbstractProducerChainDevice.h"
#include "engine/chain/WavSampleQuantiser.h"

#include "dsp/CLoudnessIf.h"

#include <limits>
#include <vector>

/** Chain device that measures the loudness of everything that passes (EBU R128:
    integrated loudness, loudness range, maximum momentary and maximum short-term loudness)
    without changing it, and after the pass gives the gain that brings the programme to a
    target loudness.

    Every prepare starts a fresh measurement. The LFE (channel type 3) is excluded from the
    measurement; side channels, and back channels unless the stream also has side channels,
    are weighted as surround channels (+1.5 dB). bypass has no effect.

    The meter's block stores start with room for the stream's length as described and grow
    (at least doubling) before a block that would complete more blocks than they hold, up to
    a day of audio: a take longer than its header said is measured whole, and a short take
    asks for memory in proportion to its length.

    Thread: the worker running the chain. onPrepare allocates; produceBlock allocates only
    when the stores grow, outside the meter's process, and the getters never do (the meter
    keeps its readings cheap while blocks arrive). */
class LoudnessMeterAndNormalizerSource : public AbstractProducerChainDevice
{
public:
    LoudnessMeterAndNormalizerSource() = default;
    ~LoudnessMeterAndNormalizerSource() override;

    /** Gates for the next prepare: absolute gate in LUFS, relative gates in LU (negative)
        for the integrated loudness and for the loudness range. */
    void setGates (float absoluteGateLufs, float relativeGateLu, float rangeRelativeGateLu) noexcept;

    /** Measures the samples as a WAV file of this format stores them, from the next prepare
        on; the blocks pass on unchanged. Default: as they come. */
    void setWrittenFormat (const WavSampleQuantiser& format) noexcept { writtenFormat = format; }

    /** Pulls the upstream's block and measures it. Throws std::bad_alloc when the block
        stores cannot grow for it (the job then fails for memory, as a set-up would). */
    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override { return upstream != nullptr && upstream->hasMoreData(); }
    int getOwnLatency() override { return 0; }

    /** Linear amplitude gain that brings the measured programme to targetLufs; 1.0 without a
        meter or while the measurement is running (before release). */
    float gainForTarget (float targetLufs);

    /** Readings in LUFS (range in LU) as of the last block; -FLT_MAX (range 0) before the
        first measurement. */
    float getIntegratedLoudness() const noexcept { return integratedLoudness; }
    float getLoudnessRange() const noexcept { return loudnessRange; }
    float getMaxMomentaryLoudness() const noexcept { return maxMomentaryLoudness; }
    float getMaxShortTermLoudness() const noexcept { return maxShortTermLoudness; }

    /** Whether the measurement since the last prepare overflowed: a reading, the loudness
        of the last 400 ms or 3 s, or the mean loudness of the blocks above the absolute gate
        (which sets the relative gate), was NaN or +infinity as of some block. Samples too
        large for the meter's float filter and sums (from about 1e19) give such readings,
        which the maxima and the gated loudness would otherwise pass over as if the audio
        were silence. Checked once per block. */
    bool hasOverflowed() const noexcept { return overflowed; }

    /** Destroys the meter; integrated and short-term readings return to -FLT_MAX and the
        range to 0. */
    void destroyNormaliser();

    /** Result of the last prepare: fails (with the meter's code in the message) when the
        meter could not be made for the stream; nothing is then measured and the caller must
        fail the job. */
    juce::Result getSetupResult() const { return setupResult; }

    /** The code of the last set-up (0 when it succeeded; 1000001 when memory ran out). */
    int getSetupCode() const noexcept { return setupCode; }

    /** Channel-type codes for the meter, one per channel of the stream: 2 for the LFE, 1 for
        a surround channel, 0 for a front channel. */
    static std::vector<unsigned> channelTypeCodes (const StreamInfo& info);

protected:
    void onPrepare() override;
    void onRelease() override;

private:
    void readResults() noexcept;
    const float* const* channelPointers (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    float absoluteGate = -1.0f;
    float relativeGate = -1.0f;
    float rangeRelativeGate = -1.0f;
    float integratedLoudness = -std::numeric_limits<float>::max();
    float loudnessRange = 0.0f;
    float maxMomentaryLoudness = -std::numeric_limits<float>::max();
    float maxShortTermLoudness = -std::numeric_limits<float>::max();
    bool overflowed = false;
    CLoudnessNormalizeIf* normaliser = nullptr;
    juce::Result setupResult = juce::Result::ok();
    int setupCode = 0;
    juce::AudioBuffer<float> spareChannels;
    WavSampleQuantiser writtenFormat;         // as set
    WavSampleQuantiser written;               // as prepared
    juce::AudioBuffer<float> writtenChannels; // the block as written, when that differs
    std::vector<const float*> pointers;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeterAndNormalizerSource)
};
