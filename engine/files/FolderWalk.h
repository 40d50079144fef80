#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <sys/types.h>
#include <utility>

/** Walks dropped, chosen or named folders into their files.

    A folder gives every non-hidden file (a name not starting with ".") in it and in its
    non-hidden subfolders, depth-first, each folder's files and subfolders in the order a
    file chooser shows them: natural name order (juce::String::compareNatural: "take 2"
    before "take 10"), names equal but for case told apart by plain comparison. Each folder
    is walked once per FolderWalk, however many links or given paths lead to it (a link back
    to one of its parents, a second folder given that links into one walked already).

    Folders are listed with readdir, not JUCE, and each name is checked by its bytes
    (PathBytes::isUtf8) before it becomes a juce::File: a file or folder whose name is not
    UTF-8 is neither taken nor walked but kept by its path (getRefusedPaths), and the walk
    goes on.

    Thread: an object belongs to one thread at a time. Reads the file system. */
class FolderWalk
{
public:
    /** Appends the files of the folder, as the class describes, to files. Nothing for a
        folder walked before or one that cannot be listed. */
    void addFilesOf (const juce::File& folder, juce::Array<juce::File>& files);

    /** The paths of the names not taken because they are not UTF-8, each folder's in the
        order of their bytes, the folders in the order the walk met them. Texts only: never
        make a juce::File of them (FileProbeError::forNameNotUtf8 refuses one). */
    const juce::StringArray& getRefusedPaths() const noexcept { return refusedPaths; }

private:
    /** The folder's visible entries as files; names that are not UTF-8 go to refusedPaths. */
    juce::Array<juce::File> listVisibleEntries (const juce::File& folder);

    std::set<std::pair<dev_t, ino_t>> walked; // the folders as the file system knows them
    juce::StringArray refusedPaths;
};
