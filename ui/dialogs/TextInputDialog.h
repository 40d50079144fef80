#pragma once

#include "ui/dialogs/Dialog.h"

namespace sonorell
{
/** Asks for one line of text over the main content: a prompt in the top third, a
    single-line editor, "OK" (1) and "Cancel" (0). "OK" is enabled only while the text holds
    a character that is not white space; Return and Escape do nothing. A click reports the
    whole text and the button's value, then closes the overlay. Thread: message thread. */
class TextInputDialog : public Dialog, public juce::TextEditor::Listener
{
public:
    /** Called with the editor's text and the clicked button's return value. */
    using TextCallback = std::function<void (const juce::String& text, int result)>;

    /** A dialog of kind input with prompt (fonts and colours as given) above the editor. */
    TextInputDialog (const juce::AttributedString& prompt, TextCallback onResult);

    ~TextInputDialog() override;

    /** The editor, to preset or read its text. */
    juce::TextEditor& getEditor() noexcept { return editor; }

    /** Gives the editor the keyboard focus. */
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;

    /** A prompt taller than the top third grows the dialog at the top and the bottom by
        the difference (keeping its centre) and lays it out again at the new size. */
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

private:
    TextCallback onResult;
    juce::TextEditor editor;
    juce::AttributedString prompt;
    juce::TextLayout promptLayout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextInputDialog)
};
} // namespace sonorell
