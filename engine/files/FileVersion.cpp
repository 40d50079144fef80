#include "engine/files/FileVersion.h"

#include <sys/stat.h>

FileVersion FileVersion::of (const struct stat& status) noexcept
{
    FileVersion version;
    version.device = (juce::uint64)status.st_dev;
    version.inode = (juce::uint64)status.st_ino;
    version.sizeBytes = (juce::int64)status.st_size;
    version.modifiedNs = (juce::int64)status.st_mtim.tv_sec * 1000000000 + (juce::int64)status.st_mtim.tv_nsec;
    return version;
}

std::optional<FileVersion> FileVersion::of (const juce::File& file)
{
    struct stat status;

    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return std::nullopt;

    return of (status);
}
