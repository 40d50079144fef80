#include "dsp/SimpleUpsampleKernels.h"

#include "dsp/Qrxf.h"

namespace qrxf::upsampling
{
namespace
{
    constexpr int avxLevel = 6;
}

void fillBroadcastCoefficients (const PolyphaseCoefficients& c, float* dst) noexcept
{
    for (int j = 0; j < c.tapsPerPhase; ++j)
        for (int i = 0; i < c.factor; ++i)
            for (int lane = 0; lane < 8; ++lane)
                dst[(j * c.factor + i) * 8 + lane] = c.rows[i][j];
}

void polyphaseGeneric (const PolyphaseCoefficients& c, const float* history, int numFrames,
                       float* output) noexcept
{
    const auto dot = qrxfDispatch.qrxfDot;

    for (int k = 0; k < numFrames; ++k)
        for (int i = 0; i < c.factor; ++i)
            dot (c.rows[i], history + k, output + k * c.factor + i, c.tapsPerPhase);
}

bool avx2FmaUsable() noexcept
{
    __builtin_cpu_init(); // needed when called from a static initialiser; cheap otherwise
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && qrxfGetLevel() >= avxLevel;
}
} // namespace qrxf::upsampling
