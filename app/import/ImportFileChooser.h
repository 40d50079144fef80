#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace sonorell
{
/** The choice of files and folders to import, and the folder it starts in. */
namespace ImportFileChooser
{
    /** The settings property that holds the folder the chooser opens at next time. */
    constexpr const char* lastRootPathKey = "lastFileChooserRootPath";

    /** Shows a chooser at the start folder; returns the chosen paths, or nothing when the
        user cancelled. Thread: message thread; may block while the chooser is open. */
    using Chooser = std::function<std::optional<juce::StringArray> (const juce::File& startFolder)>;

    /** The chooser's title. */
    constexpr const char* title = "Choose files and/or folders...";

    /** JUCE's own browser in the product look, with the title, for files (audioFilePatterns, by
        the bytes of their names) and folders, several at once, run modally. It lists only the
        entries it hands out as they are (isListedAsItIs); a name that is not UTF-8 among them
        is refused by the import. */
    std::optional<juce::StringArray> runBrowser (const juce::File& startFolder);

    /** Whether JUCE's file list hands the entry out as the path it listed. The list keeps an
        entry by its getFileName, which decodes the name: one holding an overlong "/" ("a<C0
        AF>b.wav", listed as "b.wav") would be chosen as another file. */
    bool isListedAsItIs (const juce::File& entry);

    /** The remembered folder when it is not empty and exists (file or folder), else the
        desktop when it exists, else home. */
    juce::File getStartFolder (const juce::String& rememberedPath, const juce::File& desktop, const juce::File& home);

    /** The start folder from the settings (may be null) and the user's folders. */
    juce::File getStartFolder (const juce::PropertySet* settings);

    /** What is remembered after a choice: the last expanded path itself when it is a folder,
        else its parent folder; "" when nothing was expanded. Reads the file system. */
    juce::String getFolderToRemember (const juce::StringArray& expandedPaths);
} // namespace ImportFileChooser
} // namespace sonorell
