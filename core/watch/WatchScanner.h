#pragma once

#include "core/watch/FolderListing.h"
#include "core/watch/InputWriters.h"

#include <map>
#include <memory>
#include <vector>

/** The watch folder's work on its own thread: lists the input folder (FolderListing) and
    tells which files are ready to be offered. A file is first judged once two consecutive
    listings show it the same (size, modification and change time, device, inode). It is
    ready:
    - at once, when its container proves itself whole (ContainerLength), no writer holds it
      (InputWriters: a read lease, else the folder's inotify events) and the folder is on a
      local file system;
    - otherwise only once it stayed unchanged for incompleteSettleMs (its status read fresh
      with statx and AT_STATX_FORCE_SYNC, so that a share's cached status does not pass for
      the file's) and no writer on this machine holds it: a copy that pauses, by any user,
      or a writer on another machine stays out, while a file a dead recorder left is taken
      as the audio it holds.
    A file held by a writer after that long wait is named once in a scan's heldLong, and is
    ready once the writer closed it. Other entries than regular files are ready once stable
    (the watch folder passes them over unopened), and so is a link to a file of another user
    than the link's owner.

    A file the record of kept inputs holds with its version (processed already, KeptInputs)
    is never ready; the record's entries whose file left or changed are forgotten at each
    listing. The first listing carries over the record an earlier release kept in the watch
    output folder. A version seen through a renewed mount of a share counts as
    the same (RenewedMount).

    A file found ready stays ready while its version stays the same (it is not opened again
    at every listing); one that is not ready is judged again at each listing, unless the
    record holds it as processed (it was told when its job kept it). A file that waits the
    longer wait is told once on the log (standard error), when first judged: "take.mp3 waits
    until it has been unchanged for 60 s: " and why (it lies on a share, its writer cannot
    be told, it cannot prove itself whole); the files one listing finds waiting for one cause
    are told in one line with their count ("20000 files wait until ..."). So is, once per
    cause, a folder whose writers cannot be watched (FolderWriteWatch::takeFailureToTell).

    Thread: one thread at a time (the watch folder's listing thread). */
class WatchScanner
{
public:
    /** A file of a listing and whether it may be offered. */
    struct Listed
    {
        FolderListing::Entry entry;
        bool ready = false;
        bool afterLongerWait = false; ///< ready only because it stayed unchanged for the longer wait
        bool kept = false;            ///< processed already and kept in the folder with this version (never ready)
    };

    /** A file still held by a writer after the longer wait. */
    struct Held
    {
        juce::File file;
        juce::Time since; ///< when its version was first listed
    };

    /** One listing. */
    struct Scan
    {
        std::vector<Listed> files;  ///< in FolderListing's order
        std::vector<Held> heldLong; ///< each version once
        juce::StringArray pathsNotUtf8;
        bool complete = false;
        int folderError = 0;        ///< errno when the folder could not be listed; else 0
        juce::String folderProblem; ///< set by the watch folder: why it waits (a folder missing or refused); empty while it reads
        bool foldersMoved = false;  ///< set by the watch folder: another folder stands at a configured path
    };

    /** @param incompleteSettleMs  how long a file that is not proven whole, or whose writers
                                   cannot be told, must stay unchanged before it is ready
        @param writers             the writers of the folder's files; made here when null
        @param outputFolder        the watch output folder: the record of kept inputs
                                   (KeptInputs) is looked at, and one an earlier release kept
                                   there carried over; when empty, none is */
    WatchScanner (const juce::File& folder, int incompleteSettleMs, std::shared_ptr<InputWriters> writers = nullptr,
                  const juce::File& outputFolder = {});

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
        juce::int64 sinceMs = 0; // when this version was first seen, or its status last read fresh and found changed
        juce::Time since;        // when this version was first seen, as a date
        bool ready = false;
        bool afterLongerWait = false;
        bool heldLongTold = false;
        int provenWhole = -1;  // -1 not judged yet, else 0 or 1
        bool kept = false;     // processed already and kept in the folder with this version
        bool waitTold = false; // its longer wait was told (on the log), at this or an earlier version
    };

    /** The names of the files a listing found waiting the longer wait, by reason. */
    using Waits = std::map<juce::String, juce::StringArray>;

    void passOverKeptInputs (std::vector<Known>& current);

    void judge (Known& known, juce::int64 nowMs, Scan& scan, Waits& waits) const;
    void tellWaits (const Waits& waits) const;

    juce::File folder;
    juce::File outputFolder;
    bool recordLookedAt = false;
    int settleMs;
    std::shared_ptr<InputWriters> writers;
    std::vector<Known> previous; // the last complete listing, sorted
};
