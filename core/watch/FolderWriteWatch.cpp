#include "core/watch/FolderWriteWatch.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FolderHandles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::uint32_t watchedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_OPEN | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;

/** Reads what the descriptor holds now, without waiting. @returns the bytes read, 0 when
    there is nothing (or it failed). */
ssize_t readAvailable (int fd, char* buffer, size_t size)
{
    for (;;)
    {
        const auto n = ::read (fd, buffer, size);

        if (n < 0 && errno == EINTR)
            continue;

        return n > 0 ? n : 0;
    }
}

/** Room for many events at once: a flood is taken in a few reads. */
constexpr size_t eventBufferBytes = 64 * 1024;
} // namespace

//==============================================================================
/** Owns one inotify descriptor and, where events are read as they come, the thread blocked
    on it. Every read of the descriptor is made under the owner's lock, by the thread as
    events come and by each answer asked for, so that events are taken in the order queued.
    Ending it wakes the thread and waits for it. */
class FolderWriteWatch::EventReader
{
public:
    EventReader (FolderWriteWatch& ownerToTell, Fd&& inotifyDescriptor, bool readAsEventsCome)
        : owner (ownerToTell)
        , inotifyFd (std::move (inotifyDescriptor))
        , buffer (std::make_unique<char[]> (eventBufferBytes))
    {
        if (!readAsEventsCome)
            return;

        wakeFd.reset (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK));

        if (!wakeFd)
            return;

        // Without a thread (no memory, no thread left) the events are read when asked.
        try
        {
            thread = std::thread ([this]
                                  { run(); });
        }
        catch (const std::system_error&)
        {
        }
    }

    ~EventReader()
    {
        if (thread.joinable())
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto woken = ::write (wakeFd.get(), &one, sizeof (one));
            thread.join();
        }
    }

    /** Reads and hands over all that is queued now, without waiting. Under the owner's lock. */
    void readQueued()
    {
        while (const auto n = readAvailable (inotifyFd.get(), buffer.get(), eventBufferBytes))
            owner.takeEvents (buffer.get(), (size_t)n);
    }

private:
    void run()
    {
        for (;;)
        {
            pollfd waiting[2] = {{inotifyFd.get(), POLLIN, 0}, {wakeFd.get(), POLLIN, 0}};

            if (::poll (waiting, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;

                return;
            }

            if ((waiting[1].revents & POLLIN) != 0 || (waiting[0].revents & (POLLERR | POLLNVAL)) != 0)
                return;

            if (!owner.readQueuedBy (*this))
                return;
        }
    }

    FolderWriteWatch& owner;
    const Fd inotifyFd;
    const std::unique_ptr<char[]> buffer; // used under the owner's lock only
    Fd wakeFd;                            // set before the thread starts, closed after it ended
    std::thread thread;
};

//==============================================================================
namespace
{
std::atomic<FolderWriteWatch::Reading> readingByDefault{FolderWriteWatch::Reading::asEventsCome};
} // namespace

void FolderWriteWatch::setReadingByDefault (Reading readingToUse) noexcept
{
    readingByDefault = readingToUse;
}

FolderWriteWatch::FolderWriteWatch (const juce::File& folder, std::optional<Reading> readingToUse)
    : path (folder.getFullPathName().toStdString())
    , registered (FolderHandles::of (folder) != nullptr)
    , reading (readingToUse.value_or (readingByDefault.load()))
{
    Retired retired;
    const std::lock_guard<std::mutex> held (lock);
    retired = start();
}

FolderWriteWatch::~FolderWriteWatch()
{
    Retired retired;
    const std::lock_guard<std::mutex> held (lock);
    retired = stop();
}

FolderWriteWatch::Retired FolderWriteWatch::start()
{
    auto retired = stop();

    // The folder is opened only to add the watch and to know which folder it is: an inotify
    // watch holds no descriptor, so the folder's disk can still be unmounted.
    const auto handle = registered ? FolderHandles::of (juce::File (juce::String (path))) : nullptr;
    Fd folderFd (handle != nullptr ? (handle->fd >= 0 ? ::openat (handle->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1)
                                   : ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    // A missing folder is told by the listing; it is watched once it is there.
    if (!folderFd)
    {
        if (errno == EMFILE || errno == ENFILE)
            failure = "the folder cannot be opened: " + juce::String (std::strerror (errno));

        return retired;
    }

    struct stat status;

    if (::fstat (folderFd.get(), &status) == 0)
    {
        folderDevice = status.st_dev;
        folderInode = status.st_ino;
    }

    Fd inotifyFd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC));

    if (!inotifyFd)
    {
        const juce::String reason (std::strerror (errno));
        failure = errno == EMFILE ? "inotify refused: this user's inotify instances are used up, or no descriptor is left (" + reason + ")"
                                  : "inotify refused: " + reason;
        return retired;
    }

    // Added through the descriptor opened, so that the watch is on the folder whose identity
    // was read, even should another take its path meanwhile.
    const auto watchId = ::inotify_add_watch (inotifyFd.get(), folderFd.procPath().c_str(), watchedEvents);
    const auto addError = errno;
    folderFd.reset();

    if (watchId < 0)
    {
        failure = addError == ENOSPC ? juce::String ("inotify refused: this user's inotify watches are used up")
                                     : "inotify refused: " + juce::String (std::strerror (addError));
        return retired;
    }

    try
    {
        reader = std::make_unique<EventReader> (*this, std::move (inotifyFd), reading == Reading::asEventsCome);
    }
    catch (const std::bad_alloc&)
    {
        // The descriptor is closed by whichever of the two owned it when memory ran out.
        failure = "inotify refused: not enough memory";
        return retired;
    }

    watchGone = false;
    failure.clear();
    failureTold.clear();
    return retired;
}

FolderWriteWatch::Retired FolderWriteWatch::stop()
{
    folderDevice = 0;
    folderInode = 0;
    files.clear();
    movedCookie = 0;
    return std::move (reader);
}

FolderWriteWatch::Retired FolderWriteWatch::renewIfReplaced()
{
    // A folder held for the run stays the one watched: the watch folder starts anew when
    // its path leads elsewhere.
    if (registered)
        return reader == nullptr || watchGone ? start() : nullptr;

    struct stat status;

    if (::stat (path.c_str(), &status) != 0 || !S_ISDIR (status.st_mode))
    {
        // Gone: no answer of the folder that was there holds for one made again.
        return stop();
    }

    if (reader == nullptr || watchGone || status.st_dev != folderDevice || status.st_ino != folderInode)
        return start();

    return nullptr;
}

bool FolderWriteWatch::isWatching() const
{
    const std::lock_guard<std::mutex> held (lock);
    return reader != nullptr && !watchGone;
}

int FolderWriteWatch::getNumOverflows() const
{
    const std::lock_guard<std::mutex> held (lock);
    return numOverflows;
}

juce::String FolderWriteWatch::takeFailureToTell()
{
    Retired retired;
    const std::lock_guard<std::mutex> held (lock);
    retired = renewIfReplaced();

    if (failure.isEmpty() || failure == failureTold)
        return {};

    failureTold = failure;
    return failure;
}

FolderWriteWatch::Writer FolderWriteWatch::writerOf (const juce::String& fileName)
{
    Retired retired;
    const std::lock_guard<std::mutex> held (lock);

    if (reader != nullptr && !watchGone)
        reader->readQueued();

    retired = renewIfReplaced();

    if (reader == nullptr || watchGone)
        return Writer::cannotTell;

    const auto found = files.find (fileName.toStdString());

    if (found == files.end())
        return Writer::cannotTell;

    const auto& file = found->second;

    switch (file.written)
    {
        case FileState::Written::unknown:
            return Writer::cannotTell;
        case FileState::Written::no:
            return Writer::none;
        case FileState::Written::yes:
            break;
    }

    // Written, and a description opened since is open: a writer (or a reader beside a
    // change through the path, until it closes). None open: an open from before the watch
    // saw the file may be held still.
    if (file.opens > 0)
        return Writer::open;

    return file.opensKnown ? Writer::none : Writer::cannotTell;
}

bool FolderWriteWatch::readQueuedBy (EventReader& from)
{
    const std::lock_guard<std::mutex> held (lock);

    if (reader.get() != &from || watchGone)
        return false;

    from.readQueued();
    return !watchGone;
}

void FolderWriteWatch::takeEvents (const char* buffer, size_t size)
{
    for (size_t at = 0; at + sizeof (inotify_event) <= size && !watchGone;)
    {
        inotify_event event;
        std::memcpy (&event, buffer + at, sizeof (event));

        if (at + sizeof (inotify_event) + event.len > size)
            break;

        // The name follows the header; copied out, as the buffer holds no inotify_event objects.
        const auto* name = buffer + at + sizeof (inotify_event);
        at += sizeof (inotify_event) + event.len;

        if ((event.mask & IN_Q_OVERFLOW) != 0)
        {
            // Events were lost: what was known of every file may be wrong now. From the next
            // events on each file is known again.
            files.clear();
            movedCookie = 0;
            ++numOverflows;
            continue;
        }

        if ((event.mask & IN_IGNORED) != 0)
        {
            // The folder is gone (removed, or on a file system unmounted): a new watch is
            // started once a folder is there again.
            watchGone = true;
            files.clear();
            return;
        }

        if (event.len == 0 || (event.mask & IN_ISDIR) != 0)
            continue;

        takeEvent (event.mask, event.cookie, std::string (name, ::strnlen (name, event.len)));
    }
}

void FolderWriteWatch::takeEvent (std::uint32_t mask, std::uint32_t cookie, const std::string& fileName)
{
    if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
    {
        const auto found = files.find (fileName);

        // A file renamed within the folder keeps what its opens told under its new name.
        if ((mask & IN_MOVED_FROM) != 0)
        {
            movedCookie = cookie;
            movedState = found != files.end() ? found->second : FileState();
        }

        if (found != files.end())
            files.erase (found);

        return;
    }

    auto& file = files[fileName];

    if ((mask & IN_CREATE) != 0)
    {
        // Made here: every open of it is seen from now on. Being made, it is being written
        // (a copy's first step) until it is closed after writing, or no open is left.
        file = {FileState::Written::yes, 0, true};
    }
    else if ((mask & IN_MOVED_TO) != 0)
    {
        // Renamed from a name of this folder: as it was there. Moved in from elsewhere: it
        // came with its bytes, and a writer may hold it open from before.
        file = movedCookie != 0 && cookie == movedCookie ? movedState : FileState{FileState::Written::no, 0, false};
        movedCookie = 0;
    }
    else if ((mask & IN_OPEN) != 0)
    {
        ++file.opens;
    }
    else if ((mask & IN_MODIFY) != 0)
    {
        // With no description open, the change came through the file's name (a time set by
        // `touch -c`, a truncate): no writer holds it.
        if (file.opens > 0 || !file.opensKnown)
            file.written = FileState::Written::yes;
    }
    else if ((mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0)
    {
        // More closes than opens: the kernel merged two opens in a row into one event. Of a
        // file whose opens were all seen, none can be open from before; of another,
        // opensKnown says so already.
        file.opens = std::max (0, file.opens - 1);

        // Every description closed: whatever wrote it has let it go.
        if ((mask & IN_CLOSE_WRITE) != 0 || (file.opens == 0 && file.opensKnown))
            file.written = FileState::Written::no;
    }
}
