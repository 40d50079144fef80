#pragma once

#include "engine/fs/Folder.h"

#include <juce_core/juce_core.h>

#include <memory>

#include <optional>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

/** The one register of the folders the program holds open, so that what lies in them is
    reached through the folder known, never by a path another user of a shared folder can turn
    into a link to elsewhere. Each folder is registered under its path, as a Folder; code that
    meets a file of such a folder (an input's open, its deletion, a report below the output)
    asks for the folder and names the file relative to it.

    A folder is registered for one of three lifetimes:
    - held (hold): its descriptor kept for as long as the returned Handle lives;
    - known (know: a batch's input folders, the watch folder's input and output): its
      identity, device and inode, kept for as long as the returned Known lives; at each use
      its path is resolved again by FolderResolver's rule and compared with it. A known folder
      not at its path at a use gives a handle whose fd is -1: nothing is reached in it, and
      nothing by its path either. Its descriptor is kept between uses only where asked (a
      batch's input folders), for at most maxKeptOpen folders at once, those used last: a
      batch over more folders than the open-file limit runs whole. Otherwise nothing of it is
      held between uses, so that a disk or share holding it can be unmounted meanwhile;
    - held for a batch run (holdForRun: the configured folders, ConfiguredFolders): held
      until endRun(). These answer heldForRun only, never of() or holding(): a configured
      folder is reached through ConfiguredFolders, which compares its path with it at each use.

    Thread: any; one lock over the register, never held across file-system work. */
class FolderHandles
{
public:
    /** An open folder (O_PATH | O_DIRECTORY), closed when the last user lets it go. */
    struct Handle
    {
        Handle (const juce::File& folderToName, int descriptor) noexcept
            : held (Fd (descriptor), folderToName)
            , folder (folderToName)
            , fd (descriptor)
        {
        }

        /** Takes the folder held, which the handle owns from now (fd -1 when it is not open). */
        explicit Handle (Folder heldFolder) noexcept
            : held (std::move (heldFolder))
            , folder (held.path())
            , fd (held.fd())
        {
        }

        const Folder held;       ///< owns the descriptor; what is done below the folder goes through it
        const juce::File folder; ///< the configured path it was opened from
        const int fd;

        JUCE_DECLARE_NON_COPYABLE (Handle)
    };

    /** A folder known by its identity; the registration lasts while this object does. */
    struct Known
    {
        Known (const juce::File& folderToName, dev_t deviceKnown, ino_t inodeKnown, bool keepsOpen) noexcept
            : folder (folderToName)
            , device (deviceKnown)
            , inode (inodeKnown)
            , keepOpen (keepsOpen)
        {
        }
        ~Known();

        const juce::File folder;
        const dev_t device;
        const ino_t inode;
        const bool keepOpen;

        JUCE_DECLARE_NON_COPYABLE (Known)
    };

    /** How many known folders keep their descriptors open at once, at most (fewer where the
        open-file limit is low: an eighth of it). */
    static constexpr int maxKeptOpen = 64;

    /** Registers the folder open as fd (the caller keeps fd) as known by its identity,
        replacing an earlier registration of the same path. Where keepOpen, a duplicate of fd
        is kept as its handle until it is among the least used. @returns the registration,
        null when fd cannot be looked at. */
    static std::shared_ptr<const Known> know (const juce::File& folder, int fd, bool keepOpen);

    /** The registration of exactly that folder as known; null when it is not known. */
    static std::shared_ptr<const Known> knownAs (const juce::File& folder);

    /** Registers fd (which the handle owns from now) as the folder's, replacing an earlier
        registration of the same path. The registration lasts while the returned handle does. */
    static std::shared_ptr<const Handle> hold (const juce::File& folder, int fd);

    /** The handle registered for exactly that folder; null when none is. For a known folder,
        a handle of it reached now (see the class comment): fd -1 when another folder, or
        none, is at its path. Blocks on the file system for a known folder. */
    static std::shared_ptr<const Handle> of (const juce::File& folder);

    /** The handle of the registered folder that file lies directly in; null when none. */
    static std::shared_ptr<const Handle> holding (const juce::File& file) { return of (file.getParentDirectory()); }

    /** Where file is, or lies below, a held folder: the held folder's present path (as
        /proc/self/fd tells it, links resolved) with file's levels below it; else none. */
    static std::optional<juce::File> resolvedBelowHeld (const juce::File& file);

    /** Whether something is at file's name, looked at as NameStatus does (a link
        followed by its path only). */
    static bool exists (const juce::File& file);

    /** Whether a folder is at file's name, looked at as NameStatus does (a link
        followed by its path only). */
    static bool isFolder (const juce::File& file);

    /** Whether something other than a folder is at file's name, looked at as NameStatus does (a link
        followed by its path only). */
    static bool existsAsFile (const juce::File& file);

    /** Opens folder where it is, or lies below, a folder held or known (as of() answers it):
        once that folder's path still leads to it (Folder::stillAt; else it counts as
        missing), each level below is entered, and made where missing when makeMissing says
        so (Folder::enter), never through a link.
        @param fd  the handle (the caller's to close), or -1 with result set to the failure
        @returns false when no folder held holds it (fd and result are left as they were). */
    static bool reachBelowHeld (const juce::File& folder, int& fd, juce::Result& result, bool makeMissing = true);

    /** Holds a duplicate of folder for the batch run under path until endRun(), unless one is
        held under path already (which stays). of() and holding() never answer it.
        @returns a duplicate of the folder held under path now; none when nothing is held, or
                 the duplicate fails (the caller keeps its own folder). */
    static Folder holdForRun (const juce::File& path, const Folder& folder);

    /** A duplicate of the folder held for the run under exactly that path; none when none is. */
    static Folder heldForRun (const juce::File& path);

    /** Lets the folder held for the run under exactly that path go (a folder chosen again). */
    static void stopHoldingForRun (const juce::File& path);

    /** Lets every folder held for the run go (the batch ended). */
    static void endRun();
};
