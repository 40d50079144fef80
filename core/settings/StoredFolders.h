#pragma once

#include <juce_core/juce_core.h>

/** The folders the settings tree keeps (the IOProvider's and the ReportManager's), judged by
    their bytes before they are restored and before they are written.

    A folder is kept as an XML attribute, whose writer escapes the characters its text
    decodes to: a path that is not UTF-8 comes back as another path (cut at a byte that
    decodes to zero, "<C0> traiter" as its parent folder with a "/" at the end), or as text
    that is not UTF-8. Such a folder is never used as another folder: an output or report
    folder falls back to its default, and the watch folder stays off, each with a line for
    the user.

    Thread: message thread (as the tree). No state. */
class StoredFolders
{
public:
    /** Replaces each kept folder of the tree (the root, with its modules below) whose text
        is not usable by its fallback, and switches the watch folder off where one of its
        folders was replaced. @returns one line for the user per folder replaced. */
    static juce::StringArray replaceUnusable (juce::XmlElement& tree);

    /** Whether the text names a folder as juce::File writes one: UTF-8, "/" followed by
        names, none empty, "." or "..", and no "/" at the end (but for "/" itself). Empty
        text (no folder) is usable. */
    static bool isUsable (const juce::String& text);
};
