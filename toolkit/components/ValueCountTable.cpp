#include "toolkit/components/ValueCountTable.h"

#include <juce_core/juce_core.h>

namespace quorix
{
ValueCountTable::ValueCountTable (float valueToUse, unsigned int countToUse)
    : value (valueToUse)
    , count (countToUse)
{
}

ValueCountTable::ValueCountTable (float valueToUse, unsigned int countToUse, unsigned int numEntries)
    : value (valueToUse)
    , count (countToUse)
    , entries (numEntries, 0u)
{
}

bool ValueCountTable::isValid() const noexcept
{
    return value > 0.0f && count != 0 && !entries.empty();
}

unsigned int& ValueCountTable::operator[] (unsigned int index)
{
    jassert (index < entries.size());
    return entries[index];
}

unsigned int ValueCountTable::operator[] (unsigned int index) const
{
    jassert (index < entries.size());
    return entries[index];
}

void ValueCountTable::setEntry (unsigned int index, unsigned int entryValue)
{
    if (entries.size() <= index)
        entries.resize ((size_t)index + 1, 0u);

    entries[index] = entryValue;
}

bool ValueCountTable::operator== (const ValueCountTable& other) const
{
    return value == other.value && count == other.count && entries == other.entries;
}

bool ValueCountTable::operator!= (const ValueCountTable& other) const
{
    return !operator== (other);
}
} // namespace quorix
