#include "toolkit/components/LabelWithoutTextEditorPopup.h"

namespace quorix
{
LabelWithoutTextEditorPopup::LabelWithoutTextEditorPopup (const juce::String& nameToUse,
                                                          const juce::String& initialText)
    : juce::Label (nameToUse, initialText)
{
}

LabelWithoutTextEditorPopup::~LabelWithoutTextEditorPopup() = default;

juce::TextEditor* LabelWithoutTextEditorPopup::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();
    textEditor->setPopupMenuEnabled (false);
    return textEditor;
}
} // namespace quorix
