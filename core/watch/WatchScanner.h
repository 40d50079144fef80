#pragma once

#include "core/watch/FolderListing.h"

#include <vector>

/** The watch folder's work on its own thread: lists the input folder (FolderListing) and
    tells which files are ready to be offered. A file is ready once:
    - two consecutive listings show it the same (FileVersion: size, modification and change
      time, device, inode);
    - no process holds it open for writing (OpenForWriting; where that cannot be told, the
      next rule alone decides);
    - its container does not say it holds more than it does (ContainerLength), or it has
      stayed unchanged for incompleteSettleMs since then: a copy that stalls stays out,
      while a file a dead recorder left is taken as the audio it holds.
    Other entries than regular files are ready once stable (the watch folder passes them
    over unopened).

    A file the record of kept inputs holds with its version (processed already, KeptInputs)
    is never ready; the record's entries of this folder whose file left or changed are
    forgotten at each listing. A version seen through a renewed mount of a share counts as
    the same (RenewedMount).

    A file found ready stays ready while its version stays the same (it is not opened again
    at every listing); one that is not ready is judged again at each listing.

    Thread: one thread at a time (the watch folder's listing thread). */
class WatchScanner
{
public:
    /** A file of a listing and whether it may be offered. */
    struct Listed
    {
        FolderListing::Entry entry;
        bool ready = false;
    };

    /** One listing. */
    struct Scan
    {
        std::vector<Listed> files; ///< in FolderListing's order
        juce::StringArray pathsNotUtf8;
        bool complete = false;
    };

    /** @param incompleteSettleMs  how long a file whose container claims more than it holds
                                   must stay unchanged before it is ready
        @param keptRecordFolder    the folder whose record of kept inputs (KeptInputs) tells
                                   the files processed already; none when empty */
    WatchScanner (const juce::File& folder, int incompleteSettleMs, const juce::File& keptRecordFolder = {});

    /** Lists the folder and judges each file against the listing before. Stops early with
        an incomplete scan (the listing before kept) when the calling juce::Thread is asked to
        exit.
        @param nowMs  the time of this listing (a monotonic clock in milliseconds)
        @param cost   adds the listing's cost when not null. */
    Scan next (juce::int64 nowMs, FolderListing::Cost* cost = nullptr);

private:
    struct Known
    {
        FolderListing::Entry entry;
        juce::int64 sinceMs = 0; // when this version was first seen
        bool ready = false;
        int claimsMore = -1; // -1 not judged yet, else 0 or 1
        bool kept = false;   // processed already and kept in the folder with this version
    };

    void passOverKeptInputs (std::vector<Known>& current) const;

    void judge (Known& known, juce::int64 nowMs) const;

    juce::File folder;
    juce::File keptRecordFolder;
    int settleMs;
    std::vector<Known> previous; // the last complete listing, sorted
};
