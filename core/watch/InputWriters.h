#pragma once

#include "core/watch/FolderWriteWatch.h"
#include "engine/fs/FileVersion.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

/** Whether the files of the watch input folder have a writer, told every way this machine
    can: a read lease (OpenForWriting) where the program may take one (its own files, or with
    CAP_LEASE), else the folder's inotify events (FolderWriteWatch). On a folder that is not
    on a local file system (MountTable::isLocalFileSystemType) writers on other machines are
    never seen, so there it cannot tell. Nor can the events tell of a file with more than one
    name (a hard link): a writer of its other name, in another folder, sends none here; only
    the lease tells of such a file.

    It also keeps the versions the watch folder offered only after the longer wait, which
    its workers may delete even where their writers cannot be told (mayDeleteInput).

    The watch folder makes one per start and registers it; a worker finds the one of its
    input's folder by the input's path.

    Thread: any; each object has one mutex, the registry another. */
class InputWriters
{
public:
    enum class Writer
    {
        none,      ///< no writer has the file open on this machine, and the folder is local
        open,      ///< some process holds it open for writing (or a lease on it)
        cannotTell ///< neither the lease nor the events can tell
    };

    /** Starts the inotify watch of the folder. @param folderIsLocal  whether every writer of
        the folder's files is on this machine. */
    InputWriters (const juce::File& folder, bool folderIsLocal);

    /** The writers of a file in the folder now. Opens it read-only for a moment. */
    Writer of (const juce::File& file);

    /** Why the folder's events cannot be read, once per cause (FolderWriteWatch::
        takeFailureToTell); empty when there is nothing new to tell. */
    juce::String takeWatchFailureToTell() { return events.takeFailureToTell(); }

    /** The folder watched. */
    const juce::File& getFolder() const noexcept { return folder; }

    /** Whether every writer of the folder's files is on this machine. */
    bool isFolderLocal() const noexcept { return local; }

    /** Notes that the file was offered at this version only after the longer wait. */
    void noteOfferedAfterLongerWait (const juce::File& file, const FileVersion& version);

    /** Takes over the versions another one noted as offered after the longer wait (the watch
        started anew on the folder at the same path: a share mounted again). */
    void takeOfferedFrom (InputWriters& other);

    /** Makes it the one workers find for its folder (replacing one registered before for
        the same folder). */
    static void registerFor (const std::shared_ptr<InputWriters>& writers);

    /** Removes it from the registry; nothing when another one took its place. */
    static void unregister (const std::shared_ptr<InputWriters>& writers);

    /** The one registered for that folder; null when none is. A worker keeps the one of its
        input's folder from its job's start to its end (mayDelete), so that a watch that
        stops meanwhile (the end of a run, the window's stop) does not take from a job that
        is placing its output what tells it that it may delete its input. */
    static std::shared_ptr<InputWriters> registeredFor (const juce::File& folder);

    /** Whether a worker may delete a watch input of this folder it read at the version
        `opened`, as far as its writers go: not while a writer holds it open; where its
        writers cannot be told (another owner's file present before the watch began, a folder
        on a share), only when it was offered after the longer wait at that version. The
        caller checks that the file still is the one read. */
    bool mayDelete (const juce::File& input, const FileVersion& opened);

    /** mayDelete of the one registered for the input's folder. With none registered (the
        watch stopped before the job began) only a lease on a local file system can allow
        it. */
    static bool mayDeleteInput (const juce::File& input, const FileVersion& opened);

private:
    const juce::File folder;
    const bool local;
    FolderWriteWatch events;

    std::mutex lock;
    std::map<juce::String, FileVersion> offeredAfterLongerWait; // by full path

    JUCE_DECLARE_NON_COPYABLE (InputWriters)
};
