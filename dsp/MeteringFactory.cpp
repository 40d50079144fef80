#include "dsp/MeteringFactory.h"

#include "dsp/CFastTruePeakMeteringAdapter.h"
#include "dsp/CLEQA.h"
#include "dsp/CLeq1770.h"
#include "dsp/CPPM.h"
#include "dsp/CRMS.h"
#include "dsp/CTruePeakMeteringAdapter.h"
#include "dsp/CVU.h"
#include "dsp/ResultCodes.h"

#include <new>

namespace qMetering
{
namespace
{
    constexpr int maxChannels = 64;

    template <typename Adapter>
    int keepIfSetUp (CMeteringIf** out, Adapter* meter) noexcept
    {
        const int result = meter->getSetupResult();

        if (result != qrxf::resultOk)
        {
            delete meter;
            return result;
        }

        *out = meter;
        return qrxf::resultOk;
    }
} // namespace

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
            case meterTypeQuasiPeak:
                *out = new CPPM (sampleRate, numChannels, 0);
                return qrxf::resultOk;

            case meterTypePpmTypeI:
            case meterTypePpmTypeII:
            {
                const bool typeI = type == meterTypePpmTypeI;
                auto* meter = new CPPM (sampleRate, numChannels, static_cast<int> (type));
                meter->setParameter (0, typeI ? 5.0f : 10.0f);
                meter->setParameter (1, typeI ? 2400.0f : 2800.0f);
                *out = meter;
                return qrxf::resultOk;
            }

            case meterTypeRms:
                *out = new CRMS (sampleRate, numChannels);
                return qrxf::resultOk;

            case meterTypeVu:
                *out = new CVU (sampleRate, numChannels);
                return qrxf::resultOk;

            case meterTypeLeqA:
                *out = new CLEQA (sampleRate, numChannels);
                return qrxf::resultOk;

            case meterTypeLeq1770:
                *out = new CLeq1770 (sampleRate, numChannels);
                return qrxf::resultOk;

            case meterTypeFastTruePeak:
                return keepIfSetUp (out, new CFastTruePeakMeteringAdapter (sampleRate, numChannels, meterTruePeakBlockCapacity));

            case meterTypeTruePeak:
                return keepIfSetUp (out, new CTruePeakMeteringAdapter (sampleRate, numChannels, meterTruePeakBlockCapacity));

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
