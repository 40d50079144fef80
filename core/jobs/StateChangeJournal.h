#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

/** The ids of the jobs whose state, length or mode changed (or that left the list), most
    recent last, so that a reader who keeps its place can bring what it knows of the jobs
    (their sort keys, their counts) up to date without reading every job.

    It keeps the last `capacity` changes. Each reader keeps a cursor of its own; a reader
    whose cursor is older than what the journal still holds is told so and must read
    every job again. The journal never allocates after construction.

    Thread: any; each call takes the journal's own lock for a few instructions (note) or a
    copy of at most `capacity` ids (collectSince). */
class StateChangeJournal
{
public:
    static constexpr std::uint64_t capacity = 4096;

    /** Records that the job changed. Never allocates or throws. */
    void note (int jobId) noexcept;

    /** The position after the newest change: a reader that reads every job now and keeps
        this as its cursor misses no later change. */
    std::uint64_t getPosition() const noexcept;

    /** Adds the ids noted since the cursor to ids (in order, possibly repeated) and moves
        the cursor to the current position.
        @returns false, leaving ids untouched, when some of those changes are no longer held
                 (the cursor moves all the same): the reader must read every job. */
    bool collectSince (std::uint64_t& cursor, std::vector<int>& ids) const;

private:
    mutable std::mutex mutex;
    std::array<int, capacity> ring{};
    std::uint64_t position = 0; // changes noted since construction
};
