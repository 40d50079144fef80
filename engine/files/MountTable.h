#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** The kernel's mount table of this process (/proc/self/mountinfo) as read at one moment.

    It tells which mount a path lies on, whether a mount remembered earlier is still there
    (a share or disk that went away leaves its mount point as an empty folder of the disk
    below), and whether a file system is local: one whose writers are all on this machine.

    Thread: a plain value; read() may run on any thread (one read of a small kernel file). */
class MountTable
{
public:
    /** One line of the table. */
    struct Mount
    {
        int id = -1;
        juce::String mountPoint; ///< where it is mounted, as an absolute path
        juce::String root;       ///< the folder of the file system mounted there ("/" unless a bind mount)
        juce::String source;     ///< what is mounted: a device, "host:/path", "sshfs"...
        juce::String fsType;     ///< "ext4", "fuse.sshfs", "nfs4"...
        juce::uint64 device = 0; ///< the st_dev of its files

        bool operator== (const Mount& other) const noexcept
        {
            return mountPoint == other.mountPoint && root == other.root && source == other.source && fsType == other.fsType;
        }
    };

    /** The table now. Empty when /proc/self/mountinfo cannot be read. */
    static MountTable read();

    /** The table of a mountinfo text (escapes such as "\040" decoded). Lines it cannot
        read are left out. */
    static MountTable parse (const std::string& mountinfoText);

    /** The mount that a path lies on: the last mount (the one on top) whose mount point is
        the longest prefix of the path with its symbolic links resolved, or of its nearest
        existing ancestor when it does not exist. Nothing for a relative path or an empty
        table. Thread: any; the file system is asked for the real path only. */
    std::optional<Mount> mountOf (const juce::File& path) const;

    /** Whether the same mount (mount point, root, source and type) is mounted now. */
    bool isMounted (const Mount& remembered) const;

    /** Whether a file system of this type keeps all its writers on this machine: ext2/3/4,
        xfs, btrfs, f2fs, tmpfs, vfat, exfat, ntfs3 and fuseblk (a disk through FUSE). NFS,
        SMB/CIFS, sshfs and other FUSE file systems, 9p, Ceph and unknown types are not. */
    static bool isLocalFileSystemType (const juce::String& fsType);

    const std::vector<Mount>& getMounts() const noexcept { return mounts; }

private:
    std::vector<Mount> mounts; // in the kernel's order: a later mount covers an earlier one
};
