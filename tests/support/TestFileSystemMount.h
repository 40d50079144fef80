#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support
{
/** The tests' own FUSE file system (tests/support/fuse/TestFileSystem.cpp) mounted at a
    folder: it serves another folder of this machine as a share serves a folder of another
    machine. Write into the served folder to be a writer the mount's readers cannot see.
    Mounted with allow_other, so that other users (the program run as another uid) reach it.

    Needs root, the FUSE device and the program (the test's build gives its path as
    SONORELL_TEST_FS); mount() says why not, for the test's skip message.

    Thread: the test's. */
class TestFileSystemMount
{
public:
    TestFileSystemMount (const juce::File& servedFolder, const juce::File& mountPointFolder)
        : served (servedFolder)
        , mountPoint (mountPointFolder)
    {
    }

    ~TestFileSystemMount() { unmount(); }

    TestFileSystemMount (const TestFileSystemMount&) = delete;
    TestFileSystemMount& operator= (const TestFileSystemMount&) = delete;

    /** Mounts it (the mount point is made when missing), unmounting it first when mounted.
        @param inodeOffset  added to the served files' inode numbers: a renewed mount with
                            another offset gives the same files new ones
        @returns empty when mounted, else why it could not be. */
    juce::String mount (juce::uint64 inodeOffset = 0)
    {
#ifndef SONORELL_TEST_FS
        return "the test file system is not built for this program";
#else
        if (::geteuid() != 0)
            return "mounting the test file system for other users needs root";

        if (const int fd = ::open ("/dev/fuse", O_RDWR | O_CLOEXEC); fd >= 0)
            ::close (fd);
        else
            return juce::String ("the FUSE device cannot be used: /dev/fuse: ") + juce::String (std::strerror (errno));

        unmount();
        return start (inodeOffset);
#endif
    }

    /** Renews the mount as a share that reconnects does: a new mount of the served folder
        comes over the old one, whose program then ends (the old mount, covered, is dropped
        at unmount()). The files get a new device number, and new inode numbers with another
        offset. @returns empty when mounted, else why it could not be. */
    juce::String renew (juce::uint64 inodeOffset)
    {
        const auto before = daemon;
        daemon = -1;
        const auto started = start (inodeOffset);
        oldDaemons.push_back (before);
        endDaemon (before, 0);
        return started;
    }

    /** Unmounts it (each renewed mount too) and waits for its programs to end; nothing when
        not mounted. */
    void unmount()
    {
        // A renewed mount's old one, covered, is dead (its program ended): each is dropped.
        if (daemon > 0 || !oldDaemons.empty())
            for (int n = 0; n < 16 && ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH) == 0; ++n)
            {
            }

        endDaemon (daemon, 10000);
        daemon = -1;

        for (auto old : oldDaemons)
            endDaemon (old, 0);

        oldDaemons.clear();
    }

    /** Drops the share as a server that goes away mid-copy does: its program is killed and
        the mount stays, every call on it failing with ENOTCONN until mount() again. */
    void drop()
    {
        oldDaemons.push_back (daemon);
        endDaemon (daemon, 0);
        daemon = -1;
    }

    /** Whether the mount point is a FUSE mount now. */
    bool isMounted() const { return isMountPointOfFuse(); }

    /** The process serving the mount (a test stops it, SIGSTOP, as a share stops answering);
        -1 when not mounted. */
    pid_t getProcessId() const noexcept { return daemon; }

    const juce::File& getMountPoint() const noexcept { return mountPoint; }
    const juce::File& getServedFolder() const noexcept { return served; }

private:
    juce::String start ([[maybe_unused]] juce::uint64 inodeOffset)
    {
#ifndef SONORELL_TEST_FS
        return "the test file system is not built for this program";
#else
        mountPoint.createDirectory();
        const auto deviceBefore = deviceOfMountPoint();
        const auto log = mountPoint.getSiblingFile (mountPoint.getFileName() + ".log");
        log.deleteFile();

        std::vector<std::string> arguments{SONORELL_TEST_FS, "--inode-offset=" + std::to_string (inodeOffset), served.getFullPathName().toStdString(),
                                           mountPoint.getFullPathName().toStdString(), "-f", "-o",
                                           "allow_other,default_permissions"};
        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        const int spawned = ::posix_spawn (&daemon, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        if (spawned != 0)
        {
            daemon = -1;
            return juce::String ("the test file system could not be started: ") + juce::String (std::strerror (spawned));
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (!isMountPointOfFuse() || deviceOfMountPoint() == deviceBefore)
        {
            int status = 0;

            if (::waitpid (daemon, &status, WNOHANG) == daemon)
            {
                daemon = -1;
                return "the test file system could not be mounted: " + log.loadFileAsString().trim();
            }

            if (std::chrono::steady_clock::now() > deadline)
                return "the test file system was not mounted within 20 s";

            std::this_thread::sleep_for (std::chrono::milliseconds (5)); // polling the mount's arrival
        }

        return {};
#endif
    }

    /** Ends a program of the file system: at once (SIGKILL) when waitMs is 0, else once its
        mount is gone (at most waitMs). */
    static void endDaemon (pid_t pid, int waitMs)
    {
        if (pid <= 0)
            return;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
        int status = 0;

        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                return;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5)); // polling the program's end
        }
    }

    bool isMountPointOfFuse() const
    {
        struct statfs status;
        constexpr long fuseSuperMagic = 0x65735546; // linux/magic.h: FUSE_SUPER_MAGIC
        return ::statfs (mountPoint.getFullPathName().toRawUTF8(), &status) == 0 && (long)status.f_type == fuseSuperMagic;
    }

    dev_t deviceOfMountPoint() const
    {
        struct stat status;
        return ::stat (mountPoint.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_dev : 0;
    }

private:
    const juce::File served, mountPoint;
    pid_t daemon = -1;
    std::vector<pid_t> oldDaemons; // of renewed mounts, ended
};
} // namespace test_support
