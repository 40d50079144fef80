#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

/** Removes the staging files (see StagingFileName) that runs which died left behind: on a
    thread of its own ("StagingFileSweeper"), since a folder may hold thousands of files.

    A file is removed only when all of these hold: its name is exactly one of
    StagingFileName's forms, it is a regular file (a link is never followed) of this user,
    and StagingFileName::check says its maker ended (given the file's modification time,
    which judges a maker of another boot). On a file system that is not local
    (MountTable::isLocalFileSystemType: a share), whose owners the share maps as it likes, a
    regular file of any owner counts as this user's: its name alone, this host and a process
    or boot that ended, says it is a leftover of this machine. Everything else stays: files of
    a program still running, of another host, namespace or (on a local disk) user, and names of any other
    form, earlier versions' "temp_<hex>.sonoTemp" included. Only the folder's own entries
    are looked at, never its subfolders.

    Thread: sweep() and waitUntilIdle() from any thread; neither waits on file-system work
    (sweep() takes a lock only the queue is held under). */
class StagingFileSweeper : private juce::Thread
{
public:
    /** What one folder's sweep removed. */
    struct Result
    {
        int numRemoved = 0;
        juce::int64 numBytesRemoved = 0;
    };

    /** Nothing runs until the first sweep(). */
    StagingFileSweeper();

    /** Stops the sweep after the file at hand and waits for its thread to end. */
    ~StagingFileSweeper() override;

    /** Queues the folders (default Files ignored) and starts the thread when it is not
        running. A folder that does not exist is passed over. Each folder that lost files
        is logged once, with their number and size. When the thread cannot be started, the
        folders are dropped (logged), so that waitUntilIdle never waits for them. */
    void sweep (const juce::Array<juce::File>& folders);

    /** Waits until every folder queued so far was swept. For the headless program and
        tests: never call it on a window's message thread.
        @returns false when timeoutMs ran out first. */
    bool waitUntilIdle (int timeoutMs);

    /** Sweeps one folder now, on the calling thread, checking shouldStop (when given)
        before each entry. Nothing is removed when this process's own maker is not known
        (StagingFileName::Maker::isKnown). Blocks on the file system. */
    static Result sweepFolder (const juce::File& folder, const std::function<bool()>& shouldStop = {});

    /** The folders a start of the program sweeps: the system's temporary folder, when
        outputFolder is set that folder and its "non_compliant" folder, and the report
        folders given (reports are written under staging names too). */
    static juce::Array<juce::File> startFolders (const juce::File& outputFolder, const juce::Array<juce::File>& reportFolders = {});

private:
    void run() override;

    std::mutex mutex;
    std::condition_variable idleChanged;
    std::deque<juce::File> queue; // under mutex
    bool busy = false;            // under mutex: a folder is being swept

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StagingFileSweeper)
};
