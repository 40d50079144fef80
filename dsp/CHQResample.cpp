#include "dsp/CHQResample.h"

#include "dsp/Qrxf.h"
#include "dsp/ResultCodes.h"

#include <cmath>
#include <cstring>

CHQResample::CHQResample (int numChannels, int maxBlockFramesToUse, int zeroCrossingsToUse) noexcept
    : channels (numChannels)
    , maxBlockFrames (maxBlockFramesToUse)
    , zeroCrossings (zeroCrossingsToUse)
{
}

CHQResample::~CHQResample() { destroyEngines(); }

void CHQResample::destroyEngines() noexcept
{
    if (engines == nullptr)
        return;

    for (int ch = 0; ch < channels; ++ch)
        CResampleBase::destroy (&engines[ch]);

    qrxfFree (engines);
    engines = nullptr;
}

int CHQResample::init (int maxBlockFramesToUse)
{
    destroyEngines();
    maxBlockFrames = maxBlockFramesToUse;

    if (channels < 1)
        return qrxf::resultInvalidArgument;

    const auto bytes = sizeof (CResampleBase*) * static_cast<std::size_t> (channels);
    engines = static_cast<CResampleBase**> (qrxfAlloc (bytes, alignof (CResampleBase*)));
    std::memset (engines, 0, bytes);

    try
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            if (const int result = CResampleBase::create (&engines[ch], zeroCrossings, maxBlockFrames, 1, 0, false);
                result != qrxf::resultOk)
            {
                destroyEngines();
                return result;
            }
        }
    }
    catch (...)
    {
        destroyEngines();
        throw;
    }

    return qrxf::resultOk;
}

int CHQResample::process (const float* const* in, int numInFrames, float* const* out, double ratio) noexcept
{
    if (engines == nullptr || !std::isfinite (ratio) || !(ratio > 0.0))
        return 0;

    int produced = 0;

    for (int ch = 0; ch < channels; ++ch)
        produced = CResampleBase::processFrames (engines[ch], in[ch], out[ch], ratio, 1.0, 1, numInFrames);

    return produced;
}

void CHQResample::reset() noexcept
{
    if (engines != nullptr)
        for (int ch = 0; ch < channels; ++ch)
            CResampleBase::resetEngine (engines[ch]);
}
