#pragma once

#include "toolkit/values/ValueSyncronizers.h"

namespace quorix
{
/** Keeps a text editor and a folder edit copy in step; the value changes only when the
    user confirms a usable folder with Return.

    - A value change shows the value's full path (no text-change message).
    - Return: a path that isValidDirectoryPath accepts goes into the value (listeners told)
      and the selection is cleared. Any other text raises the modal "Set Path" dialog: "OK"
      keeps the text with the caret at its end; "Cancel" or Escape throws the edit away
      (the value takes the model's folder) and moves the focus to the next sibling.
    - Escape: the value takes the model's folder again, its save history is emptied and the
      editor shows it.
    - Focus loss (not while the dialog is open): the editor shows the value's path again.

    Create it with new; it deletes itself when the editor or the value is deleted (also
    while its dialog is open). Message thread only. */
class DirectoryPathEditorValueSyncronizer
    : public detail::ControlValueSyncronizer<juce::TextEditor, juce::TextEditor::Listener, juce::File>
{
public:
    DirectoryPathEditorValueSyncronizer (juce::TextEditor& editor, SaveAndCancelableValue<juce::File>& value);
    ~DirectoryPathEditorValueSyncronizer() override;

    /** True when text (blanks around it ignored) is a usable folder path: an absolute path
        (starting with "/", or with "~/" for the home folder) without any of the characters
        " # @ , ; : < > * ^ | ? and at most 1024 characters long, whose folder (the path
        itself when it is an existing folder, else its parent) may be written to. Creates
        and removes nothing. Thread: any. */
    static bool isValidDirectoryPath (const juce::String& text);

    /** True while the invalid-path dialog is open. */
    bool isDialogShowing() const noexcept { return dialogShowing; }

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void valueChanged (SaveAndCancelableValue<juce::File>&) override;

private:
    /** Runs the "Set Path" dialog. @returns true for "OK", false for "Cancel" or Escape
        (the edit is then thrown away); false as well when this synchroniser was deleted
        while the dialog was open (see the weak reference). */
    bool showInvalidPathDialog();
    void clearSelection();

    bool dialogShowing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DirectoryPathEditorValueSyncronizer)
};
} // namespace quorix
