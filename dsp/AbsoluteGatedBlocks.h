#pragma once

#include "dsp/LoudnessBlockIndex.h"

namespace qMetering
{
/** The stored blocks of a gated meter that pass its absolute gate, collected as they
    arrive: their float sum in storage order (the mean that sets the relative gate) and
    their sorted set (for the relative gate and percentiles).
    Thread: one object belongs to one thread. catchUp and the readings never allocate. */
class AbsoluteGatedBlocks
{
public:
    /** Room for capacity blocks. Throws std::bad_alloc (the set is then empty). */
    void allocate (int capacity)
    {
        index.allocate (capacity);
        clear();
    }

    /** Room for capacity blocks, keeping those held. Throws std::bad_alloc; the set is
        then unchanged. */
    void reserve (int capacity) { index.reserve (capacity); }

    /** Forgets every block (keeps the memory). */
    void clear() noexcept;

    /** Takes in blocks[indexedCount .. count - 1] whose power lies above the absolute gate
        (in LUFS). A count below what was already taken in means the meter started again:
        the set is cleared and refilled from block 0.
        @returns true when the set was cleared on the way. */
    bool catchUp (const float* blocks, int count, float absoluteGateLufs) noexcept;

    /** Number of blocks above the absolute gate. */
    int size() const noexcept { return gatedCount; }

    /** Loudness (LUFS) of the mean power of the blocks above the absolute gate; requires size() > 0. */
    float getMeanLoudness() const noexcept;

    const LoudnessBlockIndex& getIndex() const noexcept { return index; }

private:
    LoudnessBlockIndex index;
    int indexedCount = 0; // stored blocks looked at so far
    float gatedSum = 0.0f;
    int gatedCount = 0;
};
} // namespace qMetering
