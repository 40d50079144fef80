#include "core/watch/WatchScanner.h"

#include "core/watch/ContainerLength.h"
#include "core/watch/OpenForWriting.h"

WatchScanner::WatchScanner (const juce::File& folderToList, int incompleteSettleMs)
    : folder (folderToList)
    , settleMs (incompleteSettleMs)
{
}

WatchScanner::Scan WatchScanner::next (juce::int64 nowMs, FolderListing::Cost* cost)
{
    auto listing = FolderListing::read (folder, cost);
    Scan scan;
    scan.pathsNotUtf8 = std::move (listing.pathsNotUtf8);
    scan.complete = listing.complete;

    if (!listing.complete)
        return scan;

    std::vector<Known> current;
    current.reserve (listing.entries.size());
    size_t p = 0;

    // Both listings are sorted alike: one walk pairs each file with its entry before.
    for (auto& entry : listing.entries)
    {
        // Judging opens files: a watch that stops does not wait for thousands of them.
        if ((current.size() & 255) == 255 && juce::Thread::currentThreadShouldExit())
        {
            scan.complete = false;
            return scan;
        }

        while (p < previous.size() && FolderListing::comesBefore (previous[p].entry.file, entry.file))
            ++p;

        const bool listedBefore = p < previous.size() && previous[p].entry.file == entry.file;
        Known known;

        if (listedBefore && previous[p].entry.sameVersionAs (entry))
        {
            known = previous[p];
            judge (known, nowMs);
        }
        else
        {
            known.entry = std::move (entry);
            known.sinceMs = nowMs;
        }

        current.push_back (std::move (known));
    }

    scan.files.reserve (current.size());

    for (const auto& known : current)
        scan.files.push_back ({known.entry, known.ready});

    previous = std::move (current);
    return scan;
}

void WatchScanner::judge (Known& known, juce::int64 nowMs) const
{
    if (known.ready)
        return;

    if (!known.entry.isRegular)
    {
        known.ready = true;
        return;
    }

    if (OpenForWriting::check (known.entry.file) == OpenForWriting::State::held)
        return;

    if (known.claimsMore < 0)
        known.claimsMore = ContainerLength::judge (known.entry.file).verdict == ContainerLength::Verdict::promisesMore ? 1 : 0;

    known.ready = known.claimsMore == 0 || nowMs - known.sinceMs >= settleMs;
}
