/*
 * Turns what a status call reports about a file into one comparable value, and words how two such
 * values differ. The path overload of of() fills a struct stat through NameStatus and hands it to
 * the stat overload, while the statx overload sets the same fields from its own structure.
 * describeChangeSince compares two finished values and touches no file.
 */
#include "engine/fs/FileVersion.h"

#include "engine/fs/NameStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

FileVersion FileVersion::of (const struct stat& status) noexcept
{
    FileVersion version;
    version.device = (juce::uint64)status.st_dev;
    version.inode = (juce::uint64)status.st_ino;
    version.sizeBytes = (juce::int64)status.st_size;
    // Widened before multiplying, so that 5 s and 7 ns become 5000000007 in 64 bits.
    version.modifiedNs = (juce::int64)status.st_mtim.tv_sec * 1000000000 + (juce::int64)status.st_mtim.tv_nsec;
    version.changedNs = (juce::int64)status.st_ctim.tv_sec * 1000000000 + (juce::int64)status.st_ctim.tv_nsec;
    version.linkCount = (juce::uint64)status.st_nlink;
    version.ownerId = (juce::uint32)status.st_uid;
    version.groupId = (juce::uint32)status.st_gid;
    version.mode = (juce::uint32)status.st_mode;
    return version;
}

FileVersion FileVersion::of (const struct statx& status) noexcept
{
    FileVersion version;
    // statx splits the device into two numbers; makedev packs them as st_dev is, so both overloads
    // give one file the same device.
    version.device = (juce::uint64)makedev (status.stx_dev_major, status.stx_dev_minor);
    version.inode = (juce::uint64)status.stx_ino;
    version.sizeBytes = (juce::int64)status.stx_size;
    version.modifiedNs = (juce::int64)status.stx_mtime.tv_sec * 1000000000 + (juce::int64)status.stx_mtime.tv_nsec;
    version.changedNs = (juce::int64)status.stx_ctime.tv_sec * 1000000000 + (juce::int64)status.stx_ctime.tv_nsec;
    version.linkCount = (juce::uint64)status.stx_nlink;
    version.ownerId = (juce::uint32)status.stx_uid;
    version.groupId = (juce::uint32)status.stx_gid;
    version.mode = (juce::uint32)status.stx_mode;
    return version;
}

juce::String FileVersion::describeChangeSince (const FileVersion& before) const
{
    // Tested before identity: a 100-byte file replaced by one of 120 bytes is told as a size
    // change.
    if (sizeBytes != before.sizeBytes)
        return "its size changed (" + juce::String (before.sizeBytes) + " bytes when it was opened, " + juce::String (sizeBytes) + " now)";

    if (device != before.device || inode != before.inode)
        return "it was replaced by another file";

    if (modifiedNs != before.modifiedNs)
        return "its modification time changed";

    // Owner, group and mode precede the change time, which moves with them and would otherwise
    // hide the cause.
    if (ownerId != before.ownerId)
        return "its owner changed";

    if (groupId != before.groupId)
        return "its group changed";

    if (mode != before.mode)
        return "its mode changed";

    if (changedNs != before.changedNs)
        return "its status change time changed";

    return {};
}

std::optional<FileVersion> FileVersion::of (const juce::File& file)
{
    struct stat status;

    if (file == juce::File())
        return std::nullopt;

    // A file of a folder held for the run is looked at through the folder held.
    if (!NameStatus::of (file, status, NameStatus::Links::followed))
        return std::nullopt;

    // Reached only once status has been filled.
    return of (status);
}
