#include "dsp/MeteringFactory.h"

#include "dsp/CLeq1770.h"
#include "dsp/ResultCodes.h"

#include <new>

namespace qMetering
{
namespace
{
    constexpr int maxChannels = 64;
}

int create (CMeteringIf** out, int sampleRate, int numChannels, unsigned type) noexcept
{
    if (out == nullptr)
        return qrxf::resultInvalidArgument;

    *out = nullptr;

    if (sampleRate <= 0 || numChannels < 1 || numChannels > maxChannels)
        return qrxf::resultInvalidArgument;

    try
    {
        switch (type)
        {
            case meterTypeLeq1770:
                *out = new CLeq1770 (sampleRate, numChannels);
                return qrxf::resultOk;

            default:
                return qrxf::resultInvalidArgument;
        }
    }
    catch (const std::bad_alloc&)
    {
        return qrxf::resultOutOfMemory;
    }
}

int destroy (CMeteringIf** p) noexcept
{
    if (p == nullptr || *p == nullptr)
        return qrxf::resultInvalidArgument;

    delete *p;
    *p = nullptr;
    return qrxf::resultOk;
}
} // namespace qMetering
