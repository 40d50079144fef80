#include "dsp/SimpleUpsamplePolyphase.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace up = qrxf::upsampling;

namespace
{
constexpr std::size_t vectorAlignment = 32; // one AVX register
constexpr int broadcastCapacity = std::max (up::broadcastSize (4, 24), up::broadcastSize (6, 16));
} // namespace

namespace
{
constexpr unsigned flushToZeroAndDenormalsAreZero = 0x8040u; // MXCSR bits FTZ (15) and DAZ (6)
}

SimpleUpsamplePolyphase::ScopedFlushDenormals::ScopedFlushDenormals() noexcept
    : savedMode (_mm_getcsr())
{
    _mm_setcsr (savedMode | flushToZeroAndDenormalsAreZero);
}

SimpleUpsamplePolyphase::ScopedFlushDenormals::~ScopedFlushDenormals()
{
    _mm_setcsr (savedMode);
}

SimpleUpsamplePolyphase::SimpleUpsamplePolyphase()
{
    qrxfInit (-1);
}

SimpleUpsamplePolyphase::~SimpleUpsamplePolyphase()
{
    qrxfFree (broadcast);
}

void SimpleUpsamplePolyphase::allocateStore()
{
    if (rows.getNumChannels() == 0)
        rows.allocate (up::maxFactor, up::maxTapsPerPhase, true);

    if (broadcast == nullptr)
        broadcast = static_cast<float*> (qrxfAlloc (sizeof (float) * broadcastCapacity, vectorAlignment));
}

int SimpleUpsamplePolyphase::load (int newFactor)
{
    const int newTaps = up::tapsPerPhaseFor (newFactor);
    if (newTaps == 0)
        return -1;

    allocateStore();

    for (int r = 0; r < up::maxFactor; ++r)
        rows.clearChannelRange (r, 0, up::maxTapsPerPhase);

    for (int k = 0; k < up::filterLength; ++k)
        rows.getChannel (k % newFactor)[k / newFactor] = static_cast<float> (up::filterCoefficient (newFactor, k));

    factor = newFactor;
    tapsPerPhase = newTaps;

    coefficients = {};
    coefficients.factor = factor;
    coefficients.tapsPerPhase = tapsPerPhase;
    largestPhaseGain = 0.0;

    for (int i = 0; i < factor; ++i)
    {
        const float* row = rows.getChannel (factor - 1 - i);
        coefficients.rows[i] = row;

        double sum = 0.0;
        for (int j = 0; j < tapsPerPhase; ++j)
            sum += std::abs (static_cast<double> (row[j]));
        largestPhaseGain = std::max (largestPhaseGain, sum);
    }

    if (up::avx2FmaUsable())
    {
        up::fillBroadcastCoefficients (coefficients, broadcast);
        coefficients.broadcast = broadcast;
    }

    return 0;
}

void SimpleUpsamplePolyphase::run (const float* history, int numFrames, float* output) const noexcept
{
    if (!isLoaded() || numFrames <= 0)
        return;

    if (coefficients.broadcast != nullptr)
        up::polyphaseAvx2 (coefficients, history, numFrames, output);
    else
        up::polyphaseGeneric (coefficients, history, numFrames, output);
}
