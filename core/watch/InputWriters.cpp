/*
 * Decides whether a file in a watched folder has a writer, and from that whether a worker may
 * delete it. Each question goes from the strongest evidence to the weakest: the lease first, then
 * the folder's events, and for deletion last the version noted after the longer wait. An answer
 * that stays open falls through to the next step, and what is still open at the end counts against
 * deleting. A registry of weak pointers leads from a folder to its object without keeping that
 * object alive.
 */
#include "core/watch/InputWriters.h"

#include "core/watch/OpenForWriting.h"
#include "engine/fs/MountTable.h"
#include "engine/fs/NameStatus.h"

#include <algorithm>
#include <vector>

#include <sys/stat.h>

namespace
{
std::mutex registryLock;
std::vector<std::weak_ptr<InputWriters>> registry; // under registryLock

// Call with registryLock held when passing the registry, since expired entries met before the
// match are erased on the way. The strong pointer returned keeps the object alive after the lock
// is let go.
std::shared_ptr<InputWriters> findRegistered (const juce::File& folder, std::vector<std::weak_ptr<InputWriters>>& entries)
{
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (auto writers = it->lock())
        {
            if (writers->getFolder() == folder)
                return writers;

            ++it;
        }
        else
        {
            it = entries.erase (it);
        }
    }

    return nullptr;
}
} // namespace

InputWriters::InputWriters (const juce::File& folderToWatch, bool folderIsLocal)
    : folder (folderToWatch)
    , local (folderIsLocal)
    , events (folderToWatch)
{
}

InputWriters::Writer InputWriters::of (const juce::File& file)
{
    // A writer on another machine holds neither a lease of this one nor sends its events.
    if (!local)
        return Writer::cannotTell;

    switch (OpenForWriting::check (file))
    {
        case OpenForWriting::State::held:
            return Writer::open;
        case OpenForWriting::State::notHeld:
            return Writer::none;
        case OpenForWriting::State::unknown:
            break;
    }

    // A writer of its other name, in another folder, sends no event to this one.
    struct stat status;

    // Asked only after the lease, which covers the file under all its names. With a link count of
    // 2 the events are not consulted, as their "none" could be wrong; if the status cannot be
    // read, they still are.
    if (NameStatus::of (file, status, NameStatus::Links::followed) && status.st_nlink > 1)
        return Writer::cannotTell;

    switch (events.writerOf (file.getFileName()))
    {
        case FolderWriteWatch::Writer::open:
            return Writer::open;
        case FolderWriteWatch::Writer::none:
            return Writer::none;
        case FolderWriteWatch::Writer::cannotTell:
            break;
    }

    return Writer::cannotTell;
}

void InputWriters::noteOfferedAfterLongerWait (const juce::File& file, const FileVersion& version)
{
    const std::lock_guard<std::mutex> held (lock);
    offeredAfterLongerWait[file.getFullPathName()] = version;
}

void InputWriters::takeOfferedFrom (InputWriters& other)
{
    // Copied under the other's lock and merged under this one's, so the two are never held
    // together and two objects taking from each other cannot deadlock.
    std::map<juce::String, FileVersion> taken;

    {
        const std::lock_guard<std::mutex> held (other.lock);
        taken = other.offeredAfterLongerWait;
    }

    const std::lock_guard<std::mutex> held (lock);
    // insert keeps an entry already here, so a version noted by this object wins over the one
    // taken over for the same path.
    offeredAfterLongerWait.insert (taken.begin(), taken.end());
}

void InputWriters::registerFor (const std::shared_ptr<InputWriters>& writers)
{
    const std::lock_guard<std::mutex> held (registryLock);
    // Dropping the folder's earlier entry before adding the new one leaves at most one per folder,
    // so the lookup's first match is the only one.
    registry.erase (std::remove_if (registry.begin(), registry.end(), [&writers] (const std::weak_ptr<InputWriters>& entry)
                                    {
                                        const auto known = entry.lock();
                                        return known == nullptr || known->getFolder() == writers->getFolder(); }),
                    registry.end());
    registry.push_back (writers);
}

void InputWriters::unregister (const std::shared_ptr<InputWriters>& writers)
{
    const std::lock_guard<std::mutex> held (registryLock);
    registry.erase (std::remove_if (registry.begin(), registry.end(), [&writers] (const std::weak_ptr<InputWriters>& entry)
                                    { return entry.expired() || entry.lock() == writers; }),
                    registry.end());
}

std::shared_ptr<InputWriters> InputWriters::registeredFor (const juce::File& folder)
{
    const std::lock_guard<std::mutex> held (registryLock);
    return findRegistered (folder, registry);
}

bool InputWriters::mayDelete (const juce::File& input, const FileVersion& opened)
{
    switch (of (input))
    {
        case Writer::none:
            return true;
        case Writer::open:
            return false;
        case Writer::cannotTell:
            break;
    }

    const std::lock_guard<std::mutex> held (lock);
    const auto found = offeredAfterLongerWait.find (input.getFullPathName());
    // A file noted at version A and read at version B is refused: the longer wait vouches only for
    // the content it was noted with.
    return found != offeredAfterLongerWait.end() && found->second == opened;
}

bool InputWriters::mayDeleteInput (const juce::File& input, const FileVersion& opened)
{
    if (const auto writers = registeredFor (input.getParentDirectory()))
        return writers->mayDelete (input, opened);

    // A folder whose mount is not found counts as not local, and the lease is then not even tried.
    const auto mount = MountTable::read().mountOf (input);
    return mount.has_value() && MountTable::isLocalFileSystemType (mount->fsType) && OpenForWriting::check (input) == OpenForWriting::State::notHeld;
}
