#include "ui/dialogs/TextInputDialog.h"

#include "ui/look/SonorellLookAndFeel.h"

namespace sonorell
{
namespace
{
    constexpr float unlimitedHeight = 10000000.0f;
    constexpr float promptShare = 0.33f;
} // namespace

TextInputDialog::TextInputDialog (const juce::AttributedString& promptText, TextCallback callback)
    : Dialog (DialogMessage{DialogMessage::input, {}, {}})
    , onResult (std::move (callback))
    , prompt (promptText)
{
    prompt.setJustification (juce::Justification::topLeft);

    addButton ("OK", 1)->setEnabled (false);
    addButton ("Cancel", 0);

    addAndMakeVisible (editor);
    editor.setBorder (juce::BorderSize<int> (0));
    editor.setOpaque (false);
    editor.addListener (this);
}

TextInputDialog::~TextInputDialog()
{
    editor.removeListener (this);
}

void TextInputDialog::parentHierarchyChanged()
{
    editor.toFront (true);
}

void TextInputDialog::paint (juce::Graphics& g)
{
    if (auto* look = findSonorellLookAndFeel (this))
        look->drawDialogBackground (g, *this);

    const auto innerWidth = juce::jmax (getWidth() - 40, 0);
    const auto innerHeight = juce::jmax (getHeight() - 20, 0);
    promptLayout.draw (g, {20.0f, 10.0f, (float)innerWidth, juce::jmax ((float)innerHeight * promptShare, 0.0f)});
}

void TextInputDialog::resized()
{
    const auto width = getWidth(), height = getHeight();
    auto buttonHeight = getButtonHeight();
    const auto innerWidth = juce::jmax (width - 40, 0);
    const auto innerHeight = juce::jmax (height - 20, 0);
    promptLayout.createLayout (prompt, (float)innerWidth, unlimitedHeight);

    const auto promptHeight = (float)innerHeight * promptShare;
    if (promptLayout.getHeight() > promptHeight)
    {
        const auto growth = (int)(promptLayout.getHeight() - promptHeight + 0.5f);
        if (growth > 0)
        {
            // The nested pass lays the dialog out at its new size; this one is done.
            setBounds (getX(), getY() - growth, juce::jmax (width, 0), juce::jmax (height + 2 * growth, 0));
            return;
        }
    }

    const auto promptArea = juce::jmin ((int)promptHeight, innerHeight);
    const auto rest = innerHeight - promptArea;
    buttonHeight = juce::jmin (buttonHeight, rest);
    const auto rowTop = 10 + innerHeight - buttonHeight;

    const auto editorHeight = (int)(editor.getFont().getHeight() * 1.3f);
    const auto editorWidth = width - 40;
    editor.setBounds (20 + (innerWidth - editorWidth) / 2, 10 + promptArea + (rest - buttonHeight - editorHeight) / 2,
                      editorWidth, editorHeight);

    const auto buttonWidth = (int)((float)innerWidth * 0.4f);
    const auto& row = getButtons();
    if (row.size() > 0)
        row[0]->setBounds (20, rowTop, juce::jmin (buttonWidth, innerWidth), buttonHeight);
    if (row.size() > 1)
    {
        const auto cancelWidth = juce::jmin (buttonWidth, innerWidth - juce::jmin (buttonWidth, innerWidth));
        row[1]->setBounds (20 + innerWidth - cancelWidth, rowTop, cancelWidth, buttonHeight);
    }
}

void TextInputDialog::buttonClicked (juce::Button* button)
{
    juce::Component::SafePointer<TextInputDialog> alive (this);
    const auto result = getReturnValue (*button);

    if (auto callback = onResult)
        callback (editor.getText(), result);

    if (alive != nullptr)
        closeOverlay();
}

void TextInputDialog::textEditorTextChanged (juce::TextEditor&)
{
    if (auto* confirm = getConfirmButton())
        confirm->setEnabled (editor.getText().containsNonWhitespaceChars());
}

void TextInputDialog::textEditorReturnKeyPressed (juce::TextEditor&) {}

void TextInputDialog::textEditorEscapeKeyPressed (juce::TextEditor&) {}

void TextInputDialog::textEditorFocusLost (juce::TextEditor&) {}
} // namespace sonorell
