#include "core/watch/InputFolderLock.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FolderHandles.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct flock wholeFile (short type)
{
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

juce::String describeProcess (pid_t pid)
{
    // A lock of a process in another PID namespace, or on another machine, names none here.
    if (pid <= 0)
        return "a process on another machine";

    struct stat status;
    const auto procFolder = "/proc/" + std::to_string (pid);

    if (::stat (procFolder.c_str(), &status) != 0)
        return "process " + juce::String (pid);

    // getpwuid's answer is one for all threads: the reentrant call fills a buffer of ours.
    struct passwd entry;
    struct passwd* account = nullptr;
    std::vector<char> buffer (16384);
    const auto known = ::getpwuid_r (status.st_uid, &entry, buffer.data(), buffer.size(), &account) == 0 && account != nullptr && account->pw_name != nullptr;
    const auto user = known ? juce::String (account->pw_name) : "id " + juce::String (status.st_uid);
    return "process " + juce::String (pid) + " of user " + user;
}

/** Opens the lock file for reading and writing, making it when missing. In a sticky folder
    that every user may write, the kernel refuses O_CREAT on another user's file
    (fs.protected_regular): an existing file is opened without it. */
Fd openLockFile (int folder, const char* name)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        Fd existing (::openat (folder, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW));

        if (existing || errno != ENOENT)
            return existing;

        Fd made (::openat (folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));

        if (made)
        {
            ::fchmod (made.get(), 0666); // past the umask: another user's program must open it too
            return made;
        }

        if (errno != EEXIST)
            return {};
    }

    return {};
}
} // namespace

/** A release under way on its own thread: done once its descriptor is closed. */
struct InputFolderLock::Release
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;

    bool hasEnded()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return done;
    }
};

int InputFolderLock::folderOrCwd() const noexcept
{
    return heldFolder != nullptr ? heldFolder->fd : AT_FDCWD;
}

const char* InputFolderLock::nameOrPath() const noexcept
{
    return heldFolder != nullptr ? lockFileName : path.toRawUTF8();
}

InputFolderLock::Outcome InputFolderLock::take (const juce::File& inputFolder)
{
    release();
    holder.clear();
    problem.clear();
    path = inputFolder.getChildFile (lockFileName).getFullPathName();

    if (lastRelease != nullptr && !lastRelease->hasEnded())
        return Outcome::notNow;

    lastRelease.reset();

    // A folder known for the run is reached through its handle: its path may lead elsewhere,
    // and where another folder (or none) is there now, nothing is locked in it.
    heldFolder = FolderHandles::of (inputFolder);

    if (heldFolder != nullptr && heldFolder->fd < 0)
    {
        heldFolder.reset();
        return Outcome::notNow;
    }

    // The holder removes the file when it lets go: a lock taken on a file removed meanwhile
    // guards nothing, so the lock is taken again on the file the name gives now.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto outcome = lockFileAtPath();

        if (outcome != Outcome::taken)
            return outcome;

        struct stat held, named;

        if (::fstat (fd.get(), &held) == 0 && ::fstatat (folderOrCwd(), nameOrPath(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return Outcome::taken;

        fd.reset();
    }

    problem = path + ": the lock file was replaced again and again";
    return Outcome::unusable;
}

InputFolderLock::Outcome InputFolderLock::lockFileAtPath()
{
    fd = openLockFile (folderOrCwd(), nameOrPath());

    if (!fd)
    {
        const int openError = errno;

        // A file this user may not write can still tell who holds it.
        if (Fd readOnly (::openat (folderOrCwd(), nameOrPath(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)); readOnly)
        {
            auto probe = wholeFile (F_WRLCK);
            const bool held = ::fcntl (readOnly.get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
            readOnly.reset();

            if (held)
            {
                holder = describeProcess (probe.l_pid);
                return Outcome::heldByOther;
            }
        }

        problem = path + ": " + juce::String (std::strerror (openError));
        return Outcome::unusable;
    }

    auto lock = wholeFile (F_WRLCK);

    if (::fcntl (fd.get(), F_SETLK, &lock) == 0)
        return Outcome::taken;

    const int lockError = errno;
    auto probe = wholeFile (F_WRLCK);
    const bool held = (lockError == EAGAIN || lockError == EACCES) && ::fcntl (fd.get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    fd.reset();

    if (held)
    {
        holder = describeProcess (probe.l_pid);
        return Outcome::heldByOther;
    }

    // Released between the two calls, or a file system without record locks.
    problem = path + ": " + juce::String (std::strerror (lockError));
    return Outcome::unusable;
}

bool InputFolderLock::release (bool folderAnswers, bool waitForIt)
{
    if (!fd)
        return true;

    // Removed while still held, so that no other program locks the file being removed
    // unnoticed (take() checks that the file it locked is still the one named). Both calls
    // may wait on the folder's disk or share: they run on a thread of their own, which owns
    // what it needs and is never joined.
    const auto release = std::make_shared<Release>();
    // Shared, so that the work can be copied into its thread or run here; only one run closes it.
    const auto work = [release, heldFd = std::make_shared<Fd> (std::move (fd)), folder = heldFolder, file = std::string (nameOrPath()), removeFile = folderAnswers]
    {
        if (removeFile)
            ::unlinkat (folder != nullptr ? folder->fd : AT_FDCWD, file.c_str(), 0);

        heldFd->reset();
        const std::lock_guard<std::mutex> guard (release->lock);
        release->done = true;
        release->ended.notify_all();
    };

    heldFolder.reset();
    lastRelease = release;

    try
    {
        std::thread (work).detach();
    }
    catch (const std::exception&)
    {
        work(); // no thread to be had: here, then
        return true;
    }

    std::unique_lock<std::mutex> guard (release->lock);
    return release->ended.wait_for (guard, std::chrono::milliseconds (folderAnswers && waitForIt ? releaseWaitMs : 0), [&release]
                                    { return release->done; });
}
