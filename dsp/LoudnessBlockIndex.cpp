#include "dsp/LoudnessBlockIndex.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace qMetering
{
void LoudnessBlockIndex::allocate (int capacityToUse)
{
    pool.clear();
    order.clear();
    counts.clear();
    sums.clear();
    numLeaves = maxLeaves = numValues = capacity = 0;

    if (capacityToUse <= 0)
        return;

    const int leaves = leavesFor (capacityToUse);

    try
    {
        pool.resize (leaves * leafCapacity, false);
        order.resize (leaves);
        counts.resize (leaves);
        sums.resize (leaves);
    }
    catch (...)
    {
        pool.clear();
        order.clear();
        counts.clear();
        sums.clear();
        throw;
    }

    maxLeaves = leaves;
    capacity = capacityToUse;
}

int LoudnessBlockIndex::leavesFor (int capacityToUse)
{
    // Every leaf but the last holds at least half its capacity after a split.
    const int leaves = capacityToUse / (leafCapacity / 2) + 2;

    if (static_cast<long long> (leaves) * leafCapacity > INT_MAX)
        throw std::bad_alloc();

    return leaves;
}

void LoudnessBlockIndex::reserve (int capacityToUse)
{
    if (capacityToUse <= capacity)
        return;

    const int leaves = leavesFor (capacityToUse);

    if (leaves > maxLeaves)
    {
        // Each array keeps its values; one that fails leaves the others larger than used,
        // which is harmless until maxLeaves says so.
        pool.reallocate (leaves * leafCapacity);
        order.reallocate (leaves);
        counts.reallocate (leaves);
        sums.reallocate (leaves);
        maxLeaves = leaves;
    }

    capacity = capacityToUse;
}

void LoudnessBlockIndex::clear() noexcept
{
    numLeaves = 0;
    numValues = 0;
}

int LoudnessBlockIndex::firstLeafAbove (float threshold) const noexcept
{
    // Leaves are in ascending order, so their largest values are too.
    int low = 0;
    int high = numLeaves;

    while (low < high)
    {
        const int mid = (low + high) / 2;
        const int slot = order[mid];

        if (leafValues (slot)[counts[slot] - 1] > threshold)
            high = mid;
        else
            low = mid + 1;
    }

    return low;
}

void LoudnessBlockIndex::recomputeSum (int slot) noexcept
{
    const float* values = leafValues (slot);
    double sum = 0.0;

    for (int i = 0; i < counts[slot]; ++i)
        sum += values[i];

    sums[slot] = sum;
}

void LoudnessBlockIndex::splitLeaf (int position) noexcept
{
    const int slot = order[position];
    const int newSlot = numLeaves; // slots are handed out in order and never freed
    const int half = counts[slot] / 2;

    std::memcpy (leafValues (newSlot), leafValues (slot) + half, sizeof (float) * static_cast<std::size_t> (counts[slot] - half));
    counts[newSlot] = counts[slot] - half;
    counts[slot] = half;

    std::memmove (order.getData() + position + 2, order.getData() + position + 1,
                  sizeof (int) * static_cast<std::size_t> (numLeaves - position - 1));
    order[position + 1] = newSlot;
    ++numLeaves;

    recomputeSum (slot);
    recomputeSum (newSlot);
}

void LoudnessBlockIndex::insert (float value) noexcept
{
    if (numValues >= capacity)
        return;

    if (numLeaves == 0)
    {
        order[0] = 0;
        counts[0] = 0;
        sums[0] = 0.0;
        numLeaves = 1;
    }

    const int position = std::min (firstLeafAbove (value), numLeaves - 1);
    const int slot = order[position];
    float* values = leafValues (slot);
    const int count = counts[slot];
    if (count >= leafCapacity)
        return; // cannot happen within the capacity: full leaves split at once

    const int at = static_cast<int> (std::upper_bound (values, values + count, value) - values);

    std::memmove (values + at + 1, values + at, sizeof (float) * static_cast<std::size_t> (count - at));
    values[at] = value;
    counts[slot] = count + 1;
    sums[slot] += static_cast<double> (value);
    ++numValues;

    if (counts[slot] == leafCapacity && numLeaves < maxLeaves)
        splitLeaf (position);
}

int LoudnessBlockIndex::countAtMost (float threshold) const noexcept
{
    const int position = firstLeafAbove (threshold);
    int result = 0;

    for (int i = 0; i < position; ++i)
        result += counts[order[i]];

    if (position < numLeaves)
    {
        const int slot = order[position];
        const float* values = leafValues (slot);
        result += static_cast<int> (std::upper_bound (values, values + counts[slot], threshold) - values);
    }

    return result;
}

double LoudnessBlockIndex::sumAbove (float threshold) const noexcept
{
    const int position = firstLeafAbove (threshold);

    if (position >= numLeaves)
        return 0.0;

    const int slot = order[position];
    const float* values = leafValues (slot);
    const int count = counts[slot];
    double result = 0.0;

    for (int i = static_cast<int> (std::upper_bound (values, values + count, threshold) - values); i < count; ++i)
        result += values[i];

    for (int i = position + 1; i < numLeaves; ++i)
        result += sums[order[i]];

    return result;
}

float LoudnessBlockIndex::select (int k) const noexcept
{
    for (int i = 0; i < numLeaves; ++i)
    {
        const int slot = order[i];

        if (k < counts[slot])
            return leafValues (slot)[k];

        k -= counts[slot];
    }

    return 0.0f;
}
} // namespace qMetering
