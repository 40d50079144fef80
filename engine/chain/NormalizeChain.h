#pragma once

#include "engine/chain/AmplifierSource.h"
#include "engine/chain/LatencyCompensatorSource.h"
#include "engine/chain/LoudnessMeterAndNormalizerSource.h"
#include "engine/chain/MixerChannelSource.h"
#include "engine/chain/PushToConsumerSource.h"
#include "engine/chain/SplitChannelSource.h"
#include "engine/chain/StreamInfo.h"
#include "engine/chain/TruePeakLimiterSource.h"
#include "engine/chain/TruePeakMeterSink.h"

/** The devices of a normalise pass and the one place that wires them:

        source -> amplifier -> split -+- main channels -> limiter ----+- mixer -> latency compensator
                                      +- LFE           -> lfeLimiter -+
            -> loudness -> push (meter)

    The gain is applied first; the main channels and the LFE each pass a true-peak limiter of
    their own; the mixer puts both branches back into the stream's layout, lined up by their
    latencies; the compensator removes the chain's delay, so the output is sample-aligned with
    the input and exactly as long. The meters come last: the loudness meter (which leaves out
    the LFE) and the true-peak meter measure the samples exactly as they are written (rounded
    to the WAV file's integer depth as its writer rounds them; the blocks stay float), so that
    a pass's readings and its verdict are those of a scan of its output file. Metered ahead of
    the compensator, they saw the audio shifted by the limiters' delay, and on a short clip the
    400 ms loudness blocks then covered other audio than the file's.

    The devices are public so that their owner can set what changes from pass to pass (the
    amplifier's gain, the limiters' bypass) and read the meters; their wiring is assemble()'s
    alone. A worker also wires some of them into its scan chain: assemble() undoes any earlier
    wiring first.

    Thread: the thread that runs the chain (a worker). assemble() does not allocate audio
    buffers (prepare, on the returned device, does); no device allocates while blocks run. */
class NormalizeChain
{
public:
    /** What a profile sets for the whole chain. */
    struct Settings
    {
        float limitDbtp = -1.0f;  ///< both limiters' ceiling and the meter's over-shoot threshold, dBTP
        float attackMs = 1.0f;    ///< limiters' attack (= look-ahead), ms
        float releaseMs = 150.0f; ///< limiters' release, ms
        float absoluteGateLufs = -70.0f;
        float relativeGateLu = -10.0f;
        float relativeRangeGateLu = -20.0f; ///< relative gate of the loudness range
    };

    /** Wires the devices for a stream with the channel layout of info (its WAVE channel mask)
        read from source, and applies settings. Any earlier wiring is undone first, so this may
        be called before every pass. The source is not owned and must outlive the chain's use.
        @returns the last device of the chain (the device that hands the blocks to the true-peak
        meter): prepare it with the stream's StreamInfo, then pull the normalised blocks from it. */
    AbstractProducerChainDevice& assemble (AbstractProducerChainDevice& source, const StreamInfo& info,
                                           const Settings& settings);

    /** The last device of the chain, as assemble() returns it. */
    AbstractProducerChainDevice& getOutput() noexcept { return pushToConsumer; }

    AmplifierSource amplifier;
    SplitChannelSource split;
    TruePeakLimiterSource limiter;
    TruePeakLimiterSource lfeLimiter;
    LoudnessMeterAndNormalizerSource loudness;
    MixerChannelSource mixer;
    PushToConsumerSource pushToConsumer;
    TruePeakMeterSink meterSink;
    LatencyCompensatorSource latencyCompensator;
};
