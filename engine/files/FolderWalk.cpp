#include "engine/files/FolderWalk.h"

#include "engine/naming/PathBytes.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
/** Whether a comes before b among one folder's entries: natural name order ("take 2"
    before "take 10"), names equal but for case told apart by plain comparison. */
bool comesBeforeInFolder (const juce::String& a, const juce::String& b)
{
    if (const int natural = a.compareNatural (b); natural != 0)
        return natural < 0;
    return a.compare (b) < 0;
}
} // namespace

void FolderWalk::addFilesOf (const juce::File& folder, juce::Array<juce::File>& files)
{
    struct stat status;

    if (::stat (folder.getFullPathName().toRawUTF8(), &status) != 0 || !walked.insert ({status.st_dev, status.st_ino}).second)
        return;

    auto entries = listVisibleEntries (folder);
    std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
               { return comesBeforeInFolder (a.getFileName(), b.getFileName()); });

    for (const auto& entry : entries)
    {
        if (entry.isDirectory())
            addFilesOf (entry, files);
        else
            files.add (entry);
    }
}

juce::Array<juce::File> FolderWalk::listVisibleEntries (const juce::File& folder)
{
    juce::Array<juce::File> entries;
    std::vector<std::string> refusedNames;
    const std::unique_ptr<DIR, int (*) (DIR*)> listing (::opendir (folder.getFullPathName().toRawUTF8()), ::closedir);

    if (listing == nullptr)
        return entries;

    while (const auto* entry = ::readdir (listing.get()))
    {
        if (entry->d_name[0] == '.')
            continue;

        // By the name's bytes: getChildFile would decode it, and an overlong "/" in it
        // would lead into another folder.
        if (PathBytes::isUtf8 (entry->d_name))
            entries.add (folder.getChildFile (juce::String::fromUTF8 (entry->d_name, (int)std::strlen (entry->d_name))));
        else
            refusedNames.emplace_back (entry->d_name);
    }

    std::sort (refusedNames.begin(), refusedNames.end());

    for (const auto& name : refusedNames)
        refusedPaths.add (folder.getFullPathName() + "/" + juce::String::fromUTF8 (name.data(), (int)name.size()));

    return entries;
}
