#include "dsp/KWeightingKernels.h"

#include "dsp/KWeightingLoop.h"
#include "dsp/Qrxf.h"

namespace qrxf::kweighting
{
namespace
{
    using Pair = double __attribute__ ((vector_size (16))); // one SSE2 register
    constexpr int avxLevel = 6;
} // namespace

void filterPairGeneric (const Coefficients& c, const ChannelGroup& g, int numFrames) noexcept
{
    filterGroup<Pair, 1> (c, g, numFrames);
}

void filterQuadGeneric (const Coefficients& c, const ChannelGroup& g, int numFrames) noexcept
{
    filterGroup<Pair, 2> (c, g, numFrames);
}

bool avxUsable() noexcept { return qrxfGetLevel() >= avxLevel; }
} // namespace qrxf::kweighting
