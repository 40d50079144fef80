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

        source -> amplifier -> split -+- main channels -> limiter -> loudness -+- mixer -> push
                                      +- LFE           -> lfeLimiter ---------+   (meter)
                                                                                  -> latency compensator

    The gain is applied first; the main channels and the LFE each pass a true-peak limiter of
    their own; the loudness meter measures the limited main channels; the mixer puts both
    branches back into the stream's layout, lined up by their latencies; the true-peak meter
    sees every channel of the result; the compensator removes the chain's delay, so the output
    is sample-aligned with the input and exactly as long.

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
        @returns the last device of the chain (the latency compensator): prepare it with the
        stream's StreamInfo, then pull the normalised blocks from it. */
    AbstractProducerChainDevice& assemble (AbstractProducerChainDevice& source, const StreamInfo& info,
                                           const Settings& settings);

    /** The last device of the chain, as assemble() returns it. */
    AbstractProducerChainDevice& getOutput() noexcept { return latencyCompensator; }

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
