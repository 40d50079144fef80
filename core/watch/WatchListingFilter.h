#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** The filter of the watch folder's listing: passes a file whose path is UTF-8 by its bytes
    (PathBytes::isUtf8) and keeps the path of any other, which the listing then leaves out.
    JUCE's listing keeps each file by its name as getFileName gives it, decoded: a name that is
    not UTF-8 would be imported, moved or deleted as another file ("a<C0 AF>b.wav" as
    "b.wav"). The filter sees the path as the folder listing found it, bytes unchanged.

    Thread: isFileSuitable runs on the listing's thread, takeRefusedPaths on the message
    thread; each holds the filter's lock for a moment. */
class WatchListingFilter : public juce::FileFilter
{
public:
    WatchListingFilter();

    /** Whether the file's path is UTF-8; when not, the path is kept for takeRefusedPaths. */
    bool isFileSuitable (const juce::File& file) const override;

    /** Always true: the watch folder lists no folders. */
    bool isDirectorySuitable (const juce::File&) const override { return true; }

    /** The paths refused since the last call, in the order met (twice when two listings met
        a path since). */
    juce::StringArray takeRefusedPaths();

private:
    mutable std::mutex lock;
    mutable juce::StringArray refusedPaths;
};
