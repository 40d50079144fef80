#include "ui/dialogs/PathChooser.h"

#include "engine/naming/PathBytes.h"

namespace sonorell::PathChooser
{
namespace
{
    /** The text the browser's file-name box holds after showing this text: what it hands
        out for a name that was clicked. */
    juce::String asFileNameBoxKeepsIt (const juce::String& text)
    {
        juce::TextEditor box;
        box.setText (text, false);
        return box.getText();
    }

    /** Runs the browser in JUCE's dialog; false when cancelled. */
    bool runModally (const juce::String& title, juce::FileBrowserComponent& browser)
    {
#if JUCE_MODAL_LOOPS_PERMITTED
        juce::FileChooserDialogBox dialog (title, {}, browser, false, browser.findColour (juce::AlertWindow::backgroundColourId));
        return dialog.show();
#else
        juce::ignoreUnused (title, browser);
        return false;
#endif
    }
} // namespace

std::optional<juce::File> chooseFolder (const juce::String& title, const juce::File& startFolder)
{
    // The file-name box only shows the choice: the folder is taken from the list.
    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::filenameBoxIsReadOnly;
    juce::FileBrowserComponent browser (flags, startFolder, nullptr, nullptr);

    if (!runModally (title, browser))
        return std::nullopt;

    const auto highlighted = browser.getHighlightedFile();
    return highlighted != juce::File() && highlighted.isDirectory() ? highlighted : browser.getRoot();
}

std::optional<juce::File> chooseFile (const juce::String& title, const juce::File& startFolder,
                                      const juce::String& patterns, int flags)
{
    const bool saving = (flags & juce::FileBrowserComponent::saveMode) != 0;
    flags |= juce::FileBrowserComponent::canSelectFiles;

    // To open, the file-name box only shows the choice, which the list gives.
    if (!saving)
        flags |= juce::FileBrowserComponent::filenameBoxIsReadOnly;

    juce::WildcardFileFilter filter (patterns, "*", {});
    juce::FileBrowserComponent browser (flags, startFolder, &filter, nullptr);

    if (!runModally (title, browser))
        return std::nullopt;

    const auto highlighted = browser.getHighlightedFile();
    const auto inBox = browser.getSelectedFile (0);

    if (highlighted != juce::File() && !highlighted.isDirectory() && (!saving || inBox == browser.getRoot().getChildFile (asFileNameBoxKeepsIt (highlighted.getRelativePathFrom (browser.getRoot())))))
        return highlighted;

    if (inBox == juce::File() || inBox.isDirectory())
        return std::nullopt;

    return inBox;
}

bool isTakeable (const juce::File& chosen)
{
    return PathBytes::isUtf8 (chosen.getFullPathName());
}

juce::String refusalMessage (const juce::String& what, const juce::File& chosen)
{
    return "The " + what + " " + PathBytes::escaped (chosen.getFullPathName()) + " was not taken: its name is not UTF-8 " + "(each byte outside UTF-8 is shown as \\xHH). Rename it, or choose another; the setting keeps its earlier value.";
}
} // namespace sonorell::PathChooser
