#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A juce::Label whose in-place text editor has no right-click popup menu. Message thread. */
class LabelWithoutTextEditorPopup : public juce::Label
{
public:
    LabelWithoutTextEditorPopup (const juce::String& nameToUse, const juce::String& initialText);
    ~LabelWithoutTextEditorPopup() override;

protected:
    /** The label's usual editor with its popup menu switched off. */
    juce::TextEditor* createEditorComponent() override;
};
} // namespace quorix
