#pragma once

#include "dsp/CMeteringIf.h"

namespace qMetering
{
/** Meter types of the factory. */
enum MeterType : unsigned
{
    meterTypeLeq1770 = 6 ///< K-weighting filter and meter of ITU-R BS.1770
};

/** Makes a meter by its type number. Sets *out to null first.
    Types: 6 = CLeq1770 (K-weighting). The level meters (0 ... 5) and the true-peak
    adapters (7, 8) are not built yet and answer 5000003 like any unknown type.
    Thread: any; the new meter belongs to the calling thread. Allocates.
    @returns 0 with *out set; 5000003 for out == null, an unknown type, sampleRate <= 0
             or numChannels outside 1 ... 64; 1000001 when memory runs out. */
int create (CMeteringIf** out, int sampleRate, int numChannels, unsigned type) noexcept;

/** Deletes a meter made by create and nulls *p.
    @returns 0, or 5000003 when p or *p is null. */
int destroy (CMeteringIf** p) noexcept;
} // namespace qMetering
