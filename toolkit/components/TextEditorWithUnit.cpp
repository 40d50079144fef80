#include "toolkit/components/TextEditorWithUnit.h"

namespace quorix
{
TextEditorWithUnit::TextEditorWithUnit (int unitSelectorWidthToUse)
    : editor (juce::String(), 0)
    , unitSelectorWidth (unitSelectorWidthToUse)
{
    addAndMakeVisible (editor);
    addAndMakeVisible (unitSelector);
}

TextEditorWithUnit::~TextEditorWithUnit() = default;

void TextEditorWithUnit::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    unitSelector.setBounds (0, 0, W, H); // the ideal width is measured at the final height

    const auto u = unitSelectorWidth > 0 ? unitSelectorWidth : unitSelector.getIdealWidth();
    editor.setBounds (0, 0, juce::jmax (W - u, 0), H);
    const auto selectorWidth = juce::jmin (W, u);
    unitSelector.setBounds (W - selectorWidth, 0, selectorWidth, H);
}
} // namespace quorix
