#pragma once

#include "engine/fs/FolderHandles.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

/** Walks dropped, chosen or named files and folders into their files, by the rule for links.

    A given path is resolved from "/" by FolderResolver's rule (a link is followed only where
    nobody else could have put it at its name), and so is each name below a folder: a folder
    is listed from its descriptor (fdopendir), a link in it judged by the rule (never followed
    by stat), and entered through the descriptor its target was reached by. Each folder that
    gives files, and the folder of each file given alone, is registered as known for as long
    as this walk lives (FolderHandles::know, its descriptor kept between uses within the bound
    of known folders kept open), so that its files are opened, copied and deleted through it
    and not by their paths. A path or link the rule refuses is not walked: it is kept with
    why (getRefusals), and the walk goes on.

    A folder gives every non-hidden file (a name not starting with ".") in it and in its
    non-hidden subfolders, depth-first, each folder's files and subfolders in the order a
    file chooser shows them: natural name order (juce::String::compareNatural: "take 2"
    before "take 10"), names equal but for case told apart by plain comparison. Each folder
    is walked once per FolderWalk, however many links or given paths lead to it (a link back
    to one of its parents, a second folder given that links into one walked already): a loop
    of links ends there.

    Each name is checked by its bytes (PathBytes::isUtf8) before it becomes a juce::File: a
    file or folder whose name is not UTF-8 is neither taken nor walked but kept by its path
    (getRefusedPaths), and the walk goes on.

    Thread: an object belongs to one thread at a time. Reads the file system. */
class FolderWalk
{
public:
    /** What a given path was. */
    enum class Found
    {
        folder,  ///< its files were appended
        file,    ///< appended itself
        missing, ///< nothing is there (nothing appended)
        refused  ///< the rule refused it (see getRefusals)
    };

    /** A path the rule refused, and why ("<path> is a link in ..."). */
    struct Refusal
    {
        juce::File path;
        juce::String why;
    };

    /** Appends what the absolute path stands for: a folder's files as the class describes,
        or the path itself for anything else (its folder known from now). Nothing for a folder
        walked before, a missing path or a refused one. */
    Found add (const juce::File& path, juce::Array<juce::File>& files);

    /** Appends the files of the folder, as add does for a folder. Nothing for a folder
        walked before or one that cannot be listed. */
    void addFilesOf (const juce::File& folder, juce::Array<juce::File>& files);

    /** The paths of the names not taken because they are not UTF-8, each folder's in the
        order of their bytes, the folders in the order the walk met them. Texts only: never
        make a juce::File of them (FileProbeError::forNameNotUtf8 refuses one). */
    const juce::StringArray& getRefusedPaths() const noexcept { return refusedPaths; }

    /** The paths the rule for links refused, in the order the walk met them. */
    const std::vector<Refusal>& getRefusals() const noexcept { return refusals; }

private:
    /** Walks the folder open as fd (O_PATH, the caller's) named path. */
    void walk (int fd, const juce::File& path, juce::Array<juce::File>& files);

    /** Registers the folder open as fd as known under path for as long as the walk lives. */
    void know (const juce::File& path, int fd);

    /** The folder's visible names in the walk's order; names that are not UTF-8 go to
        refusedPaths. */
    std::vector<juce::String> listVisibleNames (int fd, const juce::File& path);

    std::set<std::pair<dev_t, ino_t>> walked; // the folders as the file system knows them
    std::vector<std::shared_ptr<const FolderHandles::Known>> known;
    juce::StringArray refusedPaths;
    std::vector<Refusal> refusals;
};
