#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

/** The kernel's mount table of this process (/proc/self/mountinfo) as read at one moment.

    It tells which mount a path lies on, whether a mount remembered earlier is there again
    (a share or disk that went away leaves its mount point as an empty folder of the disk
    below; one that came back may come from another device node or host alias), and whether
    a file system is local: one whose writers are all on this machine.

    Thread: a plain value; read() may run on any thread (one read of a small kernel file). */
class MountTable
{
public:
    /** One line of the table. */
    struct Mount
    {
        int id = -1;
        juce::String mountPoint;   ///< where it is mounted, as an absolute path
        juce::String root;         ///< the folder of the file system mounted there ("/" unless a bind mount)
        juce::String source;       ///< what is mounted: a device, "host:/path", "sshfs"...
        juce::String fsType;       ///< "ext4", "fuse.sshfs", "nfs4"...
        juce::uint64 device = 0;   ///< the st_dev of its files
        juce::String identity;     ///< the file system's own UUID or volume serial (its name in
                                   ///< /dev/disk/by-uuid); empty when none can be read
        juce::String superOptions; ///< the file system's own options ("rw,user_id=1002,...")

        bool operator== (const Mount& other) const noexcept
        {
            return mountPoint == other.mountPoint && root == other.root && source == other.source && fsType == other.fsType && identity == other.identity;
        }

        /** Whether it is the file system remembered, mounted again, whatever it is mounted
            from now (another device node, another host alias): the same mount point and
            type, and the same identity where both are known. A file system with another
            identity is another disk. Whether the folder wanted is on it the caller checks. */
        bool isMountedAgainAs (const Mount& remembered) const noexcept
        {
            return mountPoint == remembered.mountPoint && fsType == remembered.fsType && (identity.isEmpty() || remembered.identity.isEmpty() || identity == remembered.identity);
        }
    };

    /** The table now, with the identities this user can read in /dev/disk/by-uuid. Empty
        when /proc/self/mountinfo cannot be read. */
    static MountTable read();

    /** The identities of the mounts of block devices, as the links of the folder (normally
        /dev/disk/by-uuid, which udev keeps) name them: a link whose device is the mount's
        (its major:minor, or the device its source names, as a disk through FUSE shows)
        gives the link's name. Mounts without one keep an empty identity. Nothing when the
        folder is missing (no udev) or cannot be read. Thread: any; reads the folder. */
    void readIdentities (const juce::File& byUuidFolder);

    /** The table of a mountinfo text (escapes such as "\040" decoded). Lines it cannot
        read are left out. */
    static MountTable parse (const std::string& mountinfoText);

    /** The mount that a path lies on: the last mount (the one on top) whose mount point is
        the longest prefix of the path with its symbolic links resolved, or of its nearest
        existing ancestor when it does not exist. Nothing for a relative path or an empty
        table. Thread: any; the file system is asked for the real path only. */
    std::optional<Mount> mountOf (const juce::File& path) const;

    /** The mount that the file or folder open as fd lies on, by the path the kernel keeps for
        it (/proc/self/fd): its name is not looked up again. Nothing without /proc. */
    std::optional<Mount> mountOfOpen (int fd) const;

    /** The mount of that id (the first field of /proc/self/mountinfo); none when not listed. */
    std::optional<Mount> mountWithId (int id) const;

    /** The id of the mount the file or folder open as fd lies on (statx's STATX_MNT_ID, else
        "mnt_id:" of /proc/self/fdinfo); -1 when the system tells none. */
    static int mountIdOf (int fd);

    /** The ordinary user who mounted the FUSE file system that fd lies on ("user_id=" of its
        options), where that is neither root nor this process's user: what such a file system
        shows as owners is whatever its user makes it show. None for any other file system.
        Thread: any; reads /proc/self/mountinfo only for a FUSE file system. */
    static std::optional<uid_t> foreignFuseUserOf (int fd);

    /** Whether the mount on top at the remembered mount point is that file system mounted
        again (Mount::isMountedAgainAs). A file system below it, covered or left as an empty
        mount point, does not count. */
    bool isMounted (const Mount& remembered) const;

    /** Whether a file system of this type keeps all its writers on this machine: ext2/3/4,
        xfs, btrfs, f2fs, jfs, reiserfs, nilfs2, bcachefs, zfs, tmpfs, overlay (on such
        file systems), ecryptfs (an encrypted folder of one), vfat, exfat, ntfs3 and fuseblk
        (a disk through FUSE). NFS, SMB/CIFS, sshfs and other FUSE file systems, 9p, Ceph and
        unknown types are not. */
    static bool isLocalFileSystemType (const juce::String& fsType);

    const std::vector<Mount>& getMounts() const noexcept { return mounts; }

private:
    std::optional<Mount> mountOfResolved (const std::string& resolved) const;

    std::vector<Mount> mounts; // in the kernel's order: a later mount covers an earlier one
};
