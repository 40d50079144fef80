#pragma once

#include "dsp/CFastTruePeakMeteringCore.h"
#include "dsp/CTruePeakMeteringAdapterBase.h"

namespace qMetering
{
extern template class CTruePeakMeteringAdapterBase<CFastTruePeakMeteringCore>;

/** True-peak level meter for the meter family (see CTruePeakMeteringAdapterBase) whose
    envelope comes from the cubic resampling core (4.13x; cheaper, within about 1 dB; the
    envelope lags by 2 frames).
    The factory makes it for its type 7.
    Thread: one object belongs to one thread. Process operations never allocate. */
class CFastTruePeakMeteringAdapter : public CTruePeakMeteringAdapterBase<CFastTruePeakMeteringCore>
{
public:
    /** As CTruePeakMeteringAdapterBase: blockCapacity frames per piece; throws std::bad_alloc. */
    using CTruePeakMeteringAdapterBase::CTruePeakMeteringAdapterBase;
};
} // namespace qMetering
