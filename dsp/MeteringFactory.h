#pragma once

#include "dsp/CMeteringIf.h"

namespace qMetering
{
/** Meter types of the factory. */
enum MeterType : unsigned
{
    meterTypeQuasiPeak = 0,    ///< CPPM type 0: quasi-peak follower, 10 ms / 1500 ms
    meterTypePpmTypeI = 1,     ///< CPPM type 1: 5 ms attack, 24 dB fall in 2400 ms
    meterTypePpmTypeII = 2,    ///< CPPM type 2: 10 ms attack, 24 dB fall in 2800 ms
    meterTypeRms = 3,          ///< CRMS: mean square over 300 ms
    meterTypeVu = 4,           ///< CVU: 2.1 Hz low-pass of the rectified signal
    meterTypeLeqA = 5,         ///< CLEQA: weighted mean square over 300 ms
    meterTypeLeq1770 = 6,      ///< CLeq1770: K-weighting of ITU-R BS.1770
    meterTypeFastTruePeak = 7, ///< CFastTruePeakMeteringAdapter (cubic, 4.13x)
    meterTypeTruePeak = 8      ///< CTruePeakMeteringAdapter (polyphase detector)
};

/** Block capacity of the true-peak meters the factory makes (frames per piece). */
constexpr int meterTruePeakBlockCapacity = 32768;

/** Makes a meter by its type number (see MeterType). Sets *out to null first.
    Thread: any; the new meter belongs to the calling thread. Allocates.
    @returns 0 with *out set; 5000003 for out == null, a type above 8, sampleRate <= 0
             or numChannels outside 1 ... 64; the true-peak core's set-up code for types
             7 and 8 if it fails; 1000001 when memory runs out. */
int create (CMeteringIf** out, int sampleRate, int numChannels, unsigned type) noexcept;

/** Deletes a meter made by create and nulls *p.
    @returns 0, or 5000003 when p or *p is null. */
int destroy (CMeteringIf** p) noexcept;
} // namespace qMetering
