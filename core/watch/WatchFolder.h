#pragma once

#include "core/Core.h"
#include "core/watch/WatchListingFilter.h"
#include "engine/naming/StagingFileSweeper.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>
#include <string>
#include <vector>

/** Feeds the files that appear in the watch-folder input folder into the Core as
    watch-folder jobs and starts a watch-folder run for them.

    The input folder (IOProvider "WatchfolderInputDir", files only, hidden files ignored) is
    listed on the "DirectoryWatchThread" every 3000 ms (settable). Only complete listings are looked
    at. A file is offered to the Core once its size and modification time were the same in
    two consecutive listings, so a file that is still being copied or recorded is never
    imported, moved or deleted. Each file is offered once per version: a file that stays
    in the folder (its import was refused, or its job failed and kept the input) is offered
    again only after its size or modification time changes, after another file took its
    place (device and inode differ: a copy renamed onto it, even one that kept the size and
    time, as `cp -p` or `rsync -t` do), or after it left the folder. A new version refused
    because a job of the same path is still in the list (its job had opened the file it
    replaced) is offered again at the next listing.

    Only regular files are offered: a FIFO, device or socket stays where it is, never
    opened. A file whose path is not UTF-8 by its bytes (PathBytes::isUtf8) is left out of
    the listing (WatchListingFilter) and stays where it is, never opened, moved or deleted:
    it is named once in the log and to the user (one message for those a listing finds
    first), again only after it left the folder and came back. A file of an unsupported
    type is moved to "Unreadable" inside the watch-folder output folder, under a free name
    (a file already there is never overwritten); without an existing output folder it stays
    where it is.

    Watching does not start when the input and output folders are the same folder or one
    lies inside the other (the outputs would be imported again); the user is told why.
    Each start removes, on a thread of its own, the staging files that runs which died
    left in the output folder and its "non_compliant" folder (StagingFileSweeper).

    Threads: every method runs on the message thread; only the folder scan runs on the
    watch thread. */
class WatchFolder : public Core::WatchFolderControl,
                    private juce::ChangeListener,
                    private juce::Timer
{
public:
    static constexpr int rescanIntervalMs = 3000;
    static constexpr const char* unreadableFolderName = "Unreadable";
    static constexpr const char* messageTitle = "Watch folder";

    /** Nothing is started. @param core  receives the imports and the runs; must outlive
        this object. */
    explicit WatchFolder (Core& core);

    /** Stops watching (waiting for the scan thread). */
    ~WatchFolder() override;

    /** Starts watching the current "WatchfolderInputDir", or points the watch at it when
        it changed. Without an input folder nothing is watched. When the folders are
        unusable together (checkFolders), watching stops (or does not start) and the user
        gets a message through the Core's message sink. */
    void start() override;

    /** Stops the timer and the scan thread (waiting up to 1000 ms) and forgets the
        listing in progress. Nothing when not watching. The record of the files already
        offered is kept. */
    void stop() override;

    /** Whether the folder is being watched. */
    bool isWatching() const noexcept { return isTimerRunning(); }

    /** Sets the time between two listings (rescanIntervalMs unless set; at least 1 ms).
        Takes effect at the next start(). Tests shorten it. */
    void setRescanIntervalMs (int milliseconds) noexcept { intervalMs = juce::jmax (1, milliseconds); }

    /** How many complete listings were looked at since construction. */
    int getNumListings() const noexcept { return numListings; }

    /** Waits until the staging files of the starts so far are swept. For tests and the
        headless program, never a window's message thread. @returns false on time-out. */
    bool waitForStagingSweep (int timeoutMs) { return stagingSweeper.waitUntilIdle (timeoutMs); }

    /** Why these folders cannot be watched together, or ok: the input folder must not
        equal the output folder, nor lie inside it or contain it (paths compared with
        symbolic links resolved). ok when either folder is unset. */
    static juce::Result checkFolders (const juce::File& inputFolder, const juce::File& outputFolder);

private:
    /** One file of a listing: what tells two versions of it apart. */
    struct Entry
    {
        juce::File file;
        juce::int64 sizeBytes = 0;
        juce::int64 modifiedMs = 0;
        juce::uint64 device = 0, inode = 0; // which file: asked when it is offered, 0 in a listing

        bool sameVersionAs (const Entry& other) const noexcept
        {
            return sizeBytes == other.sizeBytes && modifiedMs == other.modifiedMs && device == other.device && inode == other.inode;
        }
    };

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void rescan();
    std::vector<Entry> takeListing() const;
    static const Entry* findIn (const std::vector<Entry>& sortedListing, const juce::File& file);
    bool isStable (const Entry& entry) const;
    bool offer (const Entry& entry);
    void tellAboutNamesNotUtf8 (const juce::StringArray& refusedPaths);
    void tellUser (const juce::String& text) const;

    Core& core;
    juce::TimeSliceThread watchThread{"DirectoryWatchThread"};
    WatchListingFilter listingFilter; // outlives the list, which holds it
    juce::DirectoryContentsList directoryList{&listingFilter, watchThread};

    StagingFileSweeper stagingSweeper;
    std::vector<Entry> previousListing;         // the last complete listing, sorted
    std::map<juce::String, Entry> offeredFiles; // by full path: the version last offered
    std::set<std::string> namesNotUtf8Told;     // paths' bytes: the files left out and named
    bool awaitingListing = false;               // a scan was asked for and not yet looked at
    int intervalMs = rescanIntervalMs;
    int numListings = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchFolder)
};
