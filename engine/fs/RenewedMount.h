#pragma once

#include "engine/fs/FileVersion.h"

#include <juce_core/juce_core.h>

/** Whether a file whose version changed is still the same file, seen through a renewed
    mount: a share that reconnects (NFS, SMB, sshfs, other FUSE file systems) gives its files
    a new device and often new inode numbers, while their content stays.

    On a file system that is not local (MountTable::isLocalFileSystemType), a file whose
    device or inode changed is the same file only when its folder's device changed too (the
    folder lies on another device now, the one the file lies on, while the file lay on its
    folder's device before) and its size, modification and change time are unchanged. On a
    local file system a new device or inode is always another file. Anywhere, a version that
    differs only in its change time where its link count changed too (a hard link of it made
    or removed: a backlog of links of one file, one deleted after its job) is the same file.

    Thread: any. */
struct RenewedMount
{
    /** The rule for versions already read. @param folderDeviceNow  the st_dev of the file's
        folder now; @param folderIsLocal  whether the folder lies on a local file system. */
    static bool sameFile (const FileVersion& before, const FileVersion& now, juce::uint64 folderDeviceNow, bool folderIsLocal) noexcept;

    /** The same, looking up the file's folder (one status call and one read of the mount
        table) only when the two versions differ in nothing but device and inode.
        @returns true when now.holdsWhatItHeldAt (before). */
    static bool sameFile (const juce::File& file, const FileVersion& before, const FileVersion& now);
};
