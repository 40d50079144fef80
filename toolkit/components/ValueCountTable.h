#pragma once

#include <vector>

namespace quorix
{
/** A small value record: a number, a count and a table of unsigned entries.

    Valid when the value is above 0, the count is not 0 and there is at least one entry.
    Element access is unchecked beyond a debug assertion. Any thread (plain value). */
class ValueCountTable
{
public:
    /** Value -1, count 0, no entries (not valid). */
    ValueCountTable() = default;

    /** The given value and count, no entries. */
    ValueCountTable (float value, unsigned int count);

    /** The given value and count and numEntries entries of 0. */
    ValueCountTable (float value, unsigned int count, unsigned int numEntries);

    /** True when value > 0, count != 0 and there is at least one entry. */
    bool isValid() const noexcept;

    float getValue() const noexcept { return value; }
    unsigned int getCount() const noexcept { return count; }
    unsigned int getNumEntries() const noexcept { return (unsigned int)entries.size(); }

    /** The entry at index, which must be below getNumEntries(). */
    unsigned int& operator[] (unsigned int index);
    unsigned int operator[] (unsigned int index) const;

    /** Stores entryValue at index, first growing the table with zeros to index + 1 entries. */
    void setEntry (unsigned int index, unsigned int entryValue);

    /** Equal when value, count and all entries (in order) are equal. */
    bool operator== (const ValueCountTable& other) const;
    bool operator!= (const ValueCountTable& other) const;

private:
    float value = -1.0f;
    unsigned int count = 0;
    std::vector<unsigned int> entries;
};
} // namespace quorix
