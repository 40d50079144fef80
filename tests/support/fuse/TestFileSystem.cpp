// A small pass-through FUSE file system for the tests: it serves a folder of this machine at
// a mount point, as a network share serves a folder of another machine. A writer that writes
// into the served folder (not through the mount) is invisible to the mount's readers: no
// lease and no inotify event there tells of it, as with a writer on another machine. Its
// type in the mount table is "fuse.sonorell-test-fs", which is no local file system.
//
//   sonorell_test_fs [--inode-offset=N] [--owner=UID] SOURCE MOUNTPOINT [fuse options, e.g. -f -o allow_other]
//
// The served folder's inode numbers are given plus N (0 unless set): a mount renewed with
// another N gives its files new inode numbers, as a share that reconnects can. With --owner
// every entry is shown as that user's (user and group), whoever owns it: what a file system of
// another user may show.
// Files are created as the user who asked (the caller's uid and gid), so that permissions
// through the mount are those of the served folder.

#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
int sourceFd = -1;
ino_t inodeOffset = 0;
long shownOwner = -1; // every entry's owner as shown; -1: its own

/** The path inside the served folder: "." for its top. */
const char* relative (const char* path)
{
    while (*path == '/')
        ++path;

    return *path == 0 ? "." : path;
}

int result (int value)
{
    return value < 0 ? -errno : value;
}

void* serveInit (fuse_conn_info*, fuse_config* config)
{
    // The served folder's own inode numbers and no caching, so that what a reader sees is
    // what the folder holds now.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int serveGetattr (const char* path, struct stat* status, fuse_file_info* info)
{
    const int done = info != nullptr ? result (::fstat ((int)info->fh, status))
                                     : result (::fstatat (sourceFd, relative (path), status, AT_SYMLINK_NOFOLLOW));
    status->st_ino += inodeOffset;

    if (shownOwner >= 0)
    {
        status->st_uid = (uid_t)shownOwner;
        status->st_gid = (gid_t)shownOwner;
    }

    return done;
}

int serveReaddir (const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    const int fd = ::openat (sourceFd, relative (path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return -errno;

    auto* dir = ::fdopendir (fd);

    if (dir == nullptr)
    {
        const int error = errno;
        ::close (fd);
        return -error;
    }

    while (const auto* entry = ::readdir (dir))
    {
        struct stat status
        {
        };
        status.st_ino = entry->d_ino + inodeOffset;
        status.st_mode = (mode_t)(DTTOIF (entry->d_type));

        if (fill (buffer, entry->d_name, &status, 0, (fuse_fill_dir_flags)0) != 0)
            break;
    }

    ::closedir (dir);
    return 0;
}

/** Gives a new entry to the user who made it. */
void giveToCaller (const char* path)
{
    const auto* context = fuse_get_context();
    [[maybe_unused]] const int ignored = ::fchownat (sourceFd, relative (path), context->uid, context->gid, AT_SYMLINK_NOFOLLOW);
}

int serveCreate (const char* path, mode_t mode, fuse_file_info* info)
{
    const int fd = ::openat (sourceFd, relative (path), info->flags | O_CLOEXEC, mode);

    if (fd < 0)
        return -errno;

    giveToCaller (path);
    info->fh = (uint64_t)fd;
    return 0;
}

int serveOpen (const char* path, fuse_file_info* info)
{
    const int fd = ::openat (sourceFd, relative (path), info->flags | O_CLOEXEC);

    if (fd < 0)
        return -errno;

    info->fh = (uint64_t)fd;
    info->direct_io = 1; // reads see the served file as it is now
    return 0;
}

int serveRead (const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    return result ((int)::pread ((int)info->fh, buffer, size, offset));
}

int serveWrite (const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    return result ((int)::pwrite ((int)info->fh, buffer, size, offset));
}

int serveRelease (const char*, fuse_file_info* info)
{
    ::close ((int)info->fh);
    return 0;
}

int serveFsync (const char*, int dataOnly, fuse_file_info* info)
{
    return result (dataOnly != 0 ? ::fdatasync ((int)info->fh) : ::fsync ((int)info->fh));
}

int serveTruncate (const char* path, off_t size, fuse_file_info* info)
{
    if (info != nullptr)
        return result (::ftruncate ((int)info->fh, size));

    const int fd = ::openat (sourceFd, relative (path), O_WRONLY | O_CLOEXEC);

    if (fd < 0)
        return -errno;

    const int done = result (::ftruncate (fd, size));
    ::close (fd);
    return done;
}

int serveUnlink (const char* path)
{
    return result (::unlinkat (sourceFd, relative (path), 0));
}

int serveMkdir (const char* path, mode_t mode)
{
    const int done = result (::mkdirat (sourceFd, relative (path), mode));

    if (done == 0)
        giveToCaller (path);

    return done;
}

int serveRmdir (const char* path)
{
    return result (::unlinkat (sourceFd, relative (path), AT_REMOVEDIR));
}

int serveRename (const char* from, const char* to, unsigned int flags)
{
    if (flags != 0)
        return -EINVAL;

    return result (::renameat (sourceFd, relative (from), sourceFd, relative (to)));
}

int serveChmod (const char* path, mode_t mode, fuse_file_info*)
{
    return result (::fchmodat (sourceFd, relative (path), mode, 0));
}

int serveChown (const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    return result (::fchownat (sourceFd, relative (path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int serveUtimens (const char* path, const struct timespec times[2], fuse_file_info*)
{
    return result (::utimensat (sourceFd, relative (path), times, AT_SYMLINK_NOFOLLOW));
}

int serveStatfs (const char*, struct statvfs* status)
{
    return result (::fstatvfs (sourceFd, status));
}

int serveReadlink (const char* path, char* buffer, size_t size)
{
    const auto n = ::readlinkat (sourceFd, relative (path), buffer, size - 1);

    if (n < 0)
        return -errno;

    buffer[n] = 0;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    int first = 1;

    for (; first < argc && std::strncmp (argv[first], "--", 2) == 0; ++first)
    {
        if (std::strncmp (argv[first], "--inode-offset=", 15) == 0)
            inodeOffset = (ino_t)std::strtoull (argv[first] + 15, nullptr, 10);
        else if (std::strncmp (argv[first], "--owner=", 8) == 0)
            shownOwner = std::strtol (argv[first] + 8, nullptr, 10);
    }

    if (argc - first < 2)
    {
        std::fprintf (stderr, "usage: %s [--inode-offset=N] [--owner=UID] SOURCE MOUNTPOINT [fuse options]\n", argv[0]);
        return 2;
    }

    sourceFd = ::open (argv[first], O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (sourceFd < 0)
    {
        std::fprintf (stderr, "%s: %s: %s\n", argv[0], argv[first], std::strerror (errno));
        return 1;
    }

    fuse_operations operations{};
    operations.init = serveInit;
    operations.getattr = serveGetattr;
    operations.readdir = serveReaddir;
    operations.create = serveCreate;
    operations.open = serveOpen;
    operations.read = serveRead;
    operations.write = serveWrite;
    operations.release = serveRelease;
    operations.fsync = serveFsync;
    operations.truncate = serveTruncate;
    operations.unlink = serveUnlink;
    operations.mkdir = serveMkdir;
    operations.rmdir = serveRmdir;
    operations.rename = serveRename;
    operations.chmod = serveChmod;
    operations.chown = serveChown;
    operations.utimens = serveUtimens;
    operations.statfs = serveStatfs;
    operations.readlink = serveReadlink;

    // The file system's name in the mount table; the source is named as the mount's source.
    std::string subtype = "-osubtype=sonorell-test-fs,fsname=" + std::string (argv[first]);
    std::vector<char*> arguments;
    arguments.push_back (argv[0]);

    for (int i = first + 1; i < argc; ++i)
        arguments.push_back (argv[i]);

    arguments.push_back (subtype.data());
    return fuse_main ((int)arguments.size(), arguments.data(), &operations, nullptr);
}
