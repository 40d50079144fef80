#pragma once

#include "dsp/CResampleSinc.h"

#include <cstdint>

/** The windowed-sinc converter on signed 16-bit samples (sample type 1 of
    CResampleBase::create): a Q15 filter table, 32-bit sums, results saturated at -32768 and
    32767 (an overshoot of a full-scale input clips instead of wrapping around).
    Thread: one engine belongs to one thread. process never allocates. */
class CResampleInt : public CResampleSinc<std::int16_t>
{
public:
    CResampleInt (int numZeroCrossings, int maxFramesPerCall, int numChannels, bool useStereoPath) noexcept
        : CResampleSinc<std::int16_t> (numZeroCrossings, maxFramesPerCall, numChannels, useStereoPath)
    {
    }
};
