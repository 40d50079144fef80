#pragma once

#include "core/Core.h"
#include "core/watch/InputFolderLock.h"
#include "core/watch/InputWriters.h"
#include "core/watch/WatchScanner.h"
#include "core/watch/WatchedFolders.h"
#include "engine/fs/StagingFileSweeper.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

/** Feeds the files that appear in the watch-folder input folder into the Core as
    watch-folder jobs and starts a watch-folder run for them.

    The input folder (IOProvider "WatchfolderInputDir", files only, hidden files ignored) is
    read on the watch folder's own thread ("DirectoryWatchThread") every 3000 ms (settable),
    one plain reading sorted once (FolderListing), so a folder of thousands of files is
    listed in a moment. A file is offered to the Core once it is ready (WatchScanner): two
    consecutive listings showed it the same, no other program holds it open for writing, and
    its container does not say it holds more than it does, or it has stayed unchanged for
    incompleteSettleMs (60 s) since. So a file that is still being copied or recorded, also
    one whose copy stalls for a while, is never imported, moved or deleted. The files found
    ready are offered a few hundred per timer callback, so the first jobs start, and the
    window stays responsive, while the rest are still being offered.

    Each file is offered once per version: a file that stays in the folder (its import was
    refused, or its job failed for the file's own content and kept the input) is offered
    again only after its size, modification or change time changes, after another file took its
    place (device and inode differ: a copy renamed onto it, even one that kept the size and
    time, as `cp -p` or `rsync -t` do), or after it left the folder. A new version refused
    because a job of the same path is still in the list (its job had opened the file it
    replaced) is offered again at the next listing. An input whose job failed for a cause
    outside the file (an output or pass file could not be written, ProcessingJob::
    failedOutsideTheInput) is told once, naming the file and the cause, and offered again
    every retryIntervalMs (60 s) while it stays; the same cause (the failing step, its folder
    and the error number, FailedStep::isSameCause) is not told again, whatever file its text
    names. A file the system refused (no descriptor left, a share's connection gone:
    FailedStep::isRefusalOfTheSystem), at its import or in its job, is such an input too;
    each such cause is told once for all files. An output
    name the disk refuses (FailedStep::nameRefused) fails the same way on every try: it is
    told as a file left in the folder, below, and not tried again until the file changes.

    Every file the watch folder leaves in its input (the import refused it, or its job failed
    for the file's own content or a refused output name) or moves to "Unreadable" is told
    once per version, in the log and to the user, with its name and cause; the files one
    turn of offers leaves are told in one message. An input folder that cannot be listed
    (missing, not readable) is told once with the system's cause, and again once it can be
    listed.

    The input and output folders are resolved when watching starts and known by their identity
    for the run (WatchedFolders), held only while used: everything in them is reached through
    a handle of the folder known. At each reading their paths are resolved again: where
    another folder that nobody but root and the program's user could have put there stands
    (a disk or share mounted again), watching starts anew on it; where another folder stands
    in a folder others may write, or a path is missing or refused (a link another user
    planted), that is told once and nothing is read from either folder until the folder known
    stands at the path again (or, for a missing one, a folder the rule accepts).

    An input whose job is done but that stays in the folder (it could not be deleted, or
    was kept since it was cut) is remembered with its version in a record in the user's state
    folder (KeptInputs); a problem with that record is told once: neither a listing nor a later start offers that version again, and
    the user is told once why it stays (watchInputsKept). On a share, a file seen through a
    renewed mount (a new device and inode, nothing else changed) is the file offered before
    (RenewedMount).

    Only regular files are offered: a FIFO, device or socket stays where it is, never
    opened (and is told as left, below). A symbolic link is offered only where its owner owns
    the file it leads to, or it is the program's user's own (InputFileOpen); another is left,
    never opened, and told once as a link to a file of another user. A file whose path is not UTF-8 by its bytes (PathBytes::isUtf8) is left out of
    the listing and stays where it is, never opened, moved or deleted: it is named once in
    the log and to the user (one message for those a listing finds first), again only after
    it left the folder and came back. A file of an unsupported type is moved to "Unreadable"
    inside the watch-folder output folder, under a free name (a file already there is never
    overwritten); without an existing output folder it stays where it is.

    Watching does not start when the input and output folders are the same folder or one
    lies inside the other (the outputs would be imported again); the user is told why. One
    program at a time takes the input folder's files: the watch holds the folder's lock
    (InputFolderLock) from a reading that finds takes in hand (waiting, offered, or in a job
    not ended) until a reading finds none, and offers a take only while it holds it; between,
    nothing of the folder is held, so that its disk can be unmounted. A start, or a reading
    with takes in hand, that finds another program holding the lock (its process and user are
    named) tells that once and tries again at every listing interval. Where the lock file
    cannot be made, the folder is watched without it and the user is told once. A file still held open for writing after the longer wait is named
    once, with the time since when it is held; it is taken once closed.
    Each start removes, on a thread of its own, the staging files that runs which died
    left in the output folder and its "non_compliant" folder (StagingFileSweeper).

    Threads: every method runs on the message thread; only the folder listing runs on the
    watch thread. */
class WatchFolder : public Core::WatchFolderControl,
                    private juce::AsyncUpdater,
                    private juce::Timer
{
public:
    static constexpr int rescanIntervalMs = 3000;
    static constexpr int defaultIncompleteSettleMs = 60000;
    static constexpr int defaultRetryIntervalMs = 60000;
    static constexpr int offersPerTurn = 256;
    static constexpr int stopWaitMs = 2000;
    static constexpr const char* unreadableFolderName = "Unreadable";
    static constexpr const char* messageTitle = "Watch folder";

    /** Nothing is started. @param core  receives the imports and the runs; must outlive
        this object. */
    explicit WatchFolder (Core& core);

    /** Stops watching (waiting for the listing thread). */
    ~WatchFolder() override;

    /** Starts watching the current "WatchfolderInputDir", or points the watch at it when
        it changed. Without an input folder nothing is watched. When the folders are
        unusable together (checkFolders), watching stops (or does not start) and the user
        gets a message through the Core's message sink. */
    void start() override;

    /** Stops the listing thread (waiting up to stopWaitMs, never ending it by force: one
        the kernel still holds is left to end on its own, told once) and forgets the listing
        in progress and the files not yet offered. Nothing when not watching. The record of
        the files already offered is kept. The input folder's lock is released off the
        message thread (InputFolderLock::release): waited for up to its own bound, and, where
        the listing was held, neither waited for nor its file removed. */
    void stop() override;

    /** Told by the Core when a watch-folder job failed; see the class comment. */
    void watchJobFailed (const juce::StringArray& inputFiles, const juce::String& reason, bool outsideTheInput,
                         const FailedStep& failedStep) override;

    /** Told by the Core when a watch-folder job is done but inputs of it stay (they could not
        be deleted): each note is logged and shown to the user. */
    void watchInputsKept (const juce::StringArray& notes) override;

    /** Whether the folder is being watched, or a start waits for another program's lock. */
    bool isWatching() const noexcept { return listingThread != nullptr || lockRetry.isTimerRunning(); }

    /** Sets the sentence that tells how to use another folder that stands at a configured
        path and is not taken up (WatchedFolders::chooseAgainAdvice unless set: the window's
        Preferences). */
    void setNewFolderAdvice (const juce::String& sentence) { newFolderAdvice = sentence; }

    /** Sets the time between two listings (rescanIntervalMs unless set; at least 1 ms).
        Takes effect at the next start(). Tests shorten it. */
    void setRescanIntervalMs (int milliseconds) noexcept { intervalMs = juce::jmax (1, milliseconds); }

    /** Sets how long a file whose container claims more than it holds must stay unchanged
        before it is offered (defaultIncompleteSettleMs unless set). Takes effect at the next
        start(). Tests shorten it. */
    void setIncompleteSettleMs (int milliseconds) noexcept { incompleteSettleMs = juce::jmax (0, milliseconds); }

    /** Sets how long an input whose job failed for a cause outside it waits before it is
        offered again (defaultRetryIntervalMs unless set). Tests shorten it. */
    void setRetryIntervalMs (int milliseconds) noexcept { retryIntervalMs = juce::jmax (1, milliseconds); }

    /** How many takes the input folder holds now that the next start takes up: its files
        but those kept as processed or judged (KeptInputs) and those told as left for their
        own content at the version they have. A take not started, stopped before it placed
        anything, waiting to be unchanged or to be tried again counts. Reads the folder of the
        last start (resolved as a start does) on a thread of its own, waited for up to
        stopWaitMs; 0 without a start. Thread: message. Call once the watch stopped and the
        workers ended.
        @returns the count, or nothing where the folder could not be read whole in time (its
                 disk or share does not answer: that thread is left to end on its own, and
                 the caller ends the process without destroying what it uses,
                 ProcessExit::leavingThreads) or did not answer the last listing. */
    std::optional<int> countTakesLeft() const;

    /** Called on the message thread for each file moved to "Unreadable" (its import refused it
        as a file of another type): the file as it was in the input, where it went and the
        import's error. */
    std::function<void (const juce::File& file, const juce::File& movedTo, const ImportError& error)> onMovedToUnreadable;

    /** How many complete listings were looked at since construction. */
    int getNumListings() const noexcept { return numListings; }

    /** How many files the Core took (imports that succeeded) since construction. */
    int getNumTaken() const noexcept { return numTaken; }

    /** Waits until the staging files of the starts so far are swept. For tests and the
        headless program, never a window's message thread. @returns false on time-out. */
    bool waitForStagingSweep (int timeoutMs) { return stagingSweeper.waitUntilIdle (timeoutMs); }

    /** Why these folders cannot be watched together, or ok: the input folder must not
        equal the output folder, nor lie inside it or contain it (paths compared with
        symbolic links resolved). ok when either folder is unset. */
    static juce::Result checkFolders (const juce::File& inputFolder, const juce::File& outputFolder);

private:
    class Postbox;
    class ListingThread;
    using Entry = FolderListing::Entry;

    /** An input whose job failed for a cause outside it. */
    struct Failure
    {
        FailedStep toldStep;   // the cause told: step, folder and error number
        juce::String toldText; // for a failure that named no step, its text
        juce::int64 retryAtMs = 0;
    };

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void post (WatchScanner::Scan scan);

    /** Tells KeptInputs the profile and mode the watch's jobs are judged under now. */
    void judgeUnderCurrentProfile();
    void lookAt (const WatchScanner::Scan& scan);
    void offerSome();
    bool offer (const Entry& entry);
    void tellAboutNamesNotUtf8 (const juce::StringArray& refusedPaths);
    void tellAboutHeldFiles (const std::vector<WatchScanner::Held>& held);
    bool takeFolderLock (const juce::File& inputFolder);
    bool hasTakesInHand (const WatchScanner::Scan& scan) const;
    bool holdLockWhileTakesInHand (const WatchScanner::Scan& scan);
    void tellLockHeld (const juce::File& inputFolder);
    void tellLockProblem();
    void log (const juce::String& line) const;
    void tellUser (const juce::String& text) const;
    void tellUser (const DialogMessage& message) const;
    void noteLeft (const Entry& version, const juce::String& line, bool processedAsCut = false);
    void tellLeftFiles();
    void lookAtFolderProblem (const juce::String& problem);
    void startListing();

    /** Starts the watch again while another program holds the input folder's lock. */
    struct LockRetry : juce::Timer
    {
        explicit LockRetry (WatchFolder& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void timerCallback() override { owner.start(); }
        WatchFolder& owner;
    };

    /** Starts the listing thread again while memory is too short for it. */
    struct ListingStartRetry : juce::Timer
    {
        explicit ListingStartRetry (WatchFolder& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void timerCallback() override { owner.startListing(); }
        WatchFolder& owner;
    };

    Core& core;
    std::unique_ptr<ListingThread> listingThread;
    ListingStartRetry listingStartRetry{*this};
    LockRetry lockRetry{*this};
    juce::String lockHolderTold; // the other program's lock as told, so that it is told once
    juce::String newFolderAdvice{WatchedFolders::chooseAgainAdvice};
    static constexpr int listingStartRetryMs = 1000;
    std::mutex scanLock;
    std::optional<WatchScanner::Scan> latestScan; // under scanLock: posted, not yet looked at

    StagingFileSweeper stagingSweeper;
    InputFolderLock folderLock;
    juce::String lockProblemTold;          // the lock file problem told, so it is told once
    std::shared_ptr<InputWriters> writers; // of the folder watched, registered for the workers
    std::vector<Entry> toOffer;            // ready files of the last listing, not yet offered
    size_t nextToOffer = 0;
    std::map<juce::String, Entry> offeredFiles; // by full path: the version last offered
    juce::String judgement;                     // the profile and mode the watch judges under
    std::map<juce::String, Failure> failures;   // by full path
    std::set<std::string> namesNotUtf8Told;     // paths' bytes: the files left out and named
    std::map<juce::String, Entry> leftTold;     // by full path: the version told as left or moved
    juce::StringArray leftToTell;               // lines of files left, told at the end of a turn
    juce::StringArray cutToTell;                // lines of cut takes processed, told alike
    juce::File listedFolder;                    // the input folder of the last start
    juce::String folderProblemTold;             // why the watch waits, as told; empty: it reads
    std::shared_ptr<WatchedFolders> watched;    // the input and output folders held for this start
    int intervalMs = rescanIntervalMs;
    int incompleteSettleMs = defaultIncompleteSettleMs;
    std::set<int> systemRefusalsTold; // error numbers of refusals of the system told (FailedStep::isRefusalOfTheSystem)
    int retryIntervalMs = defaultRetryIntervalMs;
    int numListings = 0;
    int numTaken = 0;
    bool destroying = false;
    bool listingLeft = false; // the last stop left the listing held by a disk or share that does not answer

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchFolder)
};
