#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <string>

/** Files and folders made, read and removed by the bytes of their paths with POSIX calls,
    never through JUCE's path functions, which decode names that are not UTF-8. */
namespace fuzz
{
/** What a folder holds, everything below it by the bytes of its path relative to the folder
    ("a/b.wav"). Links are listed as what they are, never followed. */
struct PathTree
{
    std::map<std::string, std::string> files; ///< path -> the file's bytes
    std::set<std::string> folders;
    std::set<std::string> others; ///< links, FIFOs ...

    /** Every path of any kind. */
    std::set<std::string> allPaths() const;
};

/** Reads the tree below folder (an empty tree when it cannot be listed). Thread: any. */
PathTree readPathTree (const std::string& folder);

/** Removes everything below folder, and the folder itself unless keepFolder. Links are
    removed, not followed. @returns whether nothing is left. */
bool removePathTree (const std::string& folder, bool keepFolder = false);

/** Writes the bytes to a new file at path (an existing one is replaced). */
bool writeFileAt (const std::string& path, const juce::MemoryBlock& bytes);

/** Makes the folder at path (its parent must exist). */
bool makeFolderAt (const std::string& path);

/** Whether anything exists at path (a link counts as itself). */
bool existsAt (const std::string& path);

/** The path's bytes in a juce::String, which keeps them as they are. */
juce::String stringOfPath (const std::string& path);
} // namespace fuzz
