#pragma once

#include "dsp/CResampleSinc.h"

/** The windowed-sinc converter on float samples (sample type 0 of CResampleBase::create).
    Thread: one engine belongs to one thread. process never allocates. */
class CResampleFloat : public CResampleSinc<float>
{
public:
    CResampleFloat (int numZeroCrossings, int maxFramesPerCall, int numChannels, bool useStereoPath) noexcept
        : CResampleSinc<float> (numZeroCrossings, maxFramesPerCall, numChannels, useStereoPath)
    {
    }
};
