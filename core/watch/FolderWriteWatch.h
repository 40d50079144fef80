#pragma once

#include "engine/naming/FolderHandles.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <sys/types.h>

/** Who writes the files of one folder, as the kernel's inotify events on the folder tell:
    a file written (IN_MODIFY, or IN_CREATE / IN_MOVED_TO of an empty file) since its last
    IN_CLOSE_WRITE has a writer open. This sees writers of any owner on this machine, where a
    read lease (OpenForWriting) is refused for another owner's file.

    What the events cannot tell is "cannot tell", never "no writer": a file present before
    the watch began and not written since, every file after the event queue overflowed
    (IN_Q_OVERFLOW) until it is written or closed again, and every file while there is no
    watch (inotify refused, the folder missing). The program never opens an input for
    writing, so its own opens and other readers never count.

    A folder held for the run (FolderHandles) is watched through its handle, and stays the one
    watched. Otherwise the watch follows the folder's path: when another folder is there (its device or inode
    changed: a bind mount swapped, the folder renamed and made again) or the watch is gone,
    each call starts a new one and forgets every answer of the old one. A watch that cannot
    be had (inotify's instances or watches used up, no descriptor left) is tried again at
    each call; its cause is kept for takeFailureToTell.

    Limits: two writers of one file where one closes while the other stays idle look like
    no writer; writes through a shared memory map send no event; writers on other machines
    (a network share) send none to this one.

    Thread: any; one mutex guards the state, and a call reads the events pending (a
    non-blocking read) before it answers. */
class FolderWriteWatch
{
public:
    /** What the events tell of a file's writers. */
    enum class Writer
    {
        none,      ///< its last write was followed by a close for writing, or it came in whole
        open,      ///< written since its last close for writing
        cannotTell ///< no event since the watch began or since the events were lost
    };

    /** Starts watching the folder (its direct entries). Without inotify, or for a folder
        that cannot be watched, every answer is cannotTell (and the start is tried again). */
    explicit FolderWriteWatch (const juce::File& folder);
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

private:
    void renewIfReplaced();   // under lock
    void start();             // under lock
    void stop();              // under lock
    void readPendingEvents(); // under lock

    const std::string path;
    const std::shared_ptr<const FolderHandles::Handle> heldFolder; // the folder held for the run, if any
    mutable std::mutex lock;
    int inotifyFd = -1;
    int watchId = -1;
    int folderFd = -1;      // to look at the size of a file that came in
    dev_t folderDevice = 0; // of the folder watched
    ino_t folderInode = 0;
    std::map<std::string, bool> writing; // by name: whether written since its last close for writing
    juce::String failure;                // why the last start failed; empty while watched
    juce::String failureTold;

    JUCE_DECLARE_NON_COPYABLE (FolderWriteWatch)
};
