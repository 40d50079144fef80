#include "dsp/KWeightingKernels.h"

#include "dsp/KWeightingLoop.h"

namespace qrxf::kweighting
{
namespace
{
    // Without FMA (this file is built with -mavx alone) every lane rounds as the generic code.
    using Quad = double __attribute__ ((vector_size (32)));
} // namespace

void filterQuadAvx (const Coefficients& c, const ChannelGroup& g, int numFrames) noexcept
{
    filterGroup<Quad, 1> (c, g, numFrames);
}

void filterOctAvx (const Coefficients& c, const ChannelGroup& g, int numFrames) noexcept
{
    filterGroup<Quad, 2> (c, g, numFrames);
}
} // namespace qrxf::kweighting
