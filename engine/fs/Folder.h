#pragma once

#include "engine/fs/Fd.h"
#include "engine/fs/FileVersion.h"
#include "engine/fs/InputFileOpen.h"
#include "engine/fs/NewFile.h"

#include <juce_core/juce_core.h>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

/** A folder held open (O_PATH | O_DIRECTORY), and the path it was reached by, which names it in
    messages. Everything done below it goes through the descriptor: another user of a shared
    folder may turn the path into a link, or rename another folder onto it, at any moment, and
    the path would then lead into their folder. Names given are single names in this folder.

    Move-only: the descriptor has one owner (Fd). Thread: an object is used by one thread at a
    time, or shared read-only (every call is const). Every call blocks on the file system. */
class Folder
{
public:
    Folder() = default;

    /** Takes the folder open as descriptor (O_PATH | O_DIRECTORY), reached by path. */
    Folder (Fd descriptor, const juce::File& path) noexcept;

    /** Opens path from "/" by the rule for links (FolderResolver, LinkRule).
        @param missing  when given, set where nothing is at the path (ENOENT)
        @returns the folder, or none with result set: FolderResolver's refusal or the system's
                 failure, each naming the path. */
    static Folder resolve (const juce::File& path, juce::Result& result, bool* missing = nullptr);

    bool isOpen() const noexcept { return descriptor.isOpen(); }
    explicit operator bool() const noexcept { return isOpen(); }

    /** The descriptor, still owned here; -1 when none. */
    int fd() const noexcept { return descriptor.get(); }

    /** The path it was reached by, which it may no longer be at. */
    const juce::File& path() const noexcept { return reachedBy; }

    /** A second, independent hold of the same folder; none when not open or the duplicate fails. */
    Folder duplicate() const;

    /** Whether path still resolves, by the rule for links, to this very folder (device and inode). */
    bool stillAt (const juce::File& path) const;

    /** Whether both hold the same folder; false when either is not open. */
    bool isSameAs (const Folder& other) const;

    /** Opens the folder name below, made where missing when makeMissing says so, never through a
        link: a link or a file there fails ("<path> is a link, not a folder"). One another user
        made is used only while this process may write it.
        @returns the folder, or none with result set naming the path below. */
    Folder enter (const juce::String& name, juce::Result& result, bool makeMissing = true) const;

    /** Opens name as an input (InputFileOpen's rules: the name followed by the rule for links,
        looked at before it is opened, never a FIFO's writer awaited). */
    InputFileOpen::Opened openInput (const juce::String& name, int extraFlags = 0) const;

    /** Creates name new (NewFile: anything at the name fails with EEXIST and stays as it is).
        @returns the file open for writing, or none with errno set. */
    Fd createNew (const juce::String& name, mode_t mode = 0644) const;

    /** Renames name to newName in to without ever replacing what has newName (FileTransfer's
        rename that keeps its target). @returns 0, EEXIST when the name is taken, or the errno. */
    int moveKeepingTarget (const juce::String& name, const Folder& to, const juce::String& newName) const;

    /** How removeIfStill judges a link at the name. */
    enum class Links
    {
        judgedThemselves, // its own status (a file placed is never a link)
        judgedByTheirFile // the status of the file it leads to (an input read through a link)
    };

    /** Removes name only while it holds a file that isSame accepts (its status, looked at without
        following a link unless links says so): renamed aside to a hidden name first, compared,
        then deleted (a link, never the file it leads to), or moved out to returnTo (a path, never
        over anything there) when one is given, or renamed back when it is another file.
        @returns 0 when removed, ENOENT when nothing has the name, ESTALE when another file has
                 it (it stays), or the error number of the failed step. */
    int removeIfStill (const juce::String& name, const std::function<bool (const FileVersion& now)>& isSame,
                       Links links = Links::judgedThemselves, const juce::File& returnTo = {}) const;

    /** The status of name, a link looked at itself unless followLink. @returns false, errno set,
        when there is nothing to look at. */
    bool statusOf (const juce::String& name, struct stat& status, bool followLink = false) const;

    /** Puts the folder's entries on the disk (fsync). A file system that cannot sync a folder
        (EINVAL) counts as synced. @returns 0, or the error number of the open or the sync. */
    int sync() const;

    /** Gives the descriptor up without closing it; the caller owns it (-1 when none). */
    [[nodiscard]] int release() noexcept { return descriptor.release(); }

private:
    Fd descriptor;
    juce::File reachedBy;
};
