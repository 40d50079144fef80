/*
 * Parses the text of /proc/self/mountinfo into a list of mounts and looks mounts up in it by path,
 * descriptor, mount id or a mount remembered earlier. read() passes the text to parse() and then
 * lets readIdentities() fill in the identities, so a table from parse() alone has empty ones.
 * Lookups by path and by descriptor first get a resolved path and then share mountOfResolved(),
 * which relies on the mounts staying in the order of the text. foreignFuseUserOf() uses no table
 * of the caller's: it parses the text afresh and finds the mount by the id that mountIdOf() gives.
 */
#include "engine/fs/MountTable.h"

#include "engine/fs/Fd.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace
{
/** mountinfo writes space, tab, newline and backslash in names as "\ooo". */
std::string decodeOctalEscapes (const std::string& field)
{
    std::string decoded;
    decoded.reserve (field.size());

    for (size_t i = 0; i < field.size(); ++i)
    {
        const auto isOctal = [] (char c)
        { return c >= '0' && c <= '7'; };

        // A backslash without three octal digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal (field[i + 1]) && isOctal (field[i + 2]) && isOctal (field[i + 3]))
        {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The digits are then skipped, so a
            // decoded backslash ("\134", 92) does not start another escape with what follows it.
            decoded += (char)(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        }
        else
        {
            decoded += field[i];
        }
    }

    return decoded;
}

juce::String fromBytes (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.c_str()));
}

/** Whether the path is the mount point or lies below it. */
bool liesOn (const std::string& path, const std::string& mountPoint)
{
    // "/" ends in the separator itself: the test below would look for a second one, and refuse
    // "/home" for the 'h' at index 1.
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';

    // The character after the prefix must be a separator, else "/mnt/ab" would count as lying on
    // "/mnt/a".
    return path.compare (0, mountPoint.size(), mountPoint) == 0 && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

/** The real path of the file, or of its nearest existing ancestor joined with the rest. */
std::string resolvedPath (const juce::File& path)
{
    std::string wanted = path.getFullPathName().toStdString();
    std::string rest;

    // Climbs one level each time realpath fails, moving the last name over to rest. With "/mnt/a"
    // existing and "/mnt/a/new/x" wanted, rest grows from "x" to "new/x", and the result is the
    // real path of "/mnt/a" plus "/new/x".
    while (!wanted.empty())
    {
        char resolved[PATH_MAX];

        if (::realpath (wanted.c_str(), resolved) != nullptr)
        {
            std::string result (resolved);

            if (!rest.empty())
                result += (result == "/" ? "" : "/") + rest;

            return result;
        }

        const auto slash = wanted.find_last_of ('/');

        if (slash == std::string::npos)
            break;

        const auto name = wanted.substr (slash + 1);
        rest = rest.empty() ? name : name + "/" + rest;
        wanted = slash == 0 ? std::string ("/") : wanted.substr (0, slash);
    }

    return {};
}
} // namespace

MountTable MountTable::read()
{
    std::ifstream file ("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    auto table = parse (text.str());
    table.readIdentities (juce::File ("/dev/disk/by-uuid"));
    return table;
}

void MountTable::readIdentities (const juce::File& byUuidFolder)
{
    DIR* folder = ::opendir (byUuidFolder.getFullPathName().toRawUTF8());

    if (folder == nullptr)
        return;

    std::vector<std::pair<dev_t, juce::String>> named; // device number, identity

    while (const auto* entry = ::readdir (folder))
    {
        const std::string name (entry->d_name);
        struct stat status;

        // The flags of 0 follow the link, so the status is that of the block device it leads to;
        // the device's own number is then st_rdev, as st_dev would be that of the file system
        // holding the node.
        if (name.empty() || name[0] == '.' || ::fstatat (::dirfd (folder), entry->d_name, &status, 0) != 0 || !S_ISBLK (status.st_mode))
            continue;

        named.emplace_back (status.st_rdev, fromBytes (name));
    }

    ::closedir (folder);

    if (named.empty())
        return;

    for (auto& mount : mounts)
    {
        // A disk through FUSE is mounted with an anonymous device: its source names the disk.
        dev_t sourceDevice = 0;
        struct stat status;

        // Asked for absolute sources alone: one like "sshfs" would otherwise be looked up in the
        // current folder. A sourceDevice left at 0 means that the source names no block device.
        if (mount.source.startsWithChar ('/') && ::stat (mount.source.toRawUTF8(), &status) == 0 && S_ISBLK (status.st_mode))
            sourceDevice = status.st_rdev;

        for (const auto& [device, identity] : named)
            if (device == (dev_t)mount.device || (sourceDevice != 0 && device == sourceDevice))
                mount.identity = identity;
    }
}

MountTable MountTable::parse (const std::string& mountinfoText)
{
    MountTable table;
    std::istringstream lines (mountinfoText);
    std::string line;

    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
    // id, parent id, major:minor, root, mount point, options, optional fields up to "-",
    // then type, source and the file system's options.
    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        std::string id, parent, majorMinor, root, mountPoint, options, field;

        if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint >> options))
            continue;

        // There may be no optional fields or several. On a line that ends before the "-", field
        // keeps some other value, which the check below uses to drop the line.
        while (fields >> field && field != "-")
        {
        }

        std::string type, source, superOptions;

        if (field != "-" || !(fields >> type >> source))
            continue;

        // Missing options do not drop the line: superOptions then stays empty.
        fields >> superOptions;

        unsigned int major = 0, minor = 0;

        if (std::sscanf (majorMinor.c_str(), "%u:%u", &major, &minor) != 2)
            continue;

        Mount mount;
        mount.id = std::atoi (id.c_str());
        // Names are decoded after the line was split at white space, so that an escaped space
        // cannot break a field in two.
        mount.mountPoint = fromBytes (decodeOctalEscapes (mountPoint));
        mount.root = fromBytes (decodeOctalEscapes (root));
        mount.source = fromBytes (decodeOctalEscapes (source));
        mount.fsType = fromBytes (decodeOctalEscapes (type));
        // Packed as the kernel's device numbers are, so that readIdentities() can compare it with
        // an st_rdev.
        mount.device = (juce::uint64)makedev (major, minor);
        mount.superOptions = fromBytes (decodeOctalEscapes (superOptions));
        table.mounts.push_back (std::move (mount));
    }

    return table;
}

std::optional<MountTable::Mount> MountTable::mountOf (const juce::File& path) const
{
    if (!juce::File::isAbsolutePath (path.getFullPathName()))
        return std::nullopt;

    return mountOfResolved (resolvedPath (path));
}

std::optional<MountTable::Mount> MountTable::mountOfOpen (int fd) const
{
    // The kernel's own path of the open file: nothing is looked up by name.
    char resolved[PATH_MAX];
    const auto reached = Fd::procPathOf (fd);
    const auto length = ::readlink (reached.c_str(), resolved, sizeof (resolved) - 1);

    // A pipe or socket reads as "pipe:[...]" or "socket:[...]", which is no path. readlink adds no
    // terminating null, so the length goes along below.
    if (length <= 0 || resolved[0] != '/')
        return std::nullopt;

    return mountOfResolved (std::string (resolved, (size_t)length));
}

std::optional<MountTable::Mount> MountTable::mountOfResolved (const std::string& resolved) const
{
    const Mount* best = nullptr;
    size_t bestLength = 0;

    for (const auto& mount : mounts)
    {
        const auto mountPoint = mount.mountPoint.toStdString();

        // Equal lengths replace the earlier find: with "/", "/mnt/a" and again "/mnt/a" in the
        // table, "/mnt/a/x" gets the third, which covers the second.
        if (liesOn (resolved, mountPoint) && (best == nullptr || mountPoint.size() >= bestLength))
        {
            best = &mount;
            bestLength = mountPoint.size();
        }
    }

    if (best == nullptr)
        return std::nullopt;

    return *best;
}

bool MountTable::isMounted (const Mount& remembered) const
{
    // Only the mount on top at its mount point counts: one covered by a later mount there
    // is as unreachable as one taken away.
    const Mount* top = nullptr;

    // Runs to the end without a break, as the last match is the one on top.
    for (const auto& mount : mounts)
        if (mount.mountPoint == remembered.mountPoint)
            top = &mount;

    return top != nullptr && top->isMountedAgainAs (remembered);
}

bool MountTable::isLocalFileSystemType (const juce::String& fsType)
{
    // Compared as whole names, so "fuseblk" does not let "fuse.sshfs" in.
    static const juce::StringArray local{"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "nilfs2", "bcachefs", "zfs",
                                         "tmpfs", "overlay", "ecryptfs", "vfat", "exfat", "ntfs3", "fuseblk"};
    return local.contains (fsType);
}

// Returns a copy, which foreignFuseUserOf() needs: it asks a temporary table.
std::optional<MountTable::Mount> MountTable::mountWithId (int id) const
{
    for (const auto& mount : mounts)
        if (mount.id == id)
            return mount;

    return std::nullopt;
}

int MountTable::mountIdOf (int fd)
{
    struct statx status;

    // The empty name with AT_EMPTY_PATH asks about fd itself. A kernel that does not know
    // STATX_MNT_ID may still succeed, so the returned mask has to be checked before the id is
    // used.
    if (::statx (fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) == 0 && (status.stx_mask & STATX_MNT_ID) != 0)
        return (int)status.stx_mnt_id;

    // Kernels before 5.8 tell it only here.
    std::ifstream info ("/proc/self/fdinfo/" + std::to_string (fd));
    std::string line;

    while (std::getline (info, line))
        if (line.rfind ("mnt_id:", 0) == 0)
            return std::atoi (line.c_str() + 7);

    return -1;
}

// An answer of (uid_t)-1 stands for a user unknown. LinkRule::ownerAsCounted() takes it as the
// owner, which then equals neither root nor the program's user.
std::optional<uid_t> MountTable::foreignFuseUserOf (int fd)
{
    constexpr long fuseSuperMagic = 0x65735546; // linux/magic.h: FUSE_SUPER_MAGIC
    struct statfs fileSystem;

    if (::fstatfs (fd, &fileSystem) != 0 || (long)fileSystem.f_type != fuseSuperMagic)
        return std::nullopt;

    std::ifstream file ("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    const auto mount = parse (text.str()).mountWithId (mountIdOf (fd));

    // A FUSE mount not found is counted as another user's: its owners cannot be trusted.
    if (!mount.has_value())
        return (uid_t)-1;

    for (const auto& option : juce::StringArray::fromTokens (mount->superOptions, ",", ""))
    {
        if (!option.startsWith ("user_id="))
            continue;

        const auto user = (uid_t)option.fromFirstOccurrenceOf ("=", false, false).getLargeIntValue();
        // With "rw,user_id=1002,group_id=1002" the answer is 1002, or none when this process runs
        // as 1002 itself; the owners shown then count.
        return user == 0 || user == ::geteuid() ? std::nullopt : std::optional<uid_t> (user);
    }

    // Options without a "user_id=" get the same answer as a mount not found.
    return (uid_t)-1;
}
