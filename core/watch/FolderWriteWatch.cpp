#include "core/watch/FolderWriteWatch.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

FolderWriteWatch::FolderWriteWatch (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    inotifyFd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    folderFd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (inotifyFd >= 0 && folderFd >= 0)
        watchId = ::inotify_add_watch (inotifyFd, path.toRawUTF8(),
                                       IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR);
}

FolderWriteWatch::~FolderWriteWatch()
{
    if (inotifyFd >= 0)
        ::close (inotifyFd);

    if (folderFd >= 0)
        ::close (folderFd);
}

bool FolderWriteWatch::isWatching() const
{
    const std::lock_guard<std::mutex> held (lock);
    return watchId >= 0;
}

FolderWriteWatch::Writer FolderWriteWatch::writerOf (const juce::String& fileName)
{
    const std::lock_guard<std::mutex> held (lock);
    readPendingEvents();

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
                // The folder is gone (removed, or on a file system unmounted).
                writing.clear();
                watchId = -1;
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
