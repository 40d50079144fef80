#pragma once

#include "toolkit/values/AbstractValue.h"

#include <cmath>
#include <limits>
#include <memory>

/** A read-only value that re-reads its source only when a second value, the trigger, has
    moved by at least a threshold since the last read. The table's footer keeps the Core's
    time estimate this way, re-read at most once per elapsed second.

    The first get() always reads the source; until then the cached value is -1 (no
    estimate). Thread: whatever the two values allow; the table calls it on the message
    thread. */
template <typename ValueType, typename TriggerType>
class ChangeAwareVar
{
public:
    /** Takes ownership of both values (neither may be null). threshold and quantum are in
        the trigger's unit; the trigger is compared after rounding it to whole quanta. */
    ChangeAwareVar (std::unique_ptr<quorix::AbstractValue<ValueType>> sourceValue,
                    std::unique_ptr<quorix::AbstractValue<TriggerType>> triggerValue, TriggerType thresholdToUse = 1,
                    TriggerType quantumToUse = 1)
        : source (std::move (sourceValue))
        , trigger (std::move (triggerValue))
        , threshold (thresholdToUse)
        , quantum (quantumToUse)
    {
    }

    /** The cached value, refreshed from the source first when the trigger, rounded to whole
        quanta (ties to even), moved by at least the threshold since the last refresh. */
    ValueType get()
    {
        const TriggerType now = trigger->get();

        if (std::abs (roundToQuanta (now) - roundToQuanta (lastTrigger)) >= threshold)
        {
            cachedValue = source->get();
            lastTrigger = now;
        }

        return cachedValue;
    }

private:
    TriggerType roundToQuanta (TriggerType t) const { return std::nearbyint (t / quantum) * quantum; }

    std::unique_ptr<quorix::AbstractValue<ValueType>> source;
    std::unique_ptr<quorix::AbstractValue<TriggerType>> trigger;
    TriggerType threshold;
    ValueType cachedValue = ValueType (-1);
    // Infinitely far from any trigger value, so that the first get() reads the source.
    TriggerType lastTrigger = -std::numeric_limits<TriggerType>::infinity();
    TriggerType quantum;
};
