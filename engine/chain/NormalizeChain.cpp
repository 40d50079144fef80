#include "engine/chain/NormalizeChain.h"

AbstractProducerChainDevice& NormalizeChain::assemble (AbstractProducerChainDevice& source, const StreamInfo& info,
                                                       const Settings& settings)
{
    constexpr int lfeBit = 1 << StreamInfo::lfeChannelType;
    const int mask = info.wavMultiChannelMask;

    split.removeAllClients();
    mixer.removeAllInputs();
    pushToConsumer.removeAllConsumers();

    amplifier.setUpstream (&source);
    split.setUpstream (&amplifier);
    split.addClient (&limiter, info.getChannelIndicesWithoutLfe());
    split.addClient (&lfeLimiter, info.getLfeChannelIndex());
    mixer.addInput (&limiter, info.getChannelIndicesWithoutLfe(), mask & ~lfeBit);
    mixer.addInput (&lfeLimiter, info.getLfeChannelIndex(), mask & lfeBit);
    latencyCompensator.setUpstream (&mixer);
    // The meters take the blocks as they are written (the loudness meter leaves out the LFE).
    loudness.setUpstream (&latencyCompensator);
    pushToConsumer.setUpstream (&loudness);
    pushToConsumer.addConsumer (&meterSink);

    limiter.setParameters (settings.limitDbtp, settings.attackMs, settings.releaseMs);
    lfeLimiter.setParameters (settings.limitDbtp, settings.attackMs, settings.releaseMs);
    meterSink.setThresholdDb (settings.limitDbtp);

    // The output is a WAV file at the depth its writer takes for the stream's: the meters
    // measure the samples rounded to it, as a scan of the file reads them.
    const WavSampleQuantiser written (WavSampleQuantiser::wavBitDepthFor (info.bitsPerSample));
    loudness.setWrittenFormat (written);
    meterSink.setWrittenFormat (written);
    loudness.setGates (settings.absoluteGateLufs, settings.relativeGateLu, settings.relativeRangeGateLu);
    return pushToConsumer;
}
