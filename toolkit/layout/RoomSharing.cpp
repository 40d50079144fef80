#include "toolkit/layout/RoomSharing.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorix::Layout
{
namespace
{
    /** The sharing walk; with bulkRounds it hands out whole rounds where the step-by-step
        walk would give every growing entry one pixel per round anyway. */
    void share (std::vector<SharedEntry>& entries, int target, bool bulkRounds)
    {
        const auto n = static_cast<int> (entries.size());
        if (n == 0)
            return;

        std::int64_t sum = 0;
        for (auto& e : entries)
            sum += e.size;

        std::vector<char> canGrow (static_cast<size_t> (n), 1);
        auto numGrowing = n;
        auto k = n;

        // The target never exceeds the sum of the maxima; numGrowing only guards the loop.
        while (sum < target && numGrowing > 0)
        {
            if (bulkRounds)
            {
                // A whole round gives each growing entry one pixel unless one may wait or
                // would reach its maximum; then the step-by-step walk decides.
                std::int64_t rounds = (target - sum) / numGrowing;
                for (int j = 0; j < n && rounds > 0; ++j)
                {
                    if (!canGrow[(size_t)j])
                        continue;
                    const auto& e = entries[(size_t)j];
                    const auto mayWait = e.minimum >= 1 && e.minimum == e.size && numGrowing >= 2;
                    rounds = mayWait ? 0 : std::min<std::int64_t> (rounds, static_cast<std::int64_t> (e.maximum) - e.size - 1);
                }

                if (rounds > 0)
                {
                    for (int j = 0; j < n; ++j)
                        if (canGrow[(size_t)j])
                            entries[(size_t)j].size += static_cast<int> (rounds);
                    sum += rounds * numGrowing;
                    continue;
                }
            }

            k = (k + 1) % n;
            if (!canGrow[(size_t)k])
                continue;

            auto& entry = entries[(size_t)k];
            const auto cur = entry.size;

            if (!(entry.minimum < 1 || entry.minimum < cur || numGrowing < 2))
            {
                auto someOtherAsLarge = false;
                for (int j = 0; j < n && !someOtherAsLarge; ++j)
                    someOtherAsLarge = j != k && entries[(size_t)j].size >= cur;

                if (!someOtherAsLarge)
                    continue;
            }

            if (cur < entry.maximum)
            {
                entry.size = cur + 1;
                ++sum;
            }
            else
            {
                canGrow[(size_t)k] = 0;
                --numGrowing;
            }
        }
    }
} // namespace

void shareRoomPixelByPixel (std::vector<SharedEntry>& entries, int target)
{
    share (entries, target, false);
}

void shareRoom (std::vector<SharedEntry>& entries, int target)
{
    share (entries, target, true);
}
} // namespace quorix::Layout
