#pragma once

#include "dsp/LoudnessVector.h"

namespace qMetering
{
/** Sorted multiset of block powers for gated statistics that are read while blocks
    keep arriving: counts, sums and order statistics above a threshold without sorting
    the whole programme again.

    Values sit in sorted leaves of at most leafCapacity values; a full leaf splits in
    two. Inserting costs a search and a move within one leaf; a query walks the leaf
    counts. Everything is allocated by allocate and reserve; insert and the queries never
    allocate. Thread: one object belongs to one thread. */
class LoudnessBlockIndex
{
public:
    /** Room for capacity values. Throws std::bad_alloc (the index is then empty). */
    void allocate (int capacity);
    /** Room for capacity values, keeping the values held; a smaller capacity changes
        nothing. Throws std::bad_alloc; the index is then unchanged. */
    void reserve (int capacity);
    /** Forgets all values (keeps the memory). */
    void clear() noexcept;

    /** Adds a value; ignored when the index is full. */
    void insert (float value) noexcept;

    int size() const noexcept { return numValues; }
    int getCapacity() const noexcept { return capacity; }

    /** Number of values <= threshold. */
    int countAtMost (float threshold) const noexcept;
    /** Sum (in double) of the values strictly greater than threshold. */
    double sumAbove (float threshold) const noexcept;
    /** The k-th smallest value (0-based); requires 0 <= k < size(). */
    float select (int k) const noexcept;

    static constexpr int leafCapacity = 512;

private:
    float* leafValues (int slot) const noexcept { return pool.getData() + static_cast<long> (slot) * leafCapacity; }
    /** First leaf (in order) whose largest value is > threshold; numLeaves when none. */
    int firstLeafAbove (float threshold) const noexcept;
    void splitLeaf (int position) noexcept;
    void recomputeSum (int slot) noexcept;
    static int leavesFor (int capacity);

    Vector<float> pool;  // leaf storage, leafCapacity values per slot
    Vector<int> order;   // slots of the leaves in ascending order of their values
    Vector<int> counts;  // values per slot
    Vector<double> sums; // sum of the values per slot
    int numLeaves = 0;
    int maxLeaves = 0;
    int numValues = 0;
    int capacity = 0;
};
} // namespace qMetering
