#include "engine/fs/MountTable.h"
#include "engine/fs/FileVersion.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Stacked mounts at /mnt/share, a bind mount, a name with a space ("\040") and a line
// with optional fields; the last line is malformed and left out.
constexpr const char* mountinfo = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                  "30 22 0:40 / /mnt/share rw shared:5 master:2 - fuse.sshfs host:/export rw\n"
                                  "31 22 0:41 / /mnt/share rw - nfs4 server:/export rw\n"
                                  "32 22 8:1 /srv/data /mnt/bound rw - ext4 /dev/sda1 rw\n"
                                  "33 22 0:42 / /media/My\\040Disk rw - exfat /dev/sdb1 rw\n"
                                  "34 22 0:43 / /broken rw\n";

TEST (MountTable, ParsesFieldsAndDecodesEscapedNames)
{
    const auto table = MountTable::parse (mountinfo);
    ASSERT_EQ (table.getMounts().size(), 5u);

    const auto& disk = table.getMounts()[4];
    EXPECT_EQ (disk.mountPoint, "/media/My Disk");
    EXPECT_EQ (disk.fsType, "exfat");
    EXPECT_EQ (disk.source, "/dev/sdb1");

    const auto& share = table.getMounts()[1];
    EXPECT_EQ (share.id, 30);
    EXPECT_EQ (share.fsType, "fuse.sshfs");
    EXPECT_EQ (share.source, "host:/export");
    EXPECT_EQ (table.getMounts()[3].root, "/srv/data");
}

TEST (MountTable, RememberedMountsAreMountedAgainOnlyWhileOnTopAndOfTheSameType)
{
    const auto before = MountTable::parse (mountinfo);
    const auto sshfs = before.getMounts()[1];
    const auto nfs = before.getMounts()[2];
    const auto bound = before.getMounts()[3];

    EXPECT_FALSE (before.isMounted (sshfs)) << "covered by the NFS mount at the same point";
    EXPECT_TRUE (before.isMounted (nfs));
    EXPECT_TRUE (before.isMounted (bound));

    // The share went away: its mount point is a folder of the root disk again.
    const auto after = MountTable::parse ("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                          "40 22 8:1 /srv/other /mnt/bound rw - ext4 /dev/sda1 rw\n");
    EXPECT_FALSE (after.isMounted (nfs));
    EXPECT_TRUE (after.isMounted (bound)) << "another folder of that type bound at the same point: whether the folder is there decides";
    EXPECT_TRUE (after.isMounted (before.getMounts()[0]));

    // A share mounted again under another host alias is the share; another type is not.
    const auto again = MountTable::parse ("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                          "41 22 0:50 / /mnt/share rw - nfs4 server.example.org:/export rw\n");
    EXPECT_TRUE (again.isMounted (nfs));
    EXPECT_FALSE (again.isMounted (sshfs));
}

// The identity of a disk (the name udev gives its link in /dev/disk/by-uuid) decides where
// it can be read: the same disk from another device node is mounted again, another disk
// of the same type at the same point is not. Without it, the mount point and type decide.
TEST (MountTable, ADiskIsKnownByItsIdentityWhereItCanBeRead)
{
    struct stat first, second;

    if (::stat ("/dev/loop0", &first) != 0 || ::stat ("/dev/loop1", &second) != 0 || !S_ISBLK (first.st_mode) || !S_ISBLK (second.st_mode))
        GTEST_SKIP() << "no loop device nodes /dev/loop0 and /dev/loop1 to name";

    // A disk through FUSE shows an anonymous device; a kernel's file system its disk's.
    const std::string onFirst = "45 22 0:77 / /media/disk rw - fuseblk /dev/loop0 rw\n";
    const std::string onSecond = "46 22 7:1 / /media/disk rw - fuseblk /dev/loop1 rw\n";

    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> linksBefore, linksAfter; // identity, device
        bool mountedAgain;
    } cases[] = {
        {"TheSameDiskFromAnotherDeviceNode", {{"4A1B-20C3", "/dev/loop0"}}, {{"4A1B-20C3", "/dev/loop1"}}, true},
        {"AnotherDiskAtTheSamePoint", {{"4A1B-20C3", "/dev/loop0"}, {"77E0-1F2D", "/dev/loop1"}}, {{"4A1B-20C3", "/dev/loop0"}, {"77E0-1F2D", "/dev/loop1"}}, false},
        {"NoIdentityReadable", {}, {}, true},
        {"KnownBeforeOnly", {{"4A1B-20C3", "/dev/loop0"}}, {}, true},
    };

    for (const auto& c : cases)
    {
        fixtures::TempFolder folder;
        const auto before = folder.file ("before"), after = folder.file ("after");
        ASSERT_TRUE (before.createDirectory() && after.createDirectory());

        for (const auto& [links, into] : {std::make_pair (&c.linksBefore, before), std::make_pair (&c.linksAfter, after)})
            for (const auto& [identity, device] : *links)
                ASSERT_EQ (::symlink (device, into.getChildFile (identity).getFullPathName().toRawUTF8()), 0);

        auto remembered = MountTable::parse (onFirst);
        remembered.readIdentities (before);
        auto now = MountTable::parse ("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + onSecond);
        now.readIdentities (after);

        ASSERT_EQ (remembered.getMounts().size(), 1u);
        EXPECT_EQ (remembered.getMounts()[0].identity, c.linksBefore.empty() ? "" : "4A1B-20C3") << c.name;
        EXPECT_EQ (now.isMounted (remembered.getMounts()[0]), c.mountedAgain) << c.name;
    }
}

TEST (MountTable, LocalFileSystemTypes)
{
    const struct
    {
        const char* type;
        bool local;
    } cases[] = {{"ext4", true}, {"xfs", true}, {"btrfs", true}, {"tmpfs", true}, {"vfat", true}, {"exfat", true}, {"ntfs3", true}, {"fuseblk", true}, {"nfs", false}, {"nfs4", false}, {"cifs", false}, {"smb3", false}, {"fuse.sshfs", false}, {"fuse", false}, {"9p", false}, {"ceph", false}, {"overlay", true}, {"zfs", true}, {"bcachefs", true}, {"ecryptfs", true}, {"jfs", true}, {"reiserfs", true}, {"nilfs2", true}, {"fuse.overlayfs", false}, {"", false}};

    for (const auto& c : cases)
        EXPECT_EQ (MountTable::isLocalFileSystemType (c.type), c.local) << c.type;
}

TEST (MountTable, TheRealTableFindsTheMountOfPathsThatDoNotExistYet)
{
    const auto table = MountTable::read();
    ASSERT_FALSE (table.getMounts().empty());

    const auto proc = table.mountOf (juce::File ("/proc/self"));
    ASSERT_TRUE (proc.has_value());
    EXPECT_EQ (proc->mountPoint, "/proc");
    EXPECT_EQ (proc->fsType, "proc");

    fixtures::TempFolder folder;
    const auto existing = table.mountOf (folder.getFolder());
    const auto missing = table.mountOf (folder.getFolder().getChildFile ("not/made/yet"));
    ASSERT_TRUE (existing.has_value());
    ASSERT_TRUE (missing.has_value());
    EXPECT_EQ (*existing, *missing);
    EXPECT_TRUE (table.isMounted (*existing));

    struct stat status;
    ASSERT_EQ (::stat (folder.getFolder().getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (existing->device, (juce::uint64)status.st_dev);

    EXPECT_FALSE (table.mountOf (juce::File()).has_value());
}

// A rewrite whose modification time is put back (dd conv=notrunc, then touch -r) is still
// a new version: the change time cannot be set back.
TEST (FileVersion, ARewriteWithItsModificationTimePutBackIsANewVersion)
{
    fixtures::TempFolder folder;
    const auto file = folder.getFolder().getChildFile ("take.wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF....WAVEfmt old audio"));

    struct stat before;
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &before), 0);
    const auto opened = FileVersion::of (before);

    // The change time has the clock's granularity: wait until the clock moved on.
    const auto start = juce::Time::getHighResolutionTicks();
    while (juce::Time::getHighResolutionTicks() - start < juce::Time::secondsToHighResolutionTicks (0.02))
        std::this_thread::yield();

    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::pwrite (fd, "new", 3, 20), 3);
        ::close (fd);
    }

    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);

    const auto now = FileVersion::of (file);
    ASSERT_TRUE (now.has_value());
    EXPECT_EQ (now->sizeBytes, opened.sizeBytes);
    EXPECT_EQ (now->modifiedNs, opened.modifiedNs);
    EXPECT_NE (*now, opened);

    // The open file knows it was rewritten; a file renamed onto its name changes its
    // change time too, but not what it holds.
    struct stat rewritten;
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &rewritten), 0);
    EXPECT_FALSE (FileVersion::of (rewritten).holdsWhatItHeldAt (opened));

    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (fd, 0);
    const auto replacement = folder.file ("copy.wav");
    ASSERT_TRUE (replacement.replaceWithText ("another take"));
    ASSERT_TRUE (replacement.moveFileTo (file));
    struct stat renamedOver;
    ASSERT_EQ (::fstat (fd, &renamedOver), 0);
    ::close (fd);
    EXPECT_TRUE (FileVersion::of (renamedOver).holdsWhatItHeldAt (FileVersion::of (rewritten)));

    struct statx fresh;
    ASSERT_EQ (::statx (AT_FDCWD, file.getFullPathName().toRawUTF8(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh), 0);
    EXPECT_EQ (FileVersion::of (fresh), FileVersion::of (file)) << "stat and statx give one version";
}
} // namespace
