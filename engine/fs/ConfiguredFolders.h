#pragma once

#include "engine/fs/Folder.h"
#include "engine/fs/MountTable.h"

#include <juce_core/juce_core.h>

#include <optional>

#include <sys/types.h>

/** The folders the user configures for results (output, watch output, per-file report and
    summary folders) and the mount each lies on, so that a folder whose disk or share went
    away is never made again on the disk below its mount point, where its results would be
    hidden once the share is back.

    A configured folder's mount is remembered when the folder is chosen, when it is found or
    first made, or from the settings. It counts as missing, and is not made, when: no file
    system of the remembered one's type is mounted at its mount point (the mount point is an
    empty folder of the disk below), the one there has another identity (UUID or volume
    serial) where both are known, the folder now lies on another mount, or it existed while
    this program ran and is gone (renamed or deleted). A disk or share that comes back from
    another source (another device node, another host alias) is the folder's when the folder
    is there on it; it is then remembered as mounted now. A configured folder never seen
    whose remembered mount is there as it was is made, as on a first start.
    A configured folder is opened by FolderResolver's rule (from "/", a link followed only
    where it cannot have been planted; a refused one fails naming the link, its owner and the
    fix). During a batch (beginRun() to endRun()) it is held from its first opening, in the
    one register of held folders for the run's lifetime (FolderHandles::holdForRun), and at
    each later use its path is resolved again and compared (device and inode) with the folder
    held: where it no longer leads there (renamed, replaced, refused) it counts as missing;
    otherwise the work goes through the held folder. This register keeps the labels and
    mounts; it holds no descriptor itself.
    The folders below a configured folder ("non_compliant", "Compliant", "Unreadable") are
    made once it is there, each level made and entered from the handle of the one above it
    (mkdirat, openat with O_NOFOLLOW): a link at such a folder's name is never followed, and
    the folder fails with "<path> is a link, not a folder". A folder in no configured folder
    is made and opened by FolderResolver's rule.

    The register is process-wide. Thread: any; one lock, never held over file-system work. */
class ConfiguredFolders
{
public:
    /** Registers a folder the user chose, under the words it is named by in messages
        ("output folder"), and remembers the mount it lies on when it exists. A default File
        is ignored. Blocks on the file system (the folder's real path). */
    static void choose (const juce::File& folder, const juce::String& label);

    /** Registers a folder without looking at the file system (a default folder, or one read
        from the settings, whose remembered mount is given when the settings held one).
        An earlier registration of the same folder keeps what it learnt. */
    static void note (const juce::File& folder, const juce::String& label, const std::optional<MountTable::Mount>& mount = std::nullopt);

    /** The mount remembered for a registered folder; none when not known. */
    static std::optional<MountTable::Mount> rememberedMount (const juce::File& folder);

    /** Makes the folder and its missing parents, except that a registered folder it is or
        lies in must be usable (see the class comment): a missing one is not made and the
        result names it, missingText.
        @returns ok when the folder exists afterwards; the failure otherwise. Blocks on the
                 file system. */
    static juce::Result createFolder (const juce::File& folder);

    /** Makes the folder as createFolder does and opens it (O_PATH | O_DIRECTORY), so that files are
        made and moved into it through the folder held, not through its name, which another
        user of a shared folder may turn into a link meanwhile. A folder in a registered folder
        is reached level by level from the registered folder (the one held for the run where
        one is), never through a link.
        @returns the folder, or none with result set to the failure. */
    static Folder open (const juce::File& folder, juce::Result& result);

    /** As open(), for a caller that keeps the descriptor itself.
        @returns the handle (the caller's to close), or -1 with result set to the failure. */
    static int openFolder (const juce::File& folder, juce::Result& result);

    /** Opens a registered folder (made where it may be, as createFolder makes it) and holds
        it for the run until endRun(). Blocks on the file system: never on the message thread.
        @returns ok, or why it could not be opened (missing, refused: FolderResolver). */
    static juce::Result hold (const juce::File& folder);

    /** From now until endRun(), a registered folder is held from its first opening (a batch
        runs). Reads nothing. */
    static void beginRun();

    /** Lets every folder held for the run go (FolderHandles::endRun) and holds none from now
        on (the batch ended). Reads nothing. */
    static void endRun();

    /** "the output folder <path> is missing: connect its disk or share, or choose the folder
        again in the Preferences" */
    static juce::String missingText (const juce::String& label, const juce::File& folder);

    /** A user's name and id ("ann (1001)"), or "user id 1001" where no account has it, for
        messages that name who owns what. Thread: any (reentrant account lookup). */
    static juce::String userNameOf (uid_t uid);

    /** A user's account name ("ann"), or "user id 1001" where no account has it. */
    static juce::String accountNameOf (uid_t uid);

    /** A group's name ("audio"), or "group id 29" where no group has it. Thread: any. */
    static juce::String groupNameOf (gid_t gid);

    /** Writes the folder's remembered mount as attributes prefix + "MountPoint", "MountRoot",
        "MountSource", "MountType" and, when known, "MountIdentity"; nothing when none is
        remembered. */
    static void storeMount (juce::XmlElement& element, const juce::String& prefix, const juce::File& folder);

    /** The mount storeMount wrote under the prefix (settings without "MountIdentity" give
        an empty identity); none when the element holds none. */
    static std::optional<MountTable::Mount> readMount (const juce::XmlElement& element, const juce::String& prefix);
};
