#include "engine/fs/FolderHandles.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FolderResolver.h"
#include "engine/fs/NameStatus.h"

#include <algorithm>
#include <cerrno>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Registered
{
    juce::File folder;
    std::weak_ptr<const FolderHandles::Handle> held;
    std::weak_ptr<const FolderHandles::Known> known;
};

std::mutex registerLock;
std::vector<Registered> registered;                               // under registerLock
std::list<std::shared_ptr<const FolderHandles::Handle>> keptOpen; // under registerLock: used last first

/** How many known folders keep their descriptors: within an eighth of the open-file limit. */
size_t keptOpenBound()
{
    static const size_t bound = []
    {
        struct rlimit limit;
        const auto eighth = ::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? (size_t)(limit.rlim_cur / 8) : (size_t)FolderHandles::maxKeptOpen;
        return juce::jlimit ((size_t)1, (size_t)FolderHandles::maxKeptOpen, eighth);
    }();
    return bound;
}

void dropKeptLocked (const juce::File& folder)
{
    keptOpen.remove_if ([&folder] (const std::shared_ptr<const FolderHandles::Handle>& handle)
                        { return handle->folder == folder; });
}

/** Keeps handle as the one used last, the least used beyond the bound let go. Under registerLock. */
void keepLocked (std::shared_ptr<const FolderHandles::Handle> handle)
{
    dropKeptLocked (handle->folder);
    keptOpen.push_front (std::move (handle));

    while (keptOpen.size() > keptOpenBound())
        keptOpen.pop_back();
}

/** Drops the registrations of folder and those whose owner let go. Under registerLock. */
void forgetLocked (const juce::File& folder)
{
    registered.erase (std::remove_if (registered.begin(), registered.end(), [&folder] (const Registered& entry)
                                      { return entry.folder == folder || (entry.held.expired() && entry.known.expired()); }),
                      registered.end());
    dropKeptLocked (folder);
}

/** The kept handle of folder, made the one used last; null when none is kept. Under registerLock. */
std::shared_ptr<const FolderHandles::Handle> keptHandleLocked (const juce::File& folder)
{
    for (auto it = keptOpen.begin(); it != keptOpen.end(); ++it)
    {
        if ((*it)->folder == folder)
        {
            keptOpen.splice (keptOpen.begin(), keptOpen, it);
            return keptOpen.front();
        }
    }

    return nullptr;
}

/** A handle of the known folder as its path leads now: fd -1 where that is not the folder. */
std::shared_ptr<const FolderHandles::Handle> reachKnown (const FolderHandles::Known& known)
{
    const auto opened = FolderResolver::open (known.folder);
    struct stat status;

    if (opened.fd >= 0 && ::fstat (opened.fd, &status) == 0 && status.st_dev == known.device && status.st_ino == known.inode)
        return std::make_shared<const FolderHandles::Handle> (known.folder, opened.fd);

    if (opened.fd >= 0)
        ::close (opened.fd);

    return std::make_shared<const FolderHandles::Handle> (known.folder, -1);
}
} // namespace

FolderHandles::Known::~Known()
{
    const std::lock_guard<std::mutex> held (registerLock);

    // Only while no later registration of the path kept its own.
    for (const auto& entry : registered)
        if (entry.folder == folder && !entry.known.expired())
            return;

    dropKeptLocked (folder);
}

std::shared_ptr<const FolderHandles::Known> FolderHandles::know (const juce::File& folder, int fd, bool keepOpen)
{
    struct stat status;

    if (fd < 0 || ::fstat (fd, &status) != 0)
        return nullptr;

    auto known = std::make_shared<const Known> (folder, status.st_dev, status.st_ino, keepOpen);
    const int kept = keepOpen ? ::fcntl (fd, F_DUPFD_CLOEXEC, 0) : -1;
    const std::lock_guard<std::mutex> held (registerLock);
    forgetLocked (folder);
    registered.push_back ({folder, {}, known});

    if (kept >= 0)
        keepLocked (std::make_shared<const Handle> (folder, kept));

    return known;
}

std::shared_ptr<const FolderHandles::Known> FolderHandles::knownAs (const juce::File& folder)
{
    const std::lock_guard<std::mutex> held (registerLock);

    for (const auto& entry : registered)
        if (entry.folder == folder)
            return entry.known.lock();

    return nullptr;
}

std::shared_ptr<const FolderHandles::Handle> FolderHandles::hold (const juce::File& folder, int fd)
{
    auto handle = std::make_shared<const Handle> (folder, fd);
    const std::lock_guard<std::mutex> held (registerLock);
    forgetLocked (folder);
    registered.push_back ({folder, handle, {}});
    return handle;
}

std::shared_ptr<const FolderHandles::Handle> FolderHandles::of (const juce::File& folder)
{
    std::shared_ptr<const Known> known;

    {
        const std::lock_guard<std::mutex> held (registerLock);

        for (const auto& entry : registered)
        {
            if (entry.folder != folder)
                continue;

            if (auto handle = entry.held.lock())
                return handle;

            known = entry.known.lock();

            if (known == nullptr)
                return nullptr;

            if (auto kept = keptHandleLocked (folder))
                return kept;

            break;
        }
    }

    if (known == nullptr)
        return nullptr;

    // Resolved outside the lock: a slow share keeps no other caller waiting.
    auto reached = reachKnown (*known);

    if (known->keepOpen && reached->fd >= 0)
    {
        const std::lock_guard<std::mutex> held (registerLock);
        keepLocked (reached);
    }

    return reached;
}

std::optional<juce::File> FolderHandles::resolvedBelowHeld (const juce::File& file)
{
    for (auto level = file;; level = level.getParentDirectory())
    {
        if (const auto held = of (level))
        {
            const auto present = juce::File (Fd::procPathOf (held->fd)).getLinkedTarget();

            if (present.getFullPathName().startsWith ("/proc/"))
                return std::nullopt;

            return level == file ? present : present.getChildFile (file.getRelativePathFrom (level));
        }

        if (level.getParentDirectory() == level)
            return std::nullopt;
    }
}

bool FolderHandles::exists (const juce::File& file)
{
    struct stat status;
    return file != juce::File() && NameStatus::of (file, status, NameStatus::Links::followedByPathOnly);
}

bool FolderHandles::isFolder (const juce::File& file)
{
    struct stat status;
    return file != juce::File() && NameStatus::of (file, status, NameStatus::Links::followedByPathOnly) && S_ISDIR (status.st_mode);
}

bool FolderHandles::existsAsFile (const juce::File& file)
{
    struct stat status;
    return file != juce::File() && NameStatus::of (file, status, NameStatus::Links::followedByPathOnly) && !S_ISDIR (status.st_mode);
}

int FolderHandles::enterOrMake (int parent, const juce::String& name, const juce::File& path, juce::Result& result)
{
    const auto* raw = name.toRawUTF8();

    // Another worker may make it at this moment: what is there is looked at when opened.
    const auto madeError = ::mkdirat (parent, raw, 0777) == 0 ? 0 : errno;
    int fd;

    do
        fd = ::openat (parent, raw, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);

    const auto openError = errno;
    struct stat status;

    // O_PATH with O_NOFOLLOW opens a link itself: only a folder may come back.
    if (fd >= 0 && (::fstat (fd, &status) != 0 || !S_ISDIR (status.st_mode)))
    {
        ::close (fd);
        result = juce::Result::fail (path.getFullPathName() + (S_ISLNK (status.st_mode) ? " is a link, not a folder" : " is a file, not a folder"));
        return -1;
    }

    if (fd < 0 && (openError == ENOTDIR || openError == ELOOP))
    {
        const bool isLink = ::fstatat (parent, raw, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (status.st_mode);
        result = juce::Result::fail (path.getFullPathName() + (isLink ? " is a link, not a folder" : " is a file, not a folder"));
        return -1;
    }

    if (fd < 0)
    {
        result = juce::Result::fail (path.getFullPathName() + ": " + FileTransfer::describeError (madeError != 0 && madeError != EEXIST ? madeError : openError));
        return -1;
    }

    // A folder another user made there is used only while this process may write it.
    const auto reached = Fd::procPathOf (fd);

    if (status.st_uid != ::geteuid() && ::faccessat (AT_FDCWD, reached.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT)
    {
        ::close (fd);
        result = juce::Result::fail (path.getFullPathName() + " belongs to " + ConfiguredFolders::userNameOf (status.st_uid) + " and may not be written by " + ConfiguredFolders::userNameOf (::geteuid()));
        return -1;
    }

    result = juce::Result::ok();
    return fd;
}

bool FolderHandles::reachBelowHeld (const juce::File& folder, int& fd, juce::Result& result, bool makeMissing)
{
    juce::StringArray levels;
    auto held = of (folder);

    for (auto level = folder; held == nullptr && level.getParentDirectory() != level;)
    {
        levels.insert (0, level.getFileName());
        level = level.getParentDirectory();
        held = of (level);
    }

    if (held == nullptr)
        return false;

    fd = -1;

    if (!FolderResolver::stillLeadsTo (held->folder, held->fd))
    {
        result = juce::Result::fail (held->folder.getFullPathName() + " is not the folder it was: it was renamed or replaced, or a link is in its place");
        return true;
    }

    auto current = ::fcntl (held->fd, F_DUPFD_CLOEXEC, 0);
    auto path = held->folder;
    result = current >= 0 ? juce::Result::ok() : juce::Result::fail (held->folder.getFullPathName() + ": " + FileTransfer::describeError (errno));

    for (const auto& name : levels)
    {
        if (current < 0)
            break;

        path = path.getChildFile (name);
        const auto next = makeMissing ? enterOrMake (current, name, path, result) : ::openat (current, name.toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (next < 0 && !makeMissing)
            result = juce::Result::fail (path.getFullPathName() + ": " + FileTransfer::describeError (errno));

        ::close (current);
        current = next;
    }

    fd = current;
    return true;
}
