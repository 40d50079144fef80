#include "core/jobs/StateChangeJournal.h"

void StateChangeJournal::note (int jobId) noexcept
{
    const std::lock_guard<std::mutex> lock (mutex);
    ring[position % capacity] = jobId;
    ++position;
}

std::uint64_t StateChangeJournal::getPosition() const noexcept
{
    const std::lock_guard<std::mutex> lock (mutex);
    return position;
}

bool StateChangeJournal::collectSince (std::uint64_t& cursor, std::vector<int>& ids) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto from = cursor;
    cursor = position;

    // A cursor from the future belongs to another journal: it knows nothing of this one.
    if (from > position || position - from > capacity)
        return false;

    for (auto i = from; i < position; ++i)
        ids.push_back (ring[i % capacity]);

    return true;
}
