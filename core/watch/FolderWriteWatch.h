#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <sys/types.h>

/** Who writes the files of one folder, as the kernel's inotify events on the folder tell:
    a file written (IN_MODIFY, or made here: IN_CREATE) since its last IN_CLOSE_WRITE has a
    writer open while a description of it opened since is still open (IN_OPEN against
    IN_CLOSE_WRITE and IN_CLOSE_NOWRITE). Where every open of the file was seen (it was made
    in the folder, or made there under another name and renamed), a change made while none is
    open came through its name (a time set by `touch -c -m`, a truncate by name) and is no
    writer, and once every description is closed none is left. This sees writers of any owner
    on this machine, where a read lease (OpenForWriting) is refused for another owner's file.

    What the events cannot tell is "cannot tell", never "no writer": a file present before
    the watch began and not written since, one moved in from elsewhere and then changed with
    no open seen (a writer may hold it from before), every file after the event queue
    overflowed (IN_Q_OVERFLOW) until it is written or closed again, and every file while
    there is no watch (inotify refused, the folder missing). The program never opens an input
    for writing, so its own opens and other readers never make a writer.

    The events are read as they come, by a thread of its own blocked on the inotify
    descriptor, so that a flood of files moved or copied in at once never fills the kernel's
    queue between two listings (Reading::asEventsCome); each answer reads what is queued
    before it answers, too. Where that thread cannot be started, and for tests of a stalled
    reader (Reading::whenAsked), they are read only when an answer is asked for. Nothing of
    the folder is held open while it is watched: its descriptor is opened to add the watch
    and closed at once, so a disk or share holding it can be unmounted (the watch then ends,
    and is started again once a folder is there).

    A folder registered for the run (FolderHandles) is watched through its handle, and stays
    the one watched. Otherwise the watch follows the folder's path: when another folder is
    there (its device or inode changed: a bind mount swapped, the folder renamed and made
    again) or the watch is gone, each call starts a new one and forgets every answer of the
    old one. A watch that cannot be had (inotify's instances or watches used up, no
    descriptor left) is tried again at each call; its cause is kept for takeFailureToTell.

    Limits: two writers of one file where one closes while the other stays idle look like
    no writer; writes through a shared memory map send no event; writers on other machines
    (a network share) send none to this one. The kernel merges an event with an identical one
    still queued just before it: two opens of one file in a row count as one (a writer that
    opens a file at the very moment a reader does, and writes once the reader closed it,
    looks like none), two closes in a row as one (a file changed through its name while two
    readers held it looks written until it is closed after writing).

    Thread: any; one mutex guards the state, which the reading thread updates. */
class FolderWriteWatch
{
public:
    /** What the events tell of a file's writers. */
    enum class Writer
    {
        none,      ///< its last write was followed by a close for writing, or it came in whole
        open,      ///< written since its last close for writing, and opened since
        cannotTell ///< no event since the watch began or since the events were lost
    };

    /** When the events are read. */
    enum class Reading
    {
        asEventsCome, ///< by a thread of its own, as the kernel queues them
        whenAsked     ///< only when an answer is asked for (as a reader that stalls)
    };

    /** Starts watching the folder (its direct entries). Without inotify, or for a folder
        that cannot be watched, every answer is cannotTell (and the start is tried again).
        @param reading  when its events are read; by default as the process reads (see
                        setReadingByDefault). */
    explicit FolderWriteWatch (const juce::File& folder, std::optional<Reading> reading = std::nullopt);

    /** How watches made from now on without a reading of their own read their events
        (asEventsCome unless set). Tests set whenAsked to play a machine that stalls the
        reader, for the watches the watch folder makes. Thread: any. */
    static void setReadingByDefault (Reading reading) noexcept;
    ~FolderWriteWatch();

    /** Whether the folder's events are being read. */
    bool isWatching() const;

    /** What the events so far tell of the writers of the file of that name in the folder
        (after renewing the watch when the folder at its path changed or it is gone). */
    Writer writerOf (const juce::String& fileName);

    /** Why the folder cannot be watched ("inotify refused: Too many open files"), once per
        cause: empty while it is watched, while the folder is missing, and when the cause
        was taken already. A watch that worked again makes its next failure new. */
    juce::String takeFailureToTell();

    /** How many times the kernel dropped events of the folder (its queue overflowed) since
        this object was made. */
    int getNumOverflows() const;

private:
    class EventReader;

    /** What the events told of one file. */
    struct FileState
    {
        enum class Written
        {
            unknown, ///< no write or close for writing seen
            no,      ///< closed for writing since its last write, or came in whole
            yes      ///< written (or made) since its last close for writing
        };

        Written written = Written::unknown;
        int opens = 0;           // descriptions opened since and not closed
        bool opensKnown = false; // every open of it was seen
    };

    using Retired = std::unique_ptr<EventReader>;

    Retired renewIfReplaced();                                                              // under lock; returns a reader to end once the lock is let go
    Retired start();                                                                        // under lock; as renewIfReplaced
    Retired stop();                                                                         // under lock; as renewIfReplaced
    void takeEvents (const char* buffer, size_t size);                                      // under lock
    void takeEvent (std::uint32_t mask, std::uint32_t cookie, const std::string& fileName); // under lock

    /** Called by the reading thread when events are queued: takes them under the lock.
        @returns false once it is no longer the current reader, or the watch is gone: the
        thread then ends. */
    bool readQueuedBy (EventReader& from);

    const std::string path;
    const bool registered; // a folder held for the run: watched through its handle
    const Reading reading;
    mutable std::mutex lock;
    std::unique_ptr<EventReader> reader;
    bool watchGone = false; // the folder's watch ended (removed, unmounted)
    dev_t folderDevice = 0; // of the folder watched
    ino_t folderInode = 0;
    std::map<std::string, FileState> files; // by name
    std::uint32_t movedCookie = 0;          // of the last IN_MOVED_FROM, whose file may come back under another name
    FileState movedState;
    int numOverflows = 0;
    juce::String failure; // why the last start failed; empty while watched
    juce::String failureTold;

    JUCE_DECLARE_NON_COPYABLE (FolderWriteWatch)
};
