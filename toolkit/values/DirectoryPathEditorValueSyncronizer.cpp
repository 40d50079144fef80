#include "toolkit/values/DirectoryPathEditorValueSyncronizer.h"

#include "toolkit/components/Dialog.h"

namespace quorix
{
namespace
{
    /** Only a complete path is a folder: JUCE would read any other text against whatever
        the working folder happens to be. */
    bool isAbsoluteFolderText (const juce::String& trimmed)
    {
        return trimmed.startsWithChar ('/') || trimmed.startsWith ("~/");
    }
} // namespace

DirectoryPathEditorValueSyncronizer::DirectoryPathEditorValueSyncronizer (juce::TextEditor& editor,
                                                                          SaveAndCancelableValue<juce::File>& valueToUse)
    : ControlValueSyncronizer (editor, valueToUse)
{
    value.notifyListeners();
}

DirectoryPathEditorValueSyncronizer::~DirectoryPathEditorValueSyncronizer() = default;

bool DirectoryPathEditorValueSyncronizer::isValidDirectoryPath (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (!isAbsoluteFolderText (trimmed))
        return false;

    const juce::File file (trimmed);
    const auto path = file.getFullPathName();
    if (path != juce::File::createLegalPathName (path))
        return false;

    const auto folder = file.isDirectory() ? file : file.getParentDirectory();
    return folder.getChildFile ("dummy.txt").hasWriteAccess();
}

void DirectoryPathEditorValueSyncronizer::textEditorTextChanged (juce::TextEditor&) {}

void DirectoryPathEditorValueSyncronizer::textEditorReturnKeyPressed (juce::TextEditor&)
{
    const auto text = control.getText().trim();

    if (isValidDirectoryPath (text))
    {
        value.setValue (juce::File (text), true);
        clearSelection();
        return;
    }

    juce::WeakReference<DirectoryPathEditorValueSyncronizer> self (this);
    const auto keepText = showInvalidPathDialog();
    if (self == nullptr)
        return;

    if (keepText)
        control.moveCaretToEnd();
    else
        control.moveKeyboardFocusToSibling (true);
}

void DirectoryPathEditorValueSyncronizer::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    value.discardChanges();
    value.notifyListeners();
    clearSelection();
}

void DirectoryPathEditorValueSyncronizer::textEditorFocusLost (juce::TextEditor&)
{
    if (dialogShowing)
        return;

    control.setText (value.getValue().getFullPathName(), true);
    clearSelection();
}

void DirectoryPathEditorValueSyncronizer::valueChanged (SaveAndCancelableValue<juce::File>&)
{
    control.setText (value.getValue().getFullPathName(), false);
}

bool DirectoryPathEditorValueSyncronizer::showInvalidPathDialog()
{
    Dialog dialog ("Set Path", "Invalid path. Please enter a valid path", DialogKinds::error, nullptr, nullptr);
    dialog.addButton ("OK", 1);
    dialog.addButton ("Cancel", 0);

    const auto wasShowing = dialogShowing;
    dialogShowing = true;

    juce::WeakReference<DirectoryPathEditorValueSyncronizer> self (this);
    const auto result = dialog.runModal ({});

    // The editor or the value may have gone while the dialog was open, and this with them.
    if (self == nullptr)
        return false;

    auto answer = true;
    if (result == 0)
    {
        value.discardChanges();
        value.notifyListeners();
        answer = false;
    }

    dialogShowing = wasShowing;
    return answer;
}

void DirectoryPathEditorValueSyncronizer::clearSelection()
{
    control.setHighlightedRegion ({0, 0});
}
} // namespace quorix
