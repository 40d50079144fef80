#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The command line of the crash-report program:
    --dir="<crash folder>" --annotation=<key>="<value>" ...
    The double quotes are characters of the arguments (no shell removes them). */
struct ReporterArguments
{
    juce::File crashFolder;
    std::vector<std::pair<juce::String, juce::String>> annotations; ///< in command-line order

    /** The value of the first annotation with this key (exact case), or "". */
    juce::String annotation (const juce::String& key) const;
};

/** Reads the arguments (without the program path). The key of an annotation runs to the
    first "="; its value lies between the first and the last double quote after it, so a
    value holding quotes survives. Exactly one --dir with an absolute path is required.
    Thread: any.
    @returns an error naming the first argument that is malformed or unknown */
juce::Result parseReporterArguments (const juce::StringArray& arguments, ReporterArguments& result);
