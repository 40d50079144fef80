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

    /** JUCE's own browser in the product look, "Choose files and/or folders...", for files
        and folders, several at once, run modally. */
    std::optional<juce::StringArray> runBrowser (const juce::File& startFolder);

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
