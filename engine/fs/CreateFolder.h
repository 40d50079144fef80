#pragma once

#include <juce_core/juce_core.h>

/** Makes the folder and every missing parent. A folder that exists already, or that
    another thread or process makes while this runs, counts as made: workers writing into
    one new output folder at once must all succeed, not just the first to call mkdir.
    Thread: any. Blocks on the file system.
    @returns ok when the folder exists afterwards; otherwise the system's error text
             (a file in its place, no permission, ...), or a failure for a default File. */
juce::Result createFolder (const juce::File& folder);
