/*
 * Answers which open descriptor stands for a folder path, so that work below the folder can go
 * through the descriptor. A registration enters by know() or hold(), which replace what the path
 * had, and lapses when its owner drops the returned pointer, since the register keeps weak
 * references. of() looks a path up and, for a known folder with no kept handle, resolves the path
 * and compares device and inode; resolvedBelowHeld() and reachBelowHeld() climb the parents asking
 * of(). Folders held for a run sit in a separate map that of() does not read. One mutex guards all
 * this state.
 */
#include "engine/fs/FolderHandles.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/fs/FileTransfer.h"
#include "engine/fs/FolderResolver.h"
#include "engine/fs/NameStatus.h"

#include <algorithm>
#include <cerrno>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// know() fills known and hold() fills held; the other stays empty. Both call forgetLocked() first,
// so a path has at most one entry.
struct Registered
{
    juce::File folder;
    std::weak_ptr<const FolderHandles::Handle> held;
    std::weak_ptr<const FolderHandles::Known> known;
};

std::mutex registerLock;
std::vector<Registered> registered;                               // under registerLock
std::list<std::shared_ptr<const FolderHandles::Handle>> keptOpen; // under registerLock: used last first
std::map<juce::String, Folder> runHeld;                           // under registerLock: held for the run, by full path

/** How many known folders keep their descriptors: within an eighth of the open-file limit. */
size_t keptOpenBound()
{
    // Worked out once, at the first call: a soft limit of 1024 gives 128, cut to 64; 256 gives 32;
    // 4 gives 0, raised to 1 so that the handle just kept is not dropped at once.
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
    // Removing an earlier handle of the path keeps the list at one entry per path. Taking handle
    // by value keeps the folder reference valid even if the entry removed is this same handle.
    dropKeptLocked (handle->folder);
    keptOpen.push_front (std::move (handle));

    while (keptOpen.size() > keptOpenBound())
        keptOpen.pop_back();
}

/** Drops the registrations of folder and those whose owner let go. Under registerLock. */
void forgetLocked (const juce::File& folder)
{
    // An unset weak pointer reports expired, so both must be expired before an entry counts as
    // dead.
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
    auto result = juce::Result::ok();
    auto reached = Folder::resolve (known.folder, result);
    struct stat status;

    // An inode number is unique within one device alone, so both must match. A missing folder and
    // a different one come out alike, as fd -1.
    if (reached && ::fstat (reached.fd(), &status) == 0 && status.st_dev == known.device && status.st_ino == known.inode)
        return std::make_shared<const FolderHandles::Handle> (std::move (reached));

    return std::make_shared<const FolderHandles::Handle> (known.folder, -1);
}
} // namespace

// The weak pointers to this object have expired by now, so a live entry for the path is a newer
// registration, and the kept handle is left to it. The mutex is not recursive: the last reference
// to a Known must not be dropped while registerLock is held.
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
    // If the duplicate fails the registration still stands, and of() reaches the folder by its
    // path instead.
    Folder kept (Fd (keepOpen ? ::fcntl (fd, F_DUPFD_CLOEXEC, 0) : -1), folder);
    const std::lock_guard<std::mutex> held (registerLock);
    forgetLocked (folder);
    registered.push_back ({folder, {}, known});

    if (kept)
        keepLocked (std::make_shared<const Handle> (std::move (kept)));

    return known;
}

std::shared_ptr<const FolderHandles::Known> FolderHandles::knownAs (const juce::File& folder)
{
    const std::lock_guard<std::mutex> held (registerLock);

    // A path registered by hold() gives null here too, as its known is empty.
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
    // Declared outside the locked block: should this become the last reference, ~Known() takes
    // registerLock itself and would deadlock inside the block.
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

    // A failed reach is not kept, so a later call walks the path again and can find a folder that
    // has come back.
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

            // getLinkedTarget() hands back the /proc name itself when there is no link to read, so
            // such a path means the folder's place is unknown.
            if (present.getFullPathName().startsWith ("/proc/"))
                return std::nullopt;

            // With /in held and now at /mnt/x, /in/a/b.wav gives /mnt/x/a/b.wav.
            return level == file ? present : present.getChildFile (file.getRelativePathFrom (level));
        }

        // The root is its own parent, which ends the climb after the root itself was asked for.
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
    // Anything but a folder counts, so a device or a socket answers true as well.
    return file != juce::File() && NameStatus::of (file, status, NameStatus::Links::followedByPathOnly) && !S_ISDIR (status.st_mode);
}

bool FolderHandles::reachBelowHeld (const juce::File& folder, int& fd, juce::Result& result, bool makeMissing)
{
    juce::StringArray levels;
    auto held = of (folder);

    for (auto level = folder; held == nullptr && level.getParentDirectory() != level;)
    {
        // Inserted at the front because the climb meets the names innermost first: for /out/a/b
        // with /out held, "b" then "a" gives {a, b}, the order in which they are entered.
        levels.insert (0, level.getFileName());
        level = level.getParentDirectory();
        held = of (level);
    }

    if (held == nullptr)
        return false;

    // From here on the answer is true even on failure, as the path does lie under a registered
    // folder; the reason goes into result.
    fd = -1;

    if (!held->held.stillAt (held->folder))
    {
        result = juce::Result::fail (held->folder.getFullPathName() + " is not the folder it was: it was renamed or replaced, or a link is in its place");
        return true;
    }

    // The handle keeps its own descriptor and the caller gets this one. With no levels below, the
    // duplicate itself is the answer.
    auto current = held->held.duplicate();
    result = current ? juce::Result::ok() : juce::Result::fail (held->folder.getFullPathName() + ": " + FileTransfer::describeError (errno));

    for (const auto& name : levels)
    {
        if (!current)
            break;

        current = current.enter (name, result, makeMissing);
    }

    fd = current.release();
    return true;
}

Folder FolderHandles::holdForRun (const juce::File& path, const Folder& folder)
{
    const std::lock_guard<std::mutex> held (registerLock);
    auto& heldNow = runHeld[path.getFullPathName()];

    // A failed duplicate leaves an empty entry behind, which the next call for the path tries to
    // fill again.
    if (!heldNow)
        heldNow = folder.duplicate();

    return heldNow.duplicate();
}

Folder FolderHandles::heldForRun (const juce::File& path)
{
    const std::lock_guard<std::mutex> held (registerLock);
    const auto it = runHeld.find (path.getFullPathName());
    return it != runHeld.end() ? it->second.duplicate() : Folder();
}

void FolderHandles::stopHoldingForRun (const juce::File& path)
{
    // Locals are destroyed in reverse order, so declaring this before the guard is what puts the
    // closing after the unlock.
    std::map<juce::String, Folder> lettingGo; // closed once the lock is left

    const std::lock_guard<std::mutex> held (registerLock);

    if (auto entry = runHeld.extract (path.getFullPathName()))
        lettingGo.insert (std::move (entry));
}

void FolderHandles::endRun()
{
    std::map<juce::String, Folder> lettingGo; // closed once the lock is left

    const std::lock_guard<std::mutex> held (registerLock);
    lettingGo.swap (runHeld);
}
