#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct stat;
struct statx;

/** One version of a file as the file system knows it: which file it is (device and inode)
    with its size, modification time and status change time. Two versions differ when the
    file at a path was written to, cut, or replaced by another one (a copy renamed over it,
    even one that kept the size and time, as `cp -p` or `rsync -t` do). The change time is
    what a tool cannot set back where the file system keeps one of its own: a rewrite followed by
    `touch -r` still shows (exFAT, FAT and many shares derive it from the modification time). A change of
    metadata alone (`chmod`, an extended attribute) makes a new version too.

    Every status call of the program that tells versions apart converts through of(), so
    versions taken by different callers compare at one precision.

    Thread: a plain value. */
struct FileVersion
{
    juce::uint64 device = 0;
    juce::uint64 inode = 0;
    juce::int64 sizeBytes = 0;
    juce::int64 modifiedNs = 0; ///< nanoseconds since 1970
    juce::int64 changedNs = 0;  ///< status change time, nanoseconds since 1970
    juce::uint64 linkCount = 0; ///< names the file has; not part of the version
    juce::uint32 ownerId = 0;   ///< not part of the version (a change of it changes the change time)
    juce::uint32 groupId = 0;   ///< not part of the version, as ownerId
    juce::uint32 mode = 0;      ///< type and permission bits; not part of the version, as ownerId

    bool operator== (const FileVersion& other) const noexcept
    {
        return device == other.device && inode == other.inode && sizeBytes == other.sizeBytes && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
    }

    bool operator!= (const FileVersion& other) const noexcept { return !operator== (other); }

    /** The watch listing's test of the same file: as ==, except that the change time may
        differ alone where the link count changed too, since a link of it made or removed
        elsewhere changes the change time of the file itself while its content stays. Never
        the test between a measure and the use of what was measured (its copy, its
        deletion): there anyone who may link the file could hide a rewrite with its times set
        back, so any change of the version is a change (OwnFileChanges::holdsWhatItHeldAt). */
    bool holdsWhatItHeldAt (const FileVersion& opened) const noexcept
    {
        auto excused = *this;

        if (linkCount != opened.linkCount)
            excused.changedNs = opened.changedNs;

        return excused == opened;
    }

    /** What differs from `before`, for a message, most telling first: "its size changed (N
        bytes when it was opened, M now)", "it was replaced by another file", "its
        modification time changed", "its owner changed", "its group changed", "its mode
        changed", else "its status change time changed" (an extended attribute, a link, or a
        rewrite whose times were set back). Empty when nothing differs. */
    juce::String describeChangeSince (const FileVersion& before) const;

    /** The version a status call gave. */
    static FileVersion of (const struct stat& status) noexcept;

    /** The version a statx call gave; it must have asked for STATX_BASIC_STATS. */
    static FileVersion of (const struct statx& status) noexcept;

    /** The version of the file at the path now (following links), looked at through its
        folder's handle where that folder is held for the run (FolderHandles); nothing when
        there is none. Thread: any. One system call. */
    static std::optional<FileVersion> of (const juce::File& file);
};
