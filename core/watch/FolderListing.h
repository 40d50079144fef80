#pragma once

#include "engine/fs/FileVersion.h"

#include <juce_core/juce_core.h>

#include <vector>

/** One plain reading of a folder's files for the watch folder: the folder is read once
    (readdir, with each entry's status asked relative to the open folder) and the list sorted
    once, so a folder of n files costs n status calls and n log n comparisons.

    Left out: folders, names starting with a "." byte (hidden), entries gone meanwhile, and
    names that are not UTF-8 by their bytes (PathBytes::isUtf8), whose paths are kept in
    pathsNotUtf8 instead: as a juce::File they would be opened, moved or deleted as another
    path. A symbolic link is listed as the file it leads to, and marked (listed as itself) when the
    rule for links refuses it (InputFileOpen::isRefusedLink): such a file is never opened.

    Thread: any; the watch folder reads on its own thread. */
class FolderListing
{
public:
    /** One file of a listing: what tells two versions of it apart. */
    struct Entry
    {
        juce::File file;
        FileVersion version;
        bool isRegular = false;
        bool linkOfOtherUser = false; ///< a link the rule refuses (InputFileOpen::isRefusedLink)

        bool sameVersionAs (const Entry& other) const noexcept { return version == other.version; }
    };

    /** What a reading cost: the seam that shows a folder is read once and sorted once. */
    struct Cost
    {
        int folderReads = 0;         ///< opendir calls
        int sorts = 0;               ///< sorts of the whole list
        juce::int64 comparisons = 0; ///< name comparisons of those sorts
    };

    /** Reads the folder, through its handle where it is held for the run (FolderHandles).
        Stops early, with complete false, when the calling juce::Thread is
        asked to exit or the folder cannot be opened. @param cost  adds to it when not null. */
    static FolderListing read (const juce::File& folder, Cost* cost = nullptr);

    /** The entry of that file in a list sorted as a listing is, or null. */
    static const Entry* find (const std::vector<Entry>& sortedEntries, const juce::File& file);

    /** The order of a listing: by full path ignoring case, then exactly, so the order is
        total on a case-sensitive file system. */
    static bool comesBefore (const juce::File& a, const juce::File& b);

    std::vector<Entry> entries; ///< sorted by comesBefore
    juce::StringArray pathsNotUtf8;
    bool complete = false;
    int folderError = 0; ///< errno when the folder could not be opened (missing, not readable); else 0
};
