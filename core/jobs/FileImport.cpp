#include "core/jobs/FileImport.h"

#include "engine/fs/FolderHandles.h"

#include <algorithm>

namespace FileImport
{
bool hasSupportedExtension (const juce::File& file, const juce::String& patternList)
{
    if (FolderHandles::isFolder (file))
        return false;

    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');

    if (dot < 0)
        return false;

    const auto extension = name.substring (dot).removeCharacters (".");

    if (extension.isEmpty())
        return false;

    auto entries = juce::StringArray::fromTokens (patternList.removeCharacters ("*."), ",", {});

    for (const auto& entry : entries)
        if (entry.trim().equalsIgnoreCase (extension))
            return true;

    return false;
}

void joinMonoFile (ProcessingJob& job, const juce::File& monoFile)
{
    const auto& rule = job.getGroupingRule();
    auto info = job.getStreamInfo();
    int mask = 0;

    job.withLocations ([&] (AudioFileLocationSet& locations)
                       {
        if (! locations.isGroup())
        {
            // A single-file job becomes a group: its own file gets its channel suffix first.
            locations.addDiscriminator (rule.getMatchingSuffix (locations.getInputFileName (true)));
            info.multiMonoStream = true;
        }

        locations.addDiscriminator (rule.getMatchingSuffix (monoFile.getFullPathName()));

        auto files = locations.getInputFiles();
        std::stable_sort (files.begin(), files.end(), FileGroupingDiscriminatorOrder (&rule));
        locations.takeDiscriminators();

        for (const auto& path : files)
        {
            locations.addDiscriminator (rule.getMatchingSuffix (path));
            mask |= 1 << rule.indexOfMatchingDiscriminator (path);
        }

        return 0; });

    info.wavMultiChannelMask = mask;
    job.setStreamInfo (info);
    job.reset();
}
} // namespace FileImport
