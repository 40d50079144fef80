/*
 * Passes files whose full path is UTF-8 by its bytes and collects the other paths under a lock, to
 * be handed over in one batch.
 */
#include "core/watch/WatchListingFilter.h"

#include "engine/naming/PathBytes.h"

WatchListingFilter::WatchListingFilter()
    : juce::FileFilter ("UTF-8 names")
{
}

bool WatchListingFilter::isFileSuitable (const juce::File& file) const
{
    const auto& path = file.getFullPathName();

    if (PathBytes::isUtf8 (path))
        return true;

    const std::lock_guard<std::mutex> held (lock);
    refusedPaths.add (path);
    return false;
}

juce::StringArray WatchListingFilter::takeRefusedPaths()
{
    const std::lock_guard<std::mutex> held (lock);
    juce::StringArray taken;
    // The swap leaves the member empty, so each refused entry is handed over once.
    taken.swapWith (refusedPaths);
    return taken;
}
