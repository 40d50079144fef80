#pragma once

#include "dsp/CTruePeakMeteringAdapterBase.h"
#include "dsp/CTruePeakMeteringCore.h"

namespace qMetering
{
extern template class CTruePeakMeteringAdapterBase<CTruePeakMeteringCore>;

/** True-peak level meter for the meter family (see CTruePeakMeteringAdapterBase) whose
    envelope comes from the polyphase true-peak detector (4x from 44.1 kHz up, 6x below; the
    envelope lags the input by 12 or 8 samples).
    The factory makes it for its type 8.
    Thread: one object belongs to one thread. Process operations never allocate. */
class CTruePeakMeteringAdapter : public CTruePeakMeteringAdapterBase<CTruePeakMeteringCore>
{
public:
    /** As CTruePeakMeteringAdapterBase: blockCapacity frames per piece; throws std::bad_alloc. */
    using CTruePeakMeteringAdapterBase::CTruePeakMeteringAdapterBase;
};
} // namespace qMetering
