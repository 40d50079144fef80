#include "core/watch/FolderWriteWatch.h"

#include "engine/naming/FolderHandles.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

FolderWriteWatch::FolderWriteWatch (const juce::File& folder)
    : path (folder.getFullPathName().toStdString())
    , heldFolder (FolderHandles::of (folder))
{
    const std::lock_guard<std::mutex> held (lock);
    start();
}

FolderWriteWatch::~FolderWriteWatch()
{
    stop();
}

void FolderWriteWatch::start()
{
    stop();
    folderFd = heldFolder != nullptr ? ::openat (heldFolder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // A missing folder is told by the listing; it is watched once it is there.
    if (folderFd < 0)
    {
        if (errno == EMFILE || errno == ENFILE)
            failure = "the folder cannot be opened: " + juce::String (std::strerror (errno));

        return;
    }

    struct stat status;

    if (::fstat (folderFd, &status) == 0)
    {
        folderDevice = status.st_dev;
        folderInode = status.st_ino;
    }

    inotifyFd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);

    if (inotifyFd < 0)
    {
        const juce::String reason (std::strerror (errno));
        failure = errno == EMFILE ? "inotify refused: this user's inotify instances are used up, or no descriptor is left (" + reason + ")"
                                  : "inotify refused: " + reason;
        return;
    }

    // Added through the descriptor opened, so that the watch is on the folder whose identity
    // was read, even should another take its path meanwhile.
    const auto self = "/proc/self/fd/" + std::to_string (folderFd);
    watchId = ::inotify_add_watch (inotifyFd, self.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR);

    if (watchId < 0)
    {
        failure = errno == ENOSPC ? juce::String ("inotify refused: this user's inotify watches are used up")
                                  : "inotify refused: " + juce::String (std::strerror (errno));
        return;
    }

    failure.clear();
    failureTold.clear();
}

void FolderWriteWatch::stop()
{
    if (inotifyFd >= 0)
        ::close (inotifyFd);

    if (folderFd >= 0)
        ::close (folderFd);

    inotifyFd = folderFd = watchId = -1;
    folderDevice = 0;
    folderInode = 0;
    writing.clear();
}

void FolderWriteWatch::renewIfReplaced()
{
    // A folder held for the run stays the one watched: the watch folder starts anew when
    // its path leads elsewhere.
    if (heldFolder != nullptr)
    {
        if (watchId < 0)
            start();

        return;
    }

    struct stat status;

    if (::stat (path.c_str(), &status) != 0 || !S_ISDIR (status.st_mode))
    {
        // Gone: no answer of the folder that was there holds for one made again.
        if (watchId >= 0 || folderFd >= 0)
            stop();

        return;
    }

    if (watchId < 0 || status.st_dev != folderDevice || status.st_ino != folderInode)
        start();
}

bool FolderWriteWatch::isWatching() const
{
    const std::lock_guard<std::mutex> held (lock);
    return watchId >= 0;
}

juce::String FolderWriteWatch::takeFailureToTell()
{
    const std::lock_guard<std::mutex> held (lock);
    renewIfReplaced();

    if (failure.isEmpty() || failure == failureTold)
        return {};

    failureTold = failure;
    return failure;
}

FolderWriteWatch::Writer FolderWriteWatch::writerOf (const juce::String& fileName)
{
    const std::lock_guard<std::mutex> held (lock);
    readPendingEvents();
    renewIfReplaced();

    if (watchId < 0)
        return Writer::cannotTell;

    const auto found = writing.find (fileName.toStdString());

    if (found == writing.end())
        return Writer::cannotTell;

    return found->second ? Writer::open : Writer::none;
}

void FolderWriteWatch::readPendingEvents()
{
    if (watchId < 0)
        return;

    alignas (inotify_event) char buffer[16384];

    for (;;)
    {
        const auto n = ::read (inotifyFd, buffer, sizeof (buffer));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return;

        for (ssize_t at = 0; at + (ssize_t)sizeof (inotify_event) <= n;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
            at += (ssize_t)sizeof (inotify_event) + (ssize_t)event->len;

            if ((event->mask & IN_Q_OVERFLOW) != 0)
            {
                // Events were lost: what was known of every file may be wrong now.
                writing.clear();
                continue;
            }

            if ((event->mask & IN_IGNORED) != 0)
            {
                // The folder is gone (removed, or on a file system unmounted): a new watch
                // is started once a folder is there again.
                stop();
                return;
            }

            if (event->len == 0 || (event->mask & IN_ISDIR) != 0)
                continue;

            const std::string name (event->name);

            if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
            {
                writing.erase (name);
            }
            else if ((event->mask & IN_MODIFY) != 0)
            {
                writing[name] = true;
            }
            else if ((event->mask & IN_CLOSE_WRITE) != 0)
            {
                writing[name] = false;
            }
            else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0)
            {
                // An empty file that came in is about to be written (a copy's first step); one
                // that came in with its bytes (moved in, linked) was written elsewhere. Bytes
                // written since it came are told by their own IN_MODIFY events, which follow.
                struct stat status;
                const bool empty = ::fstatat (folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (status.st_mode) && status.st_size == 0;
                writing[name] = empty;
            }
        }
    }
}
