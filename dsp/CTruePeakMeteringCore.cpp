#include "dsp/CTruePeakMeteringCore.h"

#include "dsp/ResultCodes.h"

#include <cmath>

int CTruePeakMeteringCore::setup (float sampleRate, int numChannels, int blockCapacity)
{
    if (!(std::isfinite (sampleRate) && sampleRate > 0.0f))
        return qrxf::resultInvalidSampleRate;

    return detector.setup (sampleRate, sampleRate * rateFactor, numChannels, blockCapacity);
}

void CTruePeakMeteringCore::process (const float* const* input, int numFrames, float* const* envelope) noexcept
{
    detector.process (input, numFrames, envelope);
}
