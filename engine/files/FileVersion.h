#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct stat;

/** One version of a file as the file system knows it: which file it is (device and inode)
    with its size and modification time. Two versions differ when the file at a path was
    written to, cut, or replaced by another one (a copy renamed over it, even one that
    kept the size and time, as `cp -p` or `rsync -t` do).

    Thread: a plain value. */
struct FileVersion
{
    juce::uint64 device = 0;
    juce::uint64 inode = 0;
    juce::int64 sizeBytes = 0;
    juce::int64 modifiedNs = 0; ///< nanoseconds since 1970

    bool operator== (const FileVersion& other) const noexcept
    {
        return device == other.device && inode == other.inode && sizeBytes == other.sizeBytes && modifiedNs == other.modifiedNs;
    }

    bool operator!= (const FileVersion& other) const noexcept { return !operator== (other); }

    /** The version a status call gave. */
    static FileVersion of (const struct stat& status) noexcept;

    /** The version of the file at the path now (following links); nothing when there is
        none. Thread: any. One system call. */
    static std::optional<FileVersion> of (const juce::File& file);
};
