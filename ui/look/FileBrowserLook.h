#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** Where the parts of a file browser go (see computeFileBrowserLayout). */
struct FileBrowserLayout
{
    juce::Rectangle<int> preview; ///< empty without a preview component
    juce::Rectangle<int> currentPathBox;
    juce::Rectangle<int> goUpButton;
    juce::Rectangle<int> fileList;    ///< empty without a file list
    juce::Rectangle<int> filenameBox; ///< its label sits left of it
};

/** The parts of a browser of the given size: the preview (when there is one) takes the right
    third of the width less the margins, the path box and the "up" button share the top row
    (22 high), the list fills the middle and the file-name box sits 4 below it. Sizes never
    go below 0. Any thread. */
FileBrowserLayout computeFileBrowserLayout (int width, int height, bool hasPreview, bool hasFileList);

/** The name a file-browser row shows in availableWidth pixels of font.

    A name that fits (measured with every blank as "_", which is wider) is shown whole.
    Otherwise as many characters as the overflow takes, plus three for "...", are cut: a file
    keeps its extension from the last "." and loses the end of its base ("long_na....wav");
    a directory, a name without a dot and a name whose base is too short for the cut lose
    their end ("long_directory_na..."). The result is never longer than the name.
    Thread: message thread (the font is measured). */
juce::String shortenFileNameForRow (const juce::String& name, bool isDirectory, float availableWidth,
                                    const juce::Font& font);

/** As above, for a name whose measured width (blanks as "_") is given: for a name drawn
    partly in other fonts than one (characters the look's font lacks), which that font alone
    does not measure. Any thread. */
juce::String shortenFileNameForRow (const juce::String& name, bool isDirectory, float availableWidth,
                                    float measuredWidth);
} // namespace sonorell
