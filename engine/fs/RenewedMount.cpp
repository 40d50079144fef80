#include "engine/fs/RenewedMount.h"

#include "engine/fs/Fd.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/MountTable.h"

#include <sys/stat.h>

namespace
{
bool differsInPlaceOnly (const FileVersion& before, const FileVersion& now) noexcept
{
    return (before.device != now.device || before.inode != now.inode) && before.sizeBytes == now.sizeBytes && before.modifiedNs == now.modifiedNs && before.changedNs == now.changedNs;
}
} // namespace

bool RenewedMount::sameFile (const FileVersion& before, const FileVersion& now, juce::uint64 folderDeviceNow, bool folderIsLocal) noexcept
{
    // A link of it made or removed elsewhere changes its change time alone.
    if (now.holdsWhatItHeldAt (before))
        return true;

    return !folderIsLocal && differsInPlaceOnly (before, now) && folderDeviceNow != before.device && now.device == folderDeviceNow;
}

bool RenewedMount::sameFile (const juce::File& file, const FileVersion& before, const FileVersion& now)
{
    if (now.holdsWhatItHeldAt (before))
        return true;

    if (!differsInPlaceOnly (before, now))
        return false;

    // A folder held for the run is looked at through its handle: its path may lead elsewhere.
    const auto held = FolderHandles::holding (file);
    const auto folder = held != nullptr ? juce::File (Fd::procPathOf (held->fd)) : file.getParentDirectory();
    struct stat status;

    if ((held != nullptr ? ::fstat (held->fd, &status) : ::stat (folder.getFullPathName().toRawUTF8(), &status)) != 0)
        return false;

    const auto mount = MountTable::read().mountOf (folder);
    const bool local = !mount.has_value() || MountTable::isLocalFileSystemType (mount->fsType);
    return sameFile (before, now, (juce::uint64)status.st_dev, local);
}
